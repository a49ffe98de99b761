// A regular target is replaced atomically: a fresh file is created exclusively beside it (so no
// existing name is ever opened), written, synced and renamed over it. A symlink is followed to the
// file it names, so the link stays. A target that is not a regular file (a device, a FIFO, a
// terminal) cannot be replaced without destroying it, so it is written in place.
//
// A temporary is held under flock while it is written and listed for the signal handler, so a
// signal that ends the program removes it, and a later write can tell a killed writer's leftover
// (unlocked, not touched for a while) from a temporary another process is writing now.
#include "rtl/SafeWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <thread>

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

std::string SizeText(std::int64_t bytes) {
  return bytes % (1 << 20) == 0 ? IntToStr(bytes >> 20) + " MiB" : IntToStr(bytes) + " bytes";
}

std::string WaitText(std::chrono::milliseconds wait) {
  const auto ms = std::int64_t(wait.count());
  return ms % 1000 == 0 ? IntToStr(ms / 1000) + " s" : IntToStr(ms) + " ms";
}

// ---- temporaries a signal removes

// Fixed slots, so the handler reads nothing but memory that never moves. State: 0 free, 1 being
// filled or emptied, 2 a temporary the handler removes.
struct TTemporarySlot {
  std::atomic<int> State{0};
  char Path[PATH_MAX]{};
};
constexpr int kTemporarySlots = 256;
TTemporarySlot gTemporaries[kTemporarySlots];
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Set by the first signal: from then on the program only ends.
std::atomic<bool> gDying{false};
// Writers between creating a temporary and listing it, which the handler waits for.
std::atomic<int> gCreating{0};

extern "C" void RemoveTemporariesAndDie(int signal) {
  // A second signal, on another thread, waits for the first to end the program.
  if (gDying.exchange(true)) {
    for (;;) ::pause();
  }
  // A temporary created but not yet listed would be missed; its writer blocks these signals
  // meanwhile, so it is never this thread, and lists it in a moment.
  while (gCreating.load() != 0) {
    const timespec pause{0, 100000};
    ::nanosleep(&pause, nullptr);
  }
  for (TTemporarySlot& slot : gTemporaries)
    if (slot.State.load() == 2) ::unlink(slot.Path);
  // The default action again; the signal raised anew takes it once this returns.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

// Only where the program left the default action (which ends it): a program that handles or
// ignores these signals keeps its own way.
void InstallSignalCleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal : kCleanupSignals) {
      struct sigaction old {};
      if (::sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = RemoveTemporariesAndDie;
      sigemptyset(&action.sa_mask);
      for (const int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
      ::sigaction(signal, &action, nullptr);
    }
  });
}

// A temporary listed while it lives; with every slot taken it is merely not listed.
class TListedTemporary {
 public:
  explicit TListedTemporary(const std::string& path) {
    if (path.size() >= PATH_MAX) return;
    for (TTemporarySlot& slot : gTemporaries) {
      int expected = 0;
      if (!slot.State.compare_exchange_strong(expected, 1, std::memory_order_acquire)) continue;
      std::memcpy(slot.Path, path.c_str(), path.size() + 1);
      slot.State.store(2, std::memory_order_release);
      FSlot = &slot;
      return;
    }
  }
  ~TListedTemporary() {
    if (FSlot) FSlot->State.store(0, std::memory_order_release);
  }
  TListedTemporary(const TListedTemporary&) = delete;
  TListedTemporary& operator=(const TListedTemporary&) = delete;

 private:
  TTemporarySlot* FSlot = nullptr;
};

// From before a temporary is created until it is listed: the cleanup signals are blocked on this
// thread, and a handler on another waits. Once a signal is being handled nothing more is created.
class TCreatingTemporary {
 public:
  TCreatingTemporary() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kCleanupSignals) sigaddset(&set, signal);
    ::pthread_sigmask(SIG_BLOCK, &set, &FOld);
    gCreating.fetch_add(1);
    if (gDying.load()) {
      gCreating.fetch_sub(1);
      for (;;) ::pause();  // the handler ends the program
    }
  }
  ~TCreatingTemporary() {
    gCreating.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
  }
  TCreatingTemporary(const TCreatingTemporary&) = delete;
  TCreatingTemporary& operator=(const TCreatingTemporary&) = delete;

 private:
  sigset_t FOld;
};

