// The safe writer: what exists at and beside the target before a write, and what must be true after.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "rtl/SafeWrite.h"
#include "rtl/SysUtils.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so expecting certain contents also fails
// when the file is missing. On a FIFO this blocks until a writer opens it and returns once the
// writer has closed.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates an existing file. The stream is a temporary, so it is flushed and closed by the end of
// the statement and the next step sees the whole text.
void Put(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Lists one level only, with links under their own names. Being a set, listings taken before and
// after a write compare equal whatever order the directory gives.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Follows symbolic links, so a link yields its target's mode. The mask drops the file type and
// keeps the permission bits with setuid, setgid and sticky.
mode_t Mode(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  return st.st_mode & 07777;
}

class SafeWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run in parallel from sharing a folder.
    Dir = fs::temp_directory_path() / ("safewrite-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override {
    // A test that stops early can leave its hook installed; it would then strike later writes, and
    // references it captured would dangle.
    SetWriteFaultHook(nullptr);
    // Without write and search permission on the folder its owner could not empty it, so full
    // access is given back before the removal.
    fs::permissions(Dir, fs::perms::owner_all);
    fs::remove_all(Dir);
  }
  fs::path Dir;
};

// Each case lays out the folder, writes "new" to Target, and checks the folder afterwards.
struct TLayoutCase {
  // Also the name of the case's own subfolder, so it must be unique in the table and contain no
  // slash.
  const char* Name;
  std::function<void(const fs::path& dir)> Arrange;
  const char* Target;
  std::function<void(const fs::path& dir)> Check;
};

TEST_F(SafeWrite, KeepsEverythingButTheTarget) {
  const TLayoutCase cases[] = {
      {"new file gets the umask's mode", [](const fs::path&) {}, "form.dfm",
       [](const fs::path& d) {
         EXPECT_EQ(Read(d / "form.dfm"), "new");
         // The umask can only be read by setting it, so it is changed and put straight back. With
         // a umask of 022 the expected mode is 0666 & ~022 = 0644.
         const mode_t mask = ::umask(022);
         ::umask(mask);
         EXPECT_EQ(Mode(d / "form.dfm"), 0666 & ~mask);
       }},
      {"existing file replaced, temporary-like names untouched",
       [](const fs::path& d) {
         Put(d / "form.dfm", "old");
         Put(d / "form.dfm.tmp", "unrelated");
         // A writer that used this name for a backup or a temporary would write through the link
         // and change the victim file, which the check reads back.
         fs::create_symlink(d / "victim", d / "form.dfm~");
         Put(d / "victim", "victim");
       },
       "form.dfm",
       [](const fs::path& d) {
         EXPECT_EQ(Read(d / "form.dfm"), "new");
         EXPECT_EQ(Read(d / "form.dfm.tmp"), "unrelated");
         EXPECT_EQ(Read(d / "victim"), "victim");
         EXPECT_TRUE(fs::is_symlink(d / "form.dfm~"));
       }},
      {"mode 0600 kept",
       [](const fs::path& d) {
         Put(d / "secret.dfm", "old");
         ::chmod((d / "secret.dfm").c_str(), 0600);
       },
       "secret.dfm", [](const fs::path& d) { EXPECT_EQ(Mode(d / "secret.dfm"), 0600u); }},
      {"mode 0750 kept",
       [](const fs::path& d) {
         Put(d / "x.rgn", "old");
         ::chmod((d / "x.rgn").c_str(), 0750);
       },
       "x.rgn", [](const fs::path& d) { EXPECT_EQ(Mode(d / "x.rgn"), 0750u); }},
      {"symlink kept, its target replaced",
       [](const fs::path& d) {
         fs::create_directory(d / "real");
         Put(d / "real" / "form.dfm", "old");
         ::chmod((d / "real" / "form.dfm").c_str(), 0640);
         // The link is relative, so it must be resolved from the folder it lies in and not from
         // the working directory.
         fs::create_symlink("real/form.dfm", d / "link.dfm");
       },
       "link.dfm",
       [](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "link.dfm"));
         EXPECT_EQ(fs::read_symlink(d / "link.dfm"), "real/form.dfm");
         EXPECT_EQ(Read(d / "real" / "form.dfm"), "new");
         EXPECT_EQ(Mode(d / "real" / "form.dfm"), 0640u);
         // The real file's folder is listed as well, since a temporary could have been left there
         // instead of beside the link.
         EXPECT_EQ(Names(d / "real"), std::set<std::string>{"form.dfm"});
       }},
      {"chain of symlinks and a dangling one",
       [](const fs::path& d) {
         // The links run from a to b to c, and c does not exist: the write has to create c and
         // keep both links.
         fs::create_symlink("b", d / "a");
         fs::create_symlink("c", d / "b");
       },
       "a",
       [](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "a"));
         EXPECT_TRUE(fs::is_symlink(d / "b"));
         EXPECT_EQ(Read(d / "c"), "new");
       }},
      {"FIFO written in place", [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0); }, "pipe",
       [](const fs::path& d) { EXPECT_TRUE(fs::is_fifo(d / "pipe")); }},
  };
  for (const TLayoutCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path dir = Dir / c.Name;
    fs::create_directories(dir);
    c.Arrange(dir);
    std::string fromPipe;
    std::thread reader;
    // The reader must be started before the write, because opening one end of a FIFO normally
    // blocks until the other end is opened; on a single thread the write would wait for ever.
    if (fs::is_fifo(dir / c.Target)) reader = std::thread([&] { fromPipe = Read(dir / c.Target); });
    WriteFileSafely((dir / c.Target).string(), "new");
    if (reader.joinable()) {
      // Joining comes first because the thread fills fromPipe; reading it earlier would be a data
      // race.
      reader.join();
      EXPECT_EQ(fromPipe, "new");
    }
    c.Check(dir);
    // No temporary is left behind anywhere.
    for (const auto& e : fs::recursive_directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
  }
}

