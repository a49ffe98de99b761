#include "rtl/ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "rtl/SysUtils.h"

namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& reason) {
  throw EFileError("Cannot read file \"" + path + "\": " + reason);
}

std::string Reason(int error) { return std::system_category().message(error); }

// Only exact multiples of 1048576 print as MiB, so no limit is shown rounded: 2097152 gives "2
// MiB", 1500000 gives "1500000 bytes".
std::string MiB(std::int64_t bytes) {
  return bytes % (1 << 20) == 0 ? IntToStr(bytes >> 20) + " MiB" : IntToStr(bytes) + " bytes";
}

// The opening checks both readers share: a regular file of at most maxBytes (what names the kind of
// file), opened non-blocking so a FIFO is refused instead of waiting for a writer. fail(opening,
// reason) throws; opening tells a file that could not be opened at all.
template <class F>
TFileDescriptor OpenRegularFile(const std::string& path, std::int64_t maxBytes, const std::string& what,
                                std::int64_t& size, F&& fail) {
  TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.Get() < 0) fail(true, Reason(errno));
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0) fail(false, Reason(errno));
  if (S_ISDIR(st.st_mode)) fail(false, Reason(EISDIR));
  if (!S_ISREG(st.st_mode)) fail(false, "not a regular file (a device, a pipe or a socket)");
  if (st.st_size > maxBytes)
    fail(false, "its " + IntToStr(st.st_size) + " bytes exceed the limit of " + MiB(maxBytes) + " for " + what);
  size = st.st_size;
  return file;
}

}  // namespace

std::string ReadFileLimited(const std::string& path, std::int64_t maxBytes, const std::string& what) {
  std::int64_t size = 0;
  const TFileDescriptor file =
      OpenRegularFile(path, maxBytes, what, size, [&](bool, const std::string& reason) { Fail(path, reason); });
  const int fd = file.Get();
  std::string text(std::size_t(size), '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == text.size()) {
      // The file may have grown since fstat: read on, within the limit.
      if (std::int64_t(text.size()) >= maxBytes) {
        char probe;
        const ssize_t n = ::read(fd, &probe, 1);
        if (n > 0) Fail(path, "it grew past the limit of " + MiB(maxBytes) + " for " + what + " while it was read");
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail(path, Reason(errno));
        break;
      }
      text.resize(std::min<std::size_t>(std::size_t(maxBytes), text.size() + 65536));
    }
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(path, Reason(errno));
    if (n == 0) break;
    got += std::size_t(n);
  }
  text.resize(got);
  return text;
}

TFileDescriptor OpenPictureFile(const std::string& path, std::size_t& size) {
  std::int64_t bytes = 0;
  TFileDescriptor file =
      OpenRegularFile(path, FileLimits::Picture.MaxBytes, FileLimits::Picture.What, bytes,
                      [&](bool opening, const std::string& reason) {
                        throw EFOpenError(std::string(opening ? "Cannot open file" : "Cannot read file") + " \"" +
                                          path + "\": " + reason);
                      });
  size = std::size_t(bytes);
  return file;
}
