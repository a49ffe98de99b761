// A regular target is replaced atomically: a fresh file is created exclusively beside it (so no
// existing name is ever opened), written, synced and renamed over it. A symlink is followed to the
// file it names, so the link stays. A target that is not a regular file (a device, a FIFO, a
// terminal) cannot be replaced without destroying it, so it is written in place.
#include "rtl/SafeWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <random>
#include <system_error>

#include "rtl/FileDescriptor.h"
#include "rtl/SysUtils.h"

namespace {

TWriteFaultHook& FaultHook() {
  static TWriteFaultHook hook;
  return hook;
}

int Injected(const char* step, std::size_t written) {
  const TWriteFaultHook& hook = FaultHook();
  return hook ? hook(step, written) : 0;
}

[[noreturn]] void Fail(const std::string& path, int error) {
  throw EFileError("Cannot write file \"" + path + "\": " + std::system_category().message(error));
}

// Returns 0 or the errno of the failing write.
int WriteAll(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    if (const int e = Injected("write", done)) return e;
    // At most 1 MiB per call so a fault hook can strike part-way through a large file.
    const std::size_t chunk = std::min<std::size_t>(data.size() - done, 1u << 20);
    const ssize_t n = ::write(fd, data.data() + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += std::size_t(n);
  }
  return 0;
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symlinks ends at (which need not exist yet).
std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string link(std::size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n < 0) Fail(path, errno);
    if (std::size_t(n) >= link.size()) Fail(path, ENAMETOOLONG);
    link.resize(std::size_t(n));
    current = link.front() == '/' ? link : Folder(current) + "/" + link;
  }
  Fail(path, ELOOP);
}

void WriteInPlace(const std::string& path, const std::string& target, std::string_view data) {
  TFileDescriptor file(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (file.Get() < 0) Fail(path, errno);
  if (const int e = WriteAll(file.Get(), data)) Fail(path, e);
  if (file.Close() != 0) Fail(path, errno);
}

std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}() ^ (std::uint64_t(::getpid()) << 32)};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string text;
  for (std::uint64_t v = random() ^ counter++; text.size() < 10; v /= 36) text += digits[v % 36];
  return text;
}

void ReplaceAtomically(const std::string& path, const std::string& target, std::string_view data,
                       const struct stat* existing) {
  const std::string folder = Folder(target);
  const std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  std::string temporary;
  TFileDescriptor file;
  for (int attempt = 0; attempt < 100 && file.Get() < 0; ++attempt) {
    if (const int e = Injected("create", 0)) Fail(path, e);
    temporary = folder + "/." + base + "." + UniqueSuffix() + ".part";
    // O_EXCL with O_NOFOLLOW: an existing file or link at this name is never opened.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) Fail(path, errno);
    file.Reset(fd);
  }
  if (file.Get() < 0) Fail(path, EEXIST);

  int error = 0;
  if (existing) {
    // Owner first: a change of owner clears set-id bits, which the mode then restores. Not being
    // permitted to give the file away is normal for a user and leaves it theirs.
    if (::fchown(file.Get(), existing->st_uid, existing->st_gid) != 0 && errno != EPERM) error = errno;
    if (error == 0 && ::fchmod(file.Get(), existing->st_mode & 07777) != 0) error = errno;
  }
  if (error == 0) error = WriteAll(file.Get(), data);
  if (error == 0) error = Injected("sync", data.size());
  if (error == 0 && ::fsync(file.Get()) != 0) error = errno;
  if (file.Close() != 0 && error == 0) error = errno;
  if (error == 0) error = Injected("rename", data.size());
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    Fail(path, error);
  }
  // The rename is durable once the folder is synced; a folder that cannot be synced still holds it.
  TFileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) ::fsync(dir.Get());
}

}  // namespace

void SetWriteFaultHook(TWriteFaultHook hook) { FaultHook() = std::move(hook); }

void WriteFileSafely(const std::string& path, std::string_view data) {
  if (path.empty()) throw EFileError("Cannot write a file without a name");
  if (path == "-") {
    if (const int e = WriteAll(STDOUT_FILENO, data)) {
      throw EFileError("Cannot write standard output: " + std::system_category().message(e));
    }
    return;
  }
  const std::string target = FollowLinks(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) Fail(path, EISDIR);
    if (!S_ISREG(st.st_mode)) return WriteInPlace(path, target, data);
    return ReplaceAtomically(path, target, data, &st);
  }
  if (errno != ENOENT) Fail(path, errno);
  ReplaceAtomically(path, target, data, nullptr);
}