TEST_F(SafeWrite, SpecialFilesAreWrittenNotReplaced) {
  // /dev/null swallows the bytes and must stay a device; /dev/full gives the reason for failing.
  WriteFileSafely("/dev/null", "anything");
  struct stat st {};
  // Checked after the write: a writer that renamed a temporary over the path would have left a
  // regular file here.
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  try {
    WriteFileSafely("/dev/full", "anything");
    FAIL() << "no error";
  } catch (const EFileError& e) {
    EXPECT_EQ(e.Message(), "Cannot write file \"/dev/full\": No space left on device");
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(SafeWrite, FailureLeavesTheTargetAndFolderUnchanged) {
  struct TFault {
    // Compared with the step name the writer passes to the hook, so it must be spelled exactly as
    // there.
    const char* Step;
    std::size_t After;  // bytes written before the fault strikes
    int Error;
    const char* Reason;
  };
  const TFault faults[] = {
      {"create", 0, EACCES, "Permission denied"},
      {"write", 0, ENOSPC, "No space left on device"},
      {"write", 1u << 20, ENOSPC, "No space left on device"},  // part-way through
      {"write", 2u << 20, EIO, "Input/output error"},
      {"sync", 0, EIO, "Input/output error"},
      {"rename", 0, EXDEV, "Invalid cross-device link"},
  };
  // Three MiB, so that the faults set for 1 and 2 MiB strike while data is still to be written.
  const std::string big(3u << 20, 'x');
  const fs::path target = Dir / "form.dfm";
  Put(target, "old");
  ::chmod(target.c_str(), 0600);
  const auto before = Names(Dir);
  for (const TFault& f : faults) {
    SCOPED_TRACE(std::string(f.Step) + " after " + std::to_string(f.After));
    // The hook returns the errno a step is to fail with, or 0 to let it go on. The test is >=
    // because the count need not land exactly on After. It refers to f, so it is replaced in the
    // next round and cleared after the loop.
    SetWriteFaultHook([&](const char* step, std::size_t written) {
      return std::string(step) == f.Step && written >= f.After ? f.Error : 0;
    });
    try {
      WriteFileSafely(target.string(), big);
      // Records the failure without leaving the test, so the remaining faults are still tried.
      ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
      EXPECT_EQ(e.Message(), "Cannot write file \"" + target.string() + "\": " + f.Reason);
    }
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Mode(target), 0600u);
    // The same listing as before shows that the temporary is gone, even for the rename fault,
    // which strikes when all the data has been written.
    EXPECT_EQ(Names(Dir), before);
  }
  SetWriteFaultHook(nullptr);
  // With the hook cleared the same target takes the same data, so the failed attempts left nothing
  // behind that blocks a later write.
  WriteFileSafely(target.string(), big);
  EXPECT_EQ(Read(target), big);
}

TEST_F(SafeWrite, RefusalsNameThePathAndReason) {
  const struct {
    std::string Path;
    const char* Reason;
  } cases[] = {
      {(Dir / "missing" / "x.rgn").string(), "No such file or directory"},
      {Dir.string(), "Is a directory"},
      {(Dir / "loop").string(), "Too many levels of symbolic links"},
  };
  // The link points to itself, so following it can never arrive at a file and the system gives up
  // with ELOOP.
  fs::create_symlink("loop", Dir / "loop");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    try {
      WriteFileSafely(c.Path, "new");
      ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
      // The path in the message is the one passed in, also for the link, where resolving gives no
      // other.
      EXPECT_EQ(e.Message(), "Cannot write file \"" + c.Path + "\": " + c.Reason);
    }
  }
  EXPECT_TRUE(fs::is_symlink(Dir / "loop"));
}