// ".BASE." + 10 of [0-9a-z] + ".part": the names ReplaceAtomically gives its temporaries.
bool IsTemporaryOf(std::string_view name, std::string_view base) {
  constexpr std::size_t kSuffix = 10;
  if (name.size() != 1 + base.size() + 1 + kSuffix + 5 || name[0] != '.' || name.substr(1, base.size()) != base ||
      name[1 + base.size()] != '.' || !name.ends_with(".part"))
    return false;
  const std::string_view suffix = name.substr(2 + base.size(), kSuffix);
  return std::all_of(suffix.begin(), suffix.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// A killed writer's temporaries of target: ours by owner, regular, not locked by a live writer and
// not changed for a while (a writer locks its temporary right after creating it). Best effort.
void RemoveStaleTemporaries(const std::string& folder, std::string_view base) {
  constexpr time_t kStaleSeconds = 5;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return;
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!IsTemporaryOf(entry->d_name, base)) continue;
    const std::string path = folder + "/" + entry->d_name;
    const TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (file.Get() < 0 || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        now - st.st_mtime < kStaleSeconds)
      continue;
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) continue;  // a live writer's
    struct stat named {};
    // Still the file just locked under that name.
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino)
      ::unlink(path.c_str());
  }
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
  InstallSignalCleanup();
  RemoveStaleTemporaries(folder, base);
  std::string temporary;
  TFileDescriptor file;
  std::optional<TListedTemporary> listed;
  {
    const TCreatingTemporary creating;
    for (int attempt = 0; attempt < 100 && file.Get() < 0; ++attempt) {
      if (const int e = Injected("create", 0)) Fail(path, e);
      temporary = folder + "/." + base + "." + UniqueSuffix() + ".part";
      // O_EXCL with O_NOFOLLOW: an existing file or link at this name is never opened.
      const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) Fail(path, errno);
      file.Reset(fd);
    }
    if (file.Get() < 0) Fail(path, EEXIST);
    listed.emplace(temporary);
  }
  if (gDying.load()) {
    // A signal's handler is removing the temporaries, this one with them: the program ends with
    // the handler.
    ::unlink(temporary.c_str());
    for (;;) ::pause();
  }
  ::flock(file.Get(), LOCK_EX | LOCK_NB);  // a fresh file: nobody else can hold it yet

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

void CheckWriteLimit(const std::string& path, std::uint64_t bytes, const TFileLimit& limit, bool atLeast) {
  if (bytes <= std::uint64_t(limit.MaxBytes)) return;
  throw EFileError("Cannot write file \"" + path + "\": its " + (atLeast ? "at least " : "") +
                   IntToStr(std::int64_t(std::min<std::uint64_t>(bytes, INT64_MAX))) +
                   " bytes would exceed the limit of " + SizeText(limit.MaxBytes) + " for " + limit.What +
                   ", so it could not be read back");
}

void WriteFileSafely(const std::string& path, std::string_view data, const TFileLimit& limit) {
  CheckWriteLimit(path == "-" ? std::string("standard output") : path, data.size(), limit);
  WriteFileSafely(path, data);
}

TFileLock::TFileLock(const std::string& path, std::chrono::milliseconds wait) {
  auto fail = [&](const std::string& reason) { throw EFileError("Cannot lock file \"" + path + "\": " + reason); };
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    FFile.Reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (FFile.Get() < 0) fail(std::system_category().message(errno));
    struct stat st {};
    if (::fstat(FFile.Get(), &st) != 0) fail(std::system_category().message(errno));
    if (!S_ISREG(st.st_mode)) return;  // a device or a pipe is not read, changed and replaced
    auto pause = std::chrono::milliseconds(1);
    while (::flock(FFile.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) fail(std::system_category().message(errno));
      if (std::chrono::steady_clock::now() >= deadline)
        fail("another program has held it for longer than the " + WaitText(wait) + " waited");
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    // The holder before us may have replaced the file: the lock must be on the one the path names.
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino) return;
  }
}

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
    // Replacing is allowed by the folder alone; a file the user may not write is refused, as
    // editors and QSaveFile do, and so is one that nobody may write (0444), also for the superuser.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) Fail(path, errno);
    if ((st.st_mode & 0222) == 0) Fail(path, EACCES);
    return ReplaceAtomically(path, target, data, &st);
  }
  if (errno != ENOENT) Fail(path, errno);
  ReplaceAtomically(path, target, data, nullptr);
}
