/*
 * Both functions inspect the descriptor after opening it, not the path, so the file that passes
 * the checks is the file that is read. One returns the content as a string; the other hands the
 * open descriptor and its size to the caller, which does the reading. Failures become exceptions
 * that quote the path and the system's reason.
 */
#include "rtl/ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "rtl/Bitmap.h"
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

}  // namespace

std::string ReadFileLimited(const std::string& path, std::int64_t maxBytes, const std::string& what) {
  // Non-blocking, so a FIFO is refused instead of waiting for a writer.
  const TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  const int fd = file.Get();
  if (fd < 0) Fail(path, Reason(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) Fail(path, Reason(errno));
  if (S_ISDIR(st.st_mode)) Fail(path, Reason(EISDIR));
  if (!S_ISREG(st.st_mode)) Fail(path, "not a regular file (a device, a pipe or a socket)");
  if (st.st_size > maxBytes)
    Fail(path, "its " + IntToStr(st.st_size) + " bytes exceed the limit of " + MiB(maxBytes) + " for " + what);
  std::string text(std::size_t(st.st_size), '\0');
  std::size_t got = 0;
  // A 100-byte file is filled by the first read; the string then grows to 65636 bytes (limit
  // permitting) and the next read returns 0, which ends the loop.
  for (;;) {
    if (got == text.size()) {
      // The file may have grown since fstat: read on, within the limit.
      if (std::int64_t(text.size()) >= maxBytes) {
        // A full buffer at the limit cannot show the end of the file, so one byte is read aside: a
        // file of exactly maxBytes passes, one byte more is refused.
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
  // Drops the zero padding left by the last growth, or by a file that shrank after fstat.
  text.resize(got);
  return text;
}

TFileDescriptor OpenPictureFile(const std::string& path, std::size_t& size) {
  // errno comes in as an argument, so it is saved before the message strings are built, whose
  // allocations could change it.
  auto fail = [&](const char* what, int error) {
    throw EFOpenError(std::string(what) + " \"" + path + "\": " + Reason(error));
  };
  TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.Get() < 0) fail("Cannot open file", errno);
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0) fail("Cannot read file", errno);
  if (S_ISDIR(st.st_mode)) fail("Cannot read file", EISDIR);
  if (!S_ISREG(st.st_mode))
    throw EFOpenError("Cannot read file \"" + path + "\": not a regular file (a device, a pipe or a socket)");
  if (st.st_size > TBitmap::MaxFileSize)
    throw EFOpenError("Cannot read file \"" + path + "\": its " + IntToStr(st.st_size) +
                      " bytes exceed the limit of 512 MiB for a picture");
  size = std::size_t(st.st_size);
  return file;
}
