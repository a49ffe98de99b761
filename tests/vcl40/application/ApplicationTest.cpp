/*
 * Tests the application object's message loop: nesting, idling, exceptions, deferred frees and
 * wake-ups from other threads. The fixture makes a fresh application for each test and collects
 * message box texts in Boxes. Work enters through PostMessage to a TTarget, through
 * MessageQueue::Queue or as a posted Qt event, and runs when the test calls one of the loop
 * functions. Counters changed by synchronised steps and end events are plain variables, because
 * those run on the GUI thread.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rtl/Messages.h"
#include "rtl/Threads.h"
#include "vcl40/Application.h"

namespace {

// Handles messages through a replaceable function, so a test can write its handler as a lambda
// over its own locals.
class TTarget : public TMessageTarget {
 public:
  std::function<void(TMessage&)> OnMessage;
  void Dispatch(TMessage& message) override {
    if (OnMessage) OnMessage(message);
  }
};

// Counts Qt events of one posted type.
class TQtReceiver : public QObject {
 public:
  // The type is registered once and kept, since each registerEventType call hands out another
  // number.
  static QEvent::Type Type() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  int Received = 0;
  std::function<void()> OnEvent;
  bool event(QEvent* e) override {
    if (e->type() != Type()) return QObject::event(e);
    ++Received;
    if (OnEvent) OnEvent();
    return true;
  }
};

// A calculation-like thread: frees itself, one synchronised step, end event on the GUI thread.
class TWorker : public TThread {
 public:
  // Created suspended, so a test can set OnTerminate before the thread starts.
  explicit TWorker(std::function<void()> step) : TThread(true), FStep(std::move(step)) {}

 protected:
  void Execute() override {
    // From here the object frees itself, so a test must not use its pointer once the thread has
    // been let go.
    SetFreeOnTerminate(true);
    Synchronize(FStep);
  }

 private:
  std::function<void()> FStep;
};

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Startup = std::make_unique<TApplicationStartup>();
    ASSERT_EQ(Application != nullptr, true);
    // Texts are recorded instead of shown, as a modal box would stop the run.
    Application->SetMessageBox([this](const std::string&, const std::string& text) { Boxes.push_back(text); });
  }
  // Frees the application first, then checks that the global pointer is cleared and that no thread
  // object outlived the test.
  void TearDown() override {
    Startup.reset();
    EXPECT_EQ(Application, nullptr);
    EXPECT_EQ(TThread::LiveCount(), 0u);
  }
  std::unique_ptr<TApplicationStartup> Startup;
  std::vector<std::string> Boxes;
};

TEST_F(ApplicationTest, ProcessMessagesRunsEverythingPostedWhileItRunsNestedThreeDeep) {
  TTarget target;
  TQtReceiver receiver;
  std::vector<std::string> log;
  target.OnMessage = [&](TMessage& m) {
    log.push_back("msg" + std::to_string(m.WParam));
    // Each message posts the next up to 4, so the chain grows while the loops are running.
    if (m.WParam < 4) PostMessage(target.Handle(), WM_USER, m.WParam + 1, 0);
    if (m.WParam < 3) {  // messages 1 and 2 each run a nested loop, as a settle pass does
      QCoreApplication::postEvent(&receiver, new QEvent(TQtReceiver::Type()));
      Application->ProcessMessages();
      log.push_back("end" + std::to_string(m.WParam));
    }
  };
  receiver.OnEvent = [&] { log.push_back("qt"); };
  PostMessage(target.Handle(), WM_USER, 1, 0);
  Application->ProcessMessages();
  // Message 3 runs in the loop of message 2, itself inside the loop of message 1. The innermost
  // loop takes message 4 and then both Qt events, so the outer loops find nothing left and the
  // ends come in reverse order.
  EXPECT_EQ(log, (std::vector<std::string>{"msg1", "msg2", "msg3", "msg4", "qt", "qt", "end2", "end1"}));
  EXPECT_TRUE(MessageQueue::Empty());
  EXPECT_EQ(receiver.Received, 2);
}

TEST_F(ApplicationTest, ProcessMessagesReturnsWhenIdle) {
  // Showing the window gives the loop real Qt events to finish before it may return.
  QWidget window;
  window.resize(200, 100);
  window.show();
  Application->ProcessMessages();  // a visible window must not keep it busy
  Application->ProcessMessages();
  EXPECT_TRUE(MessageQueue::Empty());
  EXPECT_TRUE(window.isVisible());
}

TEST_F(ApplicationTest, WorkersCompleteWhileTheGuiThreadWaitsInAProcessMessagesLoop) {
  constexpr int Count = 4;
  // Both counters change only on the GUI thread, so they need no lock.
  int running = Count, steps = 0;
  for (int i = 0; i < Count; ++i) {
    auto* worker = new TWorker([&] { ++steps; });
    worker->OnTerminate = [&](TObject*) { --running; };
    worker->Resume();
  }
  while (running > 0) Application->ProcessMessages();  // Ok's wait
  EXPECT_EQ(steps, Count);
  // The end event comes before the object is gone, so wait here to satisfy the check in TearDown.
  TThread::WaitForAllFreed();
}

// Three items are queued: one throws a library exception, one throws an int, and the last must
// still run.
TEST_F(ApplicationTest, UncaughtExceptionsReachTheHandlerAndTheLoopGoesOn) {
  TTarget target;
  bool later = false;
  target.OnMessage = [&](TMessage& m) {
    if (m.WParam == 1) throw EInvalidGraphic("bitmap is truncated");
    later = true;
  };
  PostMessage(target.Handle(), WM_USER, 1, 0);
  // An int has no what(), so the handler falls back to its general text.
  MessageQueue::Queue([] { throw 7; });
  PostMessage(target.Handle(), WM_USER, 2, 0);
  Application->ProcessMessages();
  EXPECT_EQ(Boxes, (std::vector<std::string>{"bitmap is truncated", "an unknown exception was raised"}));
  EXPECT_TRUE(later);

  std::vector<std::string> handled;
  // A handler set here replaces the message box, which is why Boxes stays at two.
  Application->OnException = [&](TObject* sender, const std::exception& e) {
    EXPECT_EQ(sender, static_cast<TObject*>(Application));
    handled.push_back(e.what());
  };
  MessageQueue::Queue([] { throw Exception("replaced"); });
  Application->ProcessMessages();
  EXPECT_EQ(handled, std::vector<std::string>{"replaced"});
  EXPECT_EQ(Boxes.size(), 2u);
}

// Covers the way from a worker's synchronised step, through its end event, to an item that ends
// Run. The helper thread is joined inside the end event, so Terminate is already queued when that
// handler returns.
TEST_F(ApplicationTest, RunDrainsItemsQueuedFromOtherThreads) {
  bool synchronised = false, onGui = false;
  auto* worker = new TWorker([&] {
    synchronised = true;
    onGui = IsMainThread();
  });
  worker->OnTerminate = [&](TObject*) {
    // Queued from another thread while exec idles; quits the loop.
    std::thread([] { MessageQueue::Queue([] { Application->Terminate(); }); }).join();
  };
  worker->Resume();
  Application->Run();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_TRUE(synchronised);
  EXPECT_TRUE(onGui);
}

TEST_F(ApplicationTest, ReleaseLaterFreesAfterTheHandlerReturns) {
  struct TDoomed : TObject {
    explicit TDoomed(int& freed) : Freed(freed) {}
    ~TDoomed() override { ++Freed; }
    int& Freed;
  };
  int freed = 0;
  TTarget target;
  target.OnMessage = [&](TMessage&) {
    Application->ReleaseLater(new TDoomed(freed));
    // Still zero inside the handler: an object may ask for its own release and go on using its
    // members until it returns.
    EXPECT_EQ(freed, 0);
  };
  PostMessage(target.Handle(), WM_USER, 0, 0);
  Application->ProcessMessages();
  EXPECT_EQ(freed, 1);
}

TEST_F(ApplicationTest, DeleteLaterIsHonouredByTheOutermostLoopOnly) {
  struct TWatched : QObject {
    explicit TWatched(bool& gone) : Gone(gone) {}
    ~TWatched() override { Gone = true; }
    bool& Gone;
  };
  // innerGoneInside starts true, so the test also fails if the handler never runs.
  bool outer = false, inner = false, innerGoneInside = true;
  TTarget target;
  target.OnMessage = [&](TMessage&) {
    (new TWatched(inner))->deleteLater();
    // Qt ties a deferred delete to the loop level it was asked at, so this nested pass must leave
    // the inner object to the outer one.
    Application->ProcessMessages();  // nested: the handler that asked is still running
    innerGoneInside = inner;
  };
  (new TWatched(outer))->deleteLater();
  PostMessage(target.Handle(), WM_USER, 0, 0);
  Application->ProcessMessages();
  EXPECT_TRUE(outer);
  EXPECT_FALSE(innerGoneInside);
  EXPECT_TRUE(inner);
}

// registerEventType returns the hinted number when it is free, so getting a different one shows
// that it was already taken.
TEST_F(ApplicationTest, ComponentMessageNumbersAreReservedAmongQtEvents) {
  for (unsigned msg : {CM_BASE, CM_BASE + 101})
    EXPECT_NE(QEvent::registerEventType(int(msg)), int(msg)) << std::hex << msg;
  EXPECT_NE(TApplication::WakeUpEventType(), QEvent::Type(CM_BASE + 101));
}

}  // namespace

TEST_F(ApplicationTest, WaitForActivityWakesForAnItemQueuedByAWorker) {
  // Clears what is pending, so that the wait below is not ended by leftovers from start-up.
  Application->ProcessMessages();
  bool ran = false;
  std::thread worker([&] {
    // The delay makes it likely that the main thread is already waiting when the item arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    MessageQueue::Queue([&] { ran = true; });
  });
  // No time limit to fall back on: without the wake-up this never returns.
  Application->WaitForActivity(std::numeric_limits<int>::max());
  worker.join();
  // Waking does not itself have to run the item, so a pass follows before the check.
  Application->ProcessMessages();
  EXPECT_TRUE(ran);
}

TEST_F(ApplicationTest, ProcessMessagesUntilChecksAfterEveryPassAndSleepsBetween) {
  // Three workers report one at a time through synchronised steps; the wait ends with the third.
  int reported = 0, checks = 0;
  for (int i = 0; i < 3; ++i) {
    auto* worker = new TWorker([&] { ++reported; });
    worker->Start();
  }
  TApplication::ProcessMessagesUntil([&] {
    ++checks;
    return reported == 3;
  });
  EXPECT_EQ(reported, 3);
  // Several workers may report within one pass, so only a lower bound on the checks is certain.
  EXPECT_GE(checks, 1);

  // A condition that holds at once still gets one pass first: what was queued before has run.
  bool ran = false;
  MessageQueue::Queue([&] { ran = true; });
  checks = 0;
  TApplication::ProcessMessagesUntil([&] {
    ++checks;
    return true;
  });
  EXPECT_TRUE(ran);
  // Exactly one check shows that the pass came first and that no second pass followed.
  EXPECT_EQ(checks, 1);
}

TEST_F(ApplicationTest, ProcessMessagesUntilWithoutAnApplicationDrainsOurQueue) {
  // TearDown resets the pointer again, which does nothing when it is already empty.
  Startup.reset();
  ASSERT_EQ(Application, nullptr);
  std::atomic<bool> ran{false};
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    MessageQueue::Queue([&] { ran = true; });
  });
  // With no Qt application to wake, the wait must still notice an item queued by a plain thread.
  TApplication::ProcessMessagesUntil([&] { return ran.load(); });
  worker.join();
  EXPECT_TRUE(ran);
}