TEST_F(SafeWrite, DashIsStandardOutput) {
  // Standard output is pointed at a file for the call, then restored.
  const fs::path file = Dir / "stdout";
  const int saved = ::dup(STDOUT_FILENO);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Checked before the redirection, so a failed open ends the test with standard output still in
  // place.
  ASSERT_GE(fd, 0);
  ::fflush(stdout);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  // No expectation may run until standard output is restored, as its message would land in the
  // file. For the same reason text already buffered was flushed before the switch.
  WriteFileSafely("-", "to stdout\n");
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  EXPECT_EQ(Read(file), "to stdout\n");
  // The dash must not be taken for a file name relative to the working directory.
  EXPECT_FALSE(fs::exists("-"));
}

// Every refusal leaves the target and its folder as they were: a read-only file (also for the
// superuser when nobody may write it), and data beyond the kind of file's limit.
TEST_F(SafeWrite, ReadOnlyTargetsAndOversizeDataAreRefused) {
  // The text is the noun the message uses for the kind of file, as in "for a test file" below.
  const TFileLimit small{16, "a test file"};
  const struct {
    const char* Name;
    mode_t Mode;
    std::string Data;
    std::string Reason;
  } cases[] = {
      {"mode 0444", 0444, "new", "Permission denied"},
      {"mode 0555", 0555, "new", "Permission denied"},
      {"one byte over the limit", 0644, std::string(17, 'x'),
       "its 17 bytes would exceed the limit of 16 bytes for a test file, so it could not be read back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path target = Dir / "form.dfm";
    // Put can open the file in each round because it is either absent or was set back to 0644 at
    // the end of the round before.
    Put(target, "old");
    ::chmod(target.c_str(), c.Mode);
    const auto before = Names(Dir);
    try {
      // The same limit applies to all cases; "new" has 3 bytes, well under 16, so the first two
      // refusals come from the mode alone.
      WriteFileSafely(target.string(), c.Data, small);
      ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
      EXPECT_EQ(e.Message(), "Cannot write file \"" + target.string() + "\": " + c.Reason);
    }
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Mode(target), c.Mode);
    EXPECT_EQ(Names(Dir), before);
    ::chmod(target.c_str(), 0644);
  }
  // At the limit is fine; a link to a read-only file is refused as the file is.
  WriteFileSafely((Dir / "form.dfm").string(), std::string(16, 'y'), small);
  EXPECT_EQ(Read(Dir / "form.dfm"), std::string(16, 'y'));
  ::chmod((Dir / "form.dfm").c_str(), 0444);
  fs::create_symlink("form.dfm", Dir / "link.dfm");
  EXPECT_THROW(WriteFileSafely((Dir / "link.dfm").string(), "new"), EFileError);
  // The contents are read through the real name, to show that the refused write did not get past
  // the link.
  EXPECT_EQ(Read(Dir / "form.dfm"), std::string(16, 'y'));
}

