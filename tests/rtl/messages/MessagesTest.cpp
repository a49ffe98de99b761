/*
 * Exercises the message queue and the tick counter. Posted messages and plain items share one
 * queue that Drain empties in order on the main thread, while SendMessage delivers at once there
 * and makes a worker wait until the main thread drains. Targets are reached through handles, so a
 * message can outlive its target and is then dropped. The main thread, the queue and the two hooks
 * are global state, which is why the fixture sets the thread before each test and clears the rest
 * after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rtl/Messages.h"

namespace {

// What a target saw, kept outside it so it survives the target.
struct TLog {
  std::vector<std::string> Entries;
};

// Logs its name and WParam, such as "a1", before calling the handler, so the entry stands whatever
// the handler does. The log is held by reference and must outlive the recorder.
class TRecorder : public TMessageTarget {
 public:
  TRecorder(TLog& log, std::string name) : FLog(log), FName(std::move(name)) {}
  std::function<void(TMessage&)> OnMessage;

  void Dispatch(TMessage& message) override {
    FLog.Entries.push_back(FName + std::to_string(message.WParam));
    if (OnMessage) OnMessage(message);
  }

 private:
  TLog& FLog;
  std::string FName;
};

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { SetMainThread(); }
  void TearDown() override {
    // The hooks may refer to locals of a test body that has already ended, so they go before
    // leftover items are run.
    MessageQueue::SetWakeUp(nullptr);
    SetTickCountSource(nullptr);
    // Drain returns false once it finds nothing to run, so no item leaks into the next test.
    while (MessageQueue::Drain()) {
    }
  }
  TLog Log;
};

TEST_F(MessagesTest, ChainsPostedWhileDrainingRunInOneDrainInFifoOrder) {
  TRecorder a(Log, "a"), b(Log, "b");
  // Each of a's messages posts its successor; b's and a plain item sit between them.
  a.OnMessage = [&](TMessage& m) {
    // The successor joins the end of the queue: a2 is posted while a1 runs, behind b2, and a3
    // follows a2.
    if (m.WParam < 3) PostMessage(a.Handle(), WM_USER, m.WParam + 1, 0);
  };
  ASSERT_TRUE(PostMessage(a.Handle(), WM_USER, 1, 0));
  ASSERT_TRUE(PostMessage(b.Handle(), WM_USER, 1, 0));
  MessageQueue::Queue([&] { Log.Entries.push_back("item"); });
  ASSERT_TRUE(PostMessage(b.Handle(), WM_USER, 2, 0));

  EXPECT_TRUE(MessageQueue::Drain());
  EXPECT_EQ(Log.Entries, (std::vector<std::string>{"a1", "b1", "item", "b2", "a2", "a3"}));
  EXPECT_TRUE(MessageQueue::Empty());
  EXPECT_FALSE(MessageQueue::Drain());
}

TEST_F(MessagesTest, NestedDrainContinuesWithTheNextItem) {
  auto note = [&](std::string s) { return [this, s] { Log.Entries.push_back(s); }; };
  // An item leaves the queue before it runs, or the nested Drain would run it again. The 4 is
  // queued behind 2 and 3.
  MessageQueue::Queue([&] {
    Log.Entries.push_back("1");
    MessageQueue::Queue(note("4"));
    EXPECT_TRUE(MessageQueue::Drain());  // runs 2, 3 and 4 before 1 returns
    Log.Entries.push_back("1 done");
  });
  MessageQueue::Queue(note("2"));
  MessageQueue::Queue(note("3"));
  MessageQueue::Drain();
  EXPECT_EQ(Log.Entries, (std::vector<std::string>{"1", "2", "3", "4", "1 done"}));
}

TEST_F(MessagesTest, AnItemThatThrowsLeavesTheRestQueued) {
  MessageQueue::Queue([] { throw std::runtime_error("boom"); });
  MessageQueue::Queue([&] { Log.Entries.push_back("after"); });
  // The throwing item is already off the queue, so the next Drain goes on with the one after it.
  EXPECT_THROW(MessageQueue::Drain(), std::runtime_error);
  EXPECT_FALSE(MessageQueue::Empty());
  EXPECT_TRUE(MessageQueue::Drain());
  EXPECT_EQ(Log.Entries, std::vector<std::string>{"after"});
}

TEST_F(MessagesTest, MessageForAFreedTargetIsDropped) {
  auto doomed = std::make_unique<TRecorder>(Log, "doomed");
  TRecorder killer(Log, "killer");
  // The handle is kept separately because doomed is null once the handler has run.
  HWND doomedHandle = doomed->Handle();
  // Freed by a handler that runs while its own message is still queued behind.
  killer.OnMessage = [&](TMessage&) { doomed.reset(); };
  ASSERT_TRUE(PostMessage(killer.Handle(), WM_USER, 1, 0));
  ASSERT_TRUE(PostMessage(doomedHandle, WM_USER, 1, 0));
  MessageQueue::Drain();
  EXPECT_EQ(Log.Entries, std::vector<std::string>{"killer1"});

  // With the target gone, posting reports false and sending returns 0, and handle 0 is refused in
  // the same way.
  EXPECT_FALSE(PostMessage(doomedHandle, WM_USER, 2, 0));
  EXPECT_EQ(SendMessage(doomedHandle, WM_USER, 2, 0), 0);
  EXPECT_FALSE(PostMessage(0, WM_USER, 2, 0));
  TRecorder newcomer(Log, "new");
  EXPECT_NE(newcomer.Handle(), doomedHandle);  // handles are never reused
  EXPECT_TRUE(MessageQueue::Empty());
}

TEST_F(MessagesTest, SendMessageDeliversAtOnceAndReturnsTheResult) {
  TRecorder target(Log, "t");
  target.OnMessage = [&](TMessage& m) {
    EXPECT_EQ(m.Msg, CM_BASE + 101);
    EXPECT_EQ(m.LParam, 7);
    m.Result = m.WParam * 2;
  };
  EXPECT_EQ(SendMessage(target.Handle(), CM_BASE + 101, 21, 7), 42);
  EXPECT_EQ(Log.Entries, std::vector<std::string>{"t21"});
  EXPECT_TRUE(MessageQueue::Empty());
}

TEST_F(MessagesTest, SendMessageFromAWorkerRunsOnTheGuiThreadAndWaits) {
  TRecorder target(Log, "t");
  bool onGui = false;
  target.OnMessage = [&](TMessage& m) {
    onGui = IsMainThread();
    m.Result = 5;
  };
  // -1 means no answer yet; the handler answers 5, so the two cannot be confused.
  std::atomic<LRESULT> result{-1};
  // The worker blocks until this thread drains, so joining it before the loop would hang.
  std::thread worker([&] { result = SendMessage(target.Handle(), WM_USER, 1, 0); });
  while (result.load() == -1) MessageQueue::Drain();
  worker.join();
  EXPECT_EQ(result.load(), 5);
  EXPECT_TRUE(onGui);
}

TEST_F(MessagesTest, PostMessageFromManyThreadsKeepsEachSendersOrder) {
  constexpr int Threads = 8, PerThread = 400;
  std::atomic<int> wakeUps{0};
  MessageQueue::SetWakeUp([&] { ++wakeUps; });
  std::vector<int> next(Threads, 0);
  int received = 0;
  bool inOrder = true;
  class TCounter : public TMessageTarget {
   public:
    std::function<void(TMessage&)> Handler;
    void Dispatch(TMessage& m) override { Handler(m); }
  } target;
  // WParam carries the sender and LParam its running index. Only the order within one sender is
  // checked, since threads may interleave freely.
  target.Handler = [&](TMessage& m) {
    int sender = int(m.WParam), index = int(m.LParam);
    if (index != next[sender]) inOrder = false;
    next[sender] = index + 1;
    ++received;
  };
  std::vector<std::thread> senders;
  for (int t = 0; t < Threads; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < PerThread; ++i) PostMessage(target.Handle(), WM_USER, t, i);
    });
  while (received < Threads * PerThread) MessageQueue::Drain();  // drains while they post
  // A message can be received before its PostMessage has returned, so the threads are joined
  // before the wake-ups are counted, one for each of the 3200 posts.
  for (auto& s : senders) s.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(received, Threads * PerThread);
  EXPECT_EQ(wakeUps.load(), Threads * PerThread);
}

TEST_F(MessagesTest, IsMainThreadOnlyOnTheThreadThatSetIt) {
  EXPECT_TRUE(IsMainThread());
  bool other = true;
  std::thread([&] { other = IsMainThread(); }).join();
  EXPECT_FALSE(other);
}

TEST_F(MessagesTest, ElapsedTicksStayRightAcrossTheWrap) {
  struct TCase {
    std::uint32_t Then, Now, Elapsed;
  };
  // In the first case 256 ticks remain to the wrap and 0x2E8 is 744 after it, which makes 1000.
  const TCase cases[] = {
      {0xFFFFFF00u, 0x000002E8u, 1000},
      {0xFFFFFF00u, 0x000002E9u, 1001},
      {0xFFFFFFFFu, 0, 1},
      {0, 1000, 1000},
      {123456, 123456, 0},
  };
  for (const TCase& c : cases) {
    std::uint32_t now = c.Then;
    // The source reads now by reference, so assigning to it moves the clock.
    SetTickCountSource([&] { return now; });
    std::uint32_t then = GetTickCount();
    now = c.Now;
    EXPECT_EQ(std::uint32_t(GetTickCount() - then), c.Elapsed) << std::hex << c.Then << " -> " << c.Now;
  }
}

TEST_F(MessagesTest, NullSourceRestoresTheSteadyClock) {
  SetTickCountSource([] { return 0xFFFFFF00u; });
  ASSERT_EQ(GetTickCount(), 0xFFFFFF00u);
  SetTickCountSource(nullptr);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  std::uint32_t expected = std::uint32_t(ms.count());
  // The expected time is read first, so the unsigned difference is small and does not wrap; 1000
  // ms leaves room for a slow machine.
  EXPECT_LT(std::uint32_t(GetTickCount() - expected), 1000u);
}

}  // namespace
