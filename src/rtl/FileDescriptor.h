// The one owner of a POSIX file descriptor: closed on every path out, moved but never copied. Close
// hands back close's result, because a write is only known to have landed once close succeeds.
#pragma once

#include <unistd.h>

#include <utility>

class TFileDescriptor {
 public:
  TFileDescriptor() noexcept = default;
  explicit TFileDescriptor(int fd) noexcept : FFd(fd) {}
  TFileDescriptor(TFileDescriptor&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
  TFileDescriptor& operator=(TFileDescriptor&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.FFd, -1));
    return *this;
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  ~TFileDescriptor() { Close(); }

  int Get() const noexcept { return FFd; }
  // Closes the descriptor held (its result is lost: call Close first where it matters) and takes fd.
  void Reset(int fd = -1) noexcept {
    Close();
    FFd = fd;
  }
  // 0 when nothing is held; otherwise close's result, errno telling why it failed.
  int Close() noexcept {
    const int result = FFd >= 0 ? ::close(FFd) : 0;
    FFd = -1;
    return result;
  }

 private:
  int FFd = -1;
};
