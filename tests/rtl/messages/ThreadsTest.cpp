/*
 * Runs real threads through a probe whose body is a lambda, and checks where their events run,
 * when they are freed and which misuses raise EThread. The test's own thread plays the GUI thread:
 * the fixture registers it, and end events and synchronised calls wait until it serves them, by
 * waiting for a thread or draining the queue. Teardown waits for self-freeing threads, then
 * requires no live thread and an empty queue, so a leak fails the test that caused it.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "rtl/Messages.h"
#include "rtl/Threads.h"

namespace {

// A thread whose body and destructor are supplied by the test.
class TProbe : public TThread {
 public:
  // Created suspended, so a test can attach OnTerminate before Resume lets the body run.
  explicit TProbe(std::function<void(TProbe&)> body, std::function<void()> onDestroy = {})
      : TThread(true), FBody(std::move(body)), FOnDestroy(std::move(onDestroy)) {}
  ~TProbe() override {
    // Calling an empty std::function throws, and a throw leaving a destructor ends the process,
    // hence the check.
    if (FOnDestroy) FOnDestroy();
  }
  using TThread::SetLowestPriority;
  using TThread::Synchronize;

 protected:
  void Execute() override { FBody(*this); }

 private:
  std::function<void(TProbe&)> FBody;
  std::function<void()> FOnDestroy;
};

// An exception_ptr can only be examined by rethrowing it. Null gives "", which the cases below
// read as no fatal error; a thrown 42 is no std::exception and falls through to "non-standard".
std::string MessageOf(std::exception_ptr error) {
  if (!error) return "";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "non-standard";
  }
}

class ThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    ASSERT_EQ(TThread::LiveCount(), 0u);
  }
  void TearDown() override {
    TThread::WaitForAllFreed();
    EXPECT_EQ(TThread::LiveCount(), 0u);
    EXPECT_TRUE(MessageQueue::Empty());
  }
};

TEST_F(ThreadsTest, OnTerminateRunsOnTheGuiThreadOnEveryPath) {
  struct TCase {
    const char* Name;
    std::function<void(TProbe&)> Body;
    std::string Fatal;
  };
  const TCase cases[] = {
      {"returns", [](TProbe&) {}, ""},
      {"raises Exception", [](TProbe&) { throw Exception("scan failed"); }, "scan failed"},
      {"raises non-standard", [](TProbe&) { throw 42; }, "non-standard"},
      {"discards a synchronised failure",
       [](TProbe& t) {
         // Caught inside the body, the exception never leaves Execute, so FatalException must stay
         // null.
         try {
           t.Synchronize([] { throw Exception("copy failed"); });
         } catch (const Exception&) {
         }
       },
       ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TProbe thread(c.Body);
    int ends = 0;
    bool onGui = false;
    TObject* sender = nullptr;
    thread.OnTerminate = [&](TObject* s) {
      ++ends;
      onGui = IsMainThread();
      sender = s;
    };
    thread.Resume();
    thread.WaitFor();  // serves the end event meanwhile
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(onGui);
    EXPECT_EQ(sender, &thread);
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(MessageOf(thread.FatalException()), c.Fatal);
  }
}

TEST_F(ThreadsTest, FreeOnTerminateFreesExactlyOnceAfterTheEndEvent) {
  constexpr int Count = 50;
  std::atomic<int> destroyed{0};
  std::vector<std::atomic<int>> freed(Count);
  int ends = 0;
  bool endBeforeFree = true;
  for (int i = 0; i < Count; ++i) {
    // Set from Execute, as a calculation does; half of them end by an exception.
    auto* thread = new TProbe(
        [i](TProbe& t) {
          t.SetFreeOnTerminate(true);
          // Odd indices throw, so 25 of the 50 threads must be freed on the exception path.
          if (i % 2) throw Exception("scan failed");
        },
        [&, i] {
          ++freed[i];
          ++destroyed;
        });
    thread->OnTerminate = [&, i](TObject*) {
      ++ends;
      if (freed[i].load() != 0) endBeforeFree = false;
    };
    // Last use of the pointer: from here on the object frees itself.
    thread->Resume();
  }
  while (ends < Count) MessageQueue::Drain();
  // The end event comes before the freeing, so ends reaching Count does not yet mean that every
  // destructor has run.
  TThread::WaitForAllFreed();
  EXPECT_EQ(ends, Count);
  EXPECT_EQ(destroyed.load(), Count);
  EXPECT_TRUE(endBeforeFree);
  for (int i = 0; i < Count; ++i) EXPECT_EQ(freed[i].load(), 1) << i;
  EXPECT_EQ(TThread::RunningCount(), 0u);
}

TEST_F(ThreadsTest, SynchronizeFromManyThreadsRunsOnTheGuiThreadAndReturnsEachException) {
  constexpr int Count = 200;
  std::vector<std::string> caught(Count);
  int runs = 0;  // touched only on the GUI thread: ThreadSanitizer checks that
  bool allOnGui = true;
  for (int i = 0; i < Count; ++i) {
    auto* thread = new TProbe([&, i](TProbe& t) {
      t.SetFreeOnTerminate(true);
      try {
        // The worker blocks here until the GUI thread has run the closure; an exception thrown
        // there comes out of this call on the worker. Index 3 ends with "failed 3", index 4 with
        // "none".
        t.Synchronize([&, i] {
          ++runs;
          allOnGui = allOnGui && IsMainThread();
          if (i % 3 == 0) throw Exception("failed " + std::to_string(i));
        });
        caught[i] = "none";
      } catch (const Exception& e) {
        caught[i] = e.Message();
      }
    });
    thread->Resume();
  }
  // Each worker writes only its own element of caught, and the results are read only after this
  // wait, so no lock is needed.
  TThread::WaitForAllFreed();  // serves the requests meanwhile
  EXPECT_EQ(runs, Count);
  EXPECT_TRUE(allOnGui);
  for (int i = 0; i < Count; ++i) EXPECT_EQ(caught[i], i % 3 == 0 ? "failed " + std::to_string(i) : "none") << i;
}

TEST_F(ThreadsTest, SynchronizeOnTheGuiThreadRunsAtOnce) {
  bool ran = false;
  // Queueing here would leave the GUI thread waiting for itself, so the closure runs directly, the
  // queue stays empty and an exception goes straight to the caller.
  TThread::Synchronize(nullptr, [&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(MessageQueue::Empty());
  EXPECT_THROW(TThread::Synchronize(nullptr, [] { throw Exception("direct"); }), Exception);
}

TEST_F(ThreadsTest, ExecuteSeesTerminate) {
  std::atomic<bool> running{false};
  TProbe thread([&](TProbe& t) {
    running = true;
    while (!t.Terminated()) std::this_thread::yield();
  });
  thread.Resume();
  while (!running) std::this_thread::yield();
  // Cannot race: the body has started and loops until Terminate is called below.
  EXPECT_FALSE(thread.Finished());
  thread.Terminate();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
}

// On Linux the nice value belongs to the thread, so the thread id is passed rather than the
// process id.
int CurrentThreadNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

TEST_F(ThreadsTest, SetLowestPriorityLowersOnlyTheCallingThread) {
  const int callerNice = CurrentThreadNice();
  int before = 0;
  int after = 0;
  TProbe thread([&](TProbe&) {
    before = CurrentThreadNice();
    TProbe::SetLowestPriority();
    after = CurrentThreadNice();
  });
  thread.Resume();
  thread.WaitFor();
  // A new thread inherits its creator's nice value, and 19 is the weakest priority Linux has.
  EXPECT_EQ(before, callerNice);
  EXPECT_EQ(after, 19);
  EXPECT_EQ(CurrentThreadNice(), callerNice);
}

TEST_F(ThreadsTest, MisuseRaisesEThreadAndChangesNothing) {
  struct TImmediate : TThread {
    TImmediate() : TThread(false) {}
    void Execute() override {}
  };
  EXPECT_THROW({ TImmediate immediate; }, EThread);

  std::atomic<int> destroyed{0};
  {
    TProbe never([](TProbe&) { ADD_FAILURE() << "a suspended thread ran"; }, [&] { ++destroyed; });
    EXPECT_THROW(never.WaitFor(), EThread);
    EXPECT_FALSE(never.Started());
    EXPECT_EQ(TThread::RunningCount(), 0u);
  }
  EXPECT_EQ(destroyed.load(), 1);  // a thread never started is freed by its owner

  {
    TProbe twice([](TProbe&) {});
    twice.Resume();
    // Refused whether or not the first run has already ended, and the thread can still be waited
    // for afterwards.
    EXPECT_THROW(twice.Resume(), EThread);
    twice.WaitFor();
    EXPECT_TRUE(twice.Finished());
  }

  std::atomic<bool> release{false};
  auto* selfFreeing = new TProbe([&](TProbe&) {
    while (!release) std::this_thread::yield();
  });
  selfFreeing->SetFreeOnTerminate(true);
  selfFreeing->Resume();
  // The body spins until release is set, so the object is certainly still alive during this call.
  EXPECT_THROW(selfFreeing->WaitFor(), EThread);
  release = true;
  TThread::WaitForAllFreed();  // before release goes out of scope
}

}  // namespace
