// The descriptor owner: exactly one owner closes, once, and Close reports what close said.
#include "rtl/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <gtest/gtest.h>

namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int OpenNull() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  return fd;
}

TEST(FileDescriptor, OneOwnerClosesThroughMovesAndResets) {
  const int first = OpenNull();
  const int second = OpenNull();
  {
    TFileDescriptor a(first);
    TFileDescriptor b(std::move(a));
    // The moved-from state is what is under test.
    EXPECT_EQ(a.Get(), -1);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(b.Get(), first);
    EXPECT_EQ(a.Close(), 0);  // a moved-from owner holds nothing
    EXPECT_TRUE(IsOpen(first));

    TFileDescriptor c(second);
    c = std::move(b);  // the descriptor c held is closed, first moves over
    EXPECT_FALSE(IsOpen(second));
    EXPECT_EQ(c.Get(), first);
    EXPECT_EQ(b.Get(), -1);  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(IsOpen(first));
  }
  EXPECT_FALSE(IsOpen(first));

  const int third = OpenNull();
  TFileDescriptor d(OpenNull());
  const int replaced = d.Get();
  d.Reset(third);
  EXPECT_FALSE(IsOpen(replaced));
  EXPECT_EQ(d.Get(), third);
  d.Reset();
  EXPECT_FALSE(IsOpen(third));
  EXPECT_EQ(d.Get(), -1);
}

TEST(FileDescriptor, CloseReportsTheResult) {
  TFileDescriptor open(OpenNull());
  EXPECT_EQ(open.Close(), 0);
  EXPECT_EQ(open.Get(), -1);

  // A number that names no open descriptor: close fails and says why, and the owner lets go.
  const int stale = OpenNull();
  ::close(stale);
  TFileDescriptor broken(stale);
  errno = 0;
  EXPECT_EQ(broken.Close(), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(broken.Get(), -1);
  EXPECT_EQ(broken.Close(), 0);
}

}  // namespace