// A signal that ends the program in the middle of a write takes the temporary with it; the signal
// still ends the program as it would have. The fault hook raises it part-way through the data.
TEST_F(SafeWrite, SignalMidWriteRemovesTheTemporary) {
  const std::string big(3u << 20, 'x');
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const fs::path target = Dir / "form.dfm";
    Put(target, "old");
    // The signal is meant to end a process, so the write happens in a child and the parent looks
    // at what is left. The hook is set in the child and does not reach the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Returning 0 after the raise lets the write continue if the signal did not end the child;
      // it would then exit normally and the status check would fail.
      SetWriteFaultHook([signal](const char* step, std::size_t written) {
        if (std::string(step) == "write" && written >= (1u << 20)) ::raise(signal);
        return 0;
      });
      // No exception may leave this block: it would carry the child back into the test framework,
      // where it would go on as a second test run and remove the folder the parent is checking.
      try {
        WriteFileSafely(target.string(), big);
      } catch (...) {
      }
      ::_exit(0);  // not reached when the signal ends the child
    }
    int status = 0;
    // The folder may be inspected only after the child has ended, since until then its temporary
    // may still be there.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A handler that cleaned up and then called exit would not pass: the child has to be ended by
    // the very signal it raised.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Names(Dir), std::set<std::string>{"form.dfm"});
  }
}

// A writer killed outright (SIGKILL) leaves its temporary; the next write of the same target
// removes it, but never a temporary a live writer holds, a fresh one, a link, or another target's.
TEST_F(SafeWrite, NextWriteRemovesStaleTemporariesOfItsTarget) {
  const fs::path target = Dir / "form.dfm";
  Put(target, "old");
  // Moves the access and modification times an hour back. With AT_SYMLINK_NOFOLLOW a link's own
  // times change and not those of the file it names.
  auto age = [](const fs::path& file) {
    const struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
  };
  // Each of the other names departs from stale in one respect: held is locked, fresh is recent,
  // link is a symbolic link, other belongs to another target, and odd has capitals in its middle
  // part. Only stale may be removed.
  const std::string stale = ".form.dfm.0123456789.part", held = ".form.dfm.abcdefghij.part",
                    fresh = ".form.dfm.zzzzzzzzzz.part", link = ".form.dfm.link000000.part",
                    other = ".other.dfm.0123456789.part", odd = ".form.dfm.ABCDEFGHIJ.part";
  for (const std::string& name : {stale, held, fresh, other, odd}) Put(Dir / name, "partial");
  fs::create_symlink("form.dfm", Dir / link);
  // The fresh file is left out and keeps the time it was just written.
  for (const std::string& name : {stale, held, link, other, odd}) age(Dir / name);
  // A live writer holds its temporary locked.
  const TFileDescriptor live(::open((Dir / held).c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(live.Get(), LOCK_EX | LOCK_NB), 0);

  WriteFileSafely(target.string(), "new");
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(Names(Dir), (std::set<std::string>{"form.dfm", held, fresh, link, other, odd}));
}

// The lock serialises read-modify-write cycles: a waiter gets the file as the holder left it, also
// when the holder replaced it, and a holder that keeps it too long makes the waiter fail by name.
TEST_F(SafeWrite, LockSerialisesUpdatesAndGivesUpWithAMessage) {
  const fs::path target = Dir / "form.dfm";
  Put(target, "0");
  constexpr int kRounds = 20;
  auto increment = [&] {
    for (int i = 0; i < kRounds; ++i) {
      // The lock has to span the read and the write: otherwise two threads could both read 7 and
      // both write 8, and one increment would be lost. It is released at the end of each round.
      const TFileLock lock(target.string(), std::chrono::seconds(10));
      const int value = std::stoi(Read(target));
      // Gives the other threads a chance to run between the read and the write, where a lock that
      // did not exclude them would show.
      std::this_thread::yield();
      WriteFileSafely(target.string(), std::to_string(value + 1));
    }
  };
  { std::jthread a(increment), b(increment), c(increment); }
  // The jthreads join when their block closes, so every round is finished here: 3 threads of 20
  // rounds make 60.
  EXPECT_EQ(Read(target), std::to_string(3 * kRounds));

  // Stays locked to the end of the test, so the waiter below competes with a lock held by its own
  // process.
  const TFileLock held(target.string(), std::chrono::seconds(1));
  try {
    const TFileLock waiter(target.string(), std::chrono::milliseconds(100));
    ADD_FAILURE() << "took a held lock";
  } catch (const EFileError& e) {
    EXPECT_EQ(e.Message(), "Cannot lock file \"" + target.string() +
                               "\": another program has held it for longer than the 100 ms waited");
  }
  try {
    // Locking must not create the file; a missing one is reported at once by its system error.
    const TFileLock missing((Dir / "missing.dfm").string(), std::chrono::seconds(1));
    ADD_FAILURE() << "locked a missing file";
  } catch (const EFileError& e) {
    EXPECT_EQ(e.Message(), "Cannot lock file \"" + (Dir / "missing.dfm").string() + "\": No such file or directory");
  }
}

}  // namespace

// The bounded whole-file reader behind the form and region string files.
#include "rtl/ReadFile.h"

namespace {

TEST_F(SafeWrite, BoundedReadingTakesOnlyRegularFilesWithinTheLimit) {
  Put(Dir / "form.dfm", "object F: TForm\nend\n");
  // Nobody ever writes to this pipe, so a reader that simply opened it would block and hang the
  // test.
  ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0600), 0);
  Put(Dir / "big", "x");
  // 1048576 | 1 is 1048577, one byte over the 1 MiB limit. Resizing needs an existing file, hence
  // the Put before it.
  fs::resize_file(Dir / "big", 1u << 20 | 1);
  EXPECT_EQ(ReadFileLimited((Dir / "form.dfm").string(), 1 << 20, "a form"), "object F: TForm\nend\n");
  // The device /dev/zero never reaches an end of file, so it must be refused for its kind and not
  // by reading until the limit is passed.
  const struct {
    std::string Path;
    std::string Reason;
  } cases[] = {
      {(Dir / "missing").string(), "No such file or directory"},
      {Dir.string(), "Is a directory"},
      {(Dir / "fifo").string(), "not a regular file (a device, a pipe or a socket)"},
      {"/dev/zero", "not a regular file (a device, a pipe or a socket)"},
      {(Dir / "big").string(), "its 1048577 bytes exceed the limit of 1 MiB for a form"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    try {
      // The last argument only shows in the message for the oversized file; the other reasons do
      // not mention it.
      ReadFileLimited(c.Path, 1 << 20, "a form");
      ADD_FAILURE() << "read";
    } catch (const EFileError& e) {
      EXPECT_EQ(e.Message(), "Cannot read file \"" + c.Path + "\": " + c.Reason);
    }
  }
}

}  // namespace
