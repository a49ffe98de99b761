/*
 * Gives message targets numeric handles and carries messages and plain functions to them through
 * one process-wide FIFO queue. PostMessage and MessageQueue::Queue append an item and run the
 * wake-up callback; Drain then takes items off and runs them on the thread that calls it.
 * SendMessage delivers directly on the main thread, and from another thread queues a request and
 * blocks until it has been run. The handle table, the queue and the replaceable tick source each
 * have their own locking.
 */
#include "rtl/Messages.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>

namespace {

// Handles are never reused, so a message queued for a freed target cannot reach a newer one.
struct THandleTable {
  std::mutex Mutex;
  std::unordered_map<HWND, TMessageTarget*> Targets;
  HWND Next = 1;
};

// Built on first use, so a target constructed during static initialisation already finds the
// table, and the table outlives that target.
THandleTable& Handles() {
  static THandleTable table;
  return table;
}

// The lock covers the lookup only. Whoever uses the returned pointer must make sure the target is
// not destroyed meanwhile.
TMessageTarget* FindTarget(HWND window) {
  THandleTable& table = Handles();
  std::lock_guard lock(table.Mutex);
  auto it = table.Targets.find(window);
  return it == table.Targets.end() ? nullptr : it->second;
}

struct TPostedMessage {
  HWND Window;
  TMessage Message;
};
using TQueueItem = std::variant<std::function<void()>, TPostedMessage>;

struct TQueue {
  std::mutex Mutex;
  std::deque<TQueueItem> Items;
  // Held while the wake-up runs, so SetWakeUp(nullptr) returns only when no caller is inside it.
  std::mutex WakeMutex;
  std::function<void()> WakeUp;
};

TQueue& TheQueue() {
  static TQueue queue;
  return queue;
}

// The item is in the queue, and its lock released, before the wake-up runs on the pushing thread.
// The wake-up must not queue anything or call SetWakeUp itself, since WakeMutex is held and is not
// recursive.
void Push(TQueueItem item) {
  TQueue& queue = TheQueue();
  {
    std::lock_guard lock(queue.Mutex);
    queue.Items.push_back(std::move(item));
  }
  std::lock_guard wakeLock(queue.WakeMutex);
  if (queue.WakeUp) queue.WakeUp();
}

// The rtl library is loaded by the process's first thread; SetMainThread overrides this.
std::atomic<std::thread::id> gMainThread{std::this_thread::get_id()};

struct TTickSource {
  std::mutex Mutex;
  std::function<std::uint32_t()> Source;
};

TTickSource& TickSource() {
  static TTickSource source;
  return source;
}

// No table lock is held during Dispatch, so a handler may create or destroy targets. A handle no
// longer in the table gives 0.
LRESULT DispatchNow(HWND window, TMessage message) {
  TMessageTarget* target = FindTarget(window);
  if (!target) return 0;
  target->Dispatch(message);
  return message.Result;
}

}  // namespace

TMessageTarget::TMessageTarget() {
  THandleTable& table = Handles();
  std::lock_guard lock(table.Mutex);
  FHandle = table.Next++;
  table.Targets.emplace(FHandle, this);
}

// Messages still queued for this handle stay there; Drain removes them later and DispatchNow finds
// no target.
TMessageTarget::~TMessageTarget() {
  THandleTable& table = Handles();
  std::lock_guard lock(table.Mutex);
  table.Targets.erase(FHandle);
}

void TMessageTarget::Dispatch(TMessage& message) { DefaultHandler(message); }

void TMessageTarget::DefaultHandler(TMessage&) {}

void SetMainThread() noexcept { gMainThread.store(std::this_thread::get_id()); }

bool IsMainThread() noexcept { return gMainThread.load() == std::this_thread::get_id(); }

// True means queued, not handled: the target may be gone by the time the queue is drained.
bool PostMessage(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam) {
  if (!FindTarget(window)) return false;
  TMessage message;
  message.Msg = msg;
  message.WParam = wParam;
  message.LParam = lParam;
  Push(TPostedMessage{window, message});
  return true;
}

LRESULT SendMessage(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam) {
  TMessage message;
  message.Msg = msg;
  message.WParam = wParam;
  message.LParam = lParam;
  // Direct delivery overtakes messages already posted; a call from another thread waits its turn
  // behind them.
  if (IsMainThread()) return DispatchNow(window, message);
  if (!FindTarget(window)) return 0;

  // From another thread: the GUI thread delivers it when it next drains, and this thread waits.
  struct TRequest {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    LRESULT Result = 0;
    std::exception_ptr Error;
  };
  // Shared by the waiting thread and the queued function, because the waiter may return while the
  // function is still releasing the mutex.
  auto request = std::make_shared<TRequest>();
  MessageQueue::Queue([request, window, message] {
    LRESULT result = 0;
    std::exception_ptr error;
    try {
      result = DispatchNow(window, message);
    } catch (...) {
      // Kept for the sender, where it is rethrown, so it does not escape from Drain on the main
      // thread.
      error = std::current_exception();
    }
    std::lock_guard lock(request->Mutex);
    request->Result = result;
    request->Error = error;
    request->Finished = true;
    request->Done.notify_all();
  });
  std::unique_lock lock(request->Mutex);
  // The main thread must keep draining, or this never returns. The Finished test covers spurious
  // wake-ups and a request completed before the wait began.
  request->Done.wait(lock, [&] { return request->Finished; });
  if (request->Error) std::rethrow_exception(request->Error);
  return request->Result;
}

namespace MessageQueue {

// Items already waiting do not trigger the new callback; only later pushes do.
void SetWakeUp(std::function<void()> wakeUp) {
  TQueue& queue = TheQueue();
  std::lock_guard lock(queue.WakeMutex);
  queue.WakeUp = std::move(wakeUp);
}

void Queue(std::function<void()> item) { Push(std::move(item)); }

// Returns whether anything was taken off, even an empty function or a message without a target. If
// an item throws, it is already removed and the rest wait for the next call.
bool Drain() {
  TQueue& queue = TheQueue();
  bool ran = false;
  for (;;) {
    // One at a time from the front: an item may queue more, or drain nested, and both stay FIFO.
    TQueueItem item;
    {
      std::lock_guard lock(queue.Mutex);
      if (queue.Items.empty()) return ran;
      item = std::move(queue.Items.front());
      queue.Items.pop_front();
    }
    ran = true;
    if (auto* posted = std::get_if<TPostedMessage>(&item)) {
      DispatchNow(posted->Window, posted->Message);
    } else {
      auto& function = std::get<std::function<void()>>(item);
      if (function) function();
    }
  }
}

bool Empty() {
  TQueue& queue = TheQueue();
  std::lock_guard lock(queue.Mutex);
  return queue.Items.empty();
}

}  // namespace MessageQueue

std::uint32_t GetTickCount() noexcept {
  {
    TTickSource& source = TickSource();
    std::lock_guard lock(source.Mutex);
    // Called under the lock, so the source cannot be replaced while it runs; it must not call the
    // tick functions itself.
    if (source.Source) return source.Source();
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  // Wraps after 2^32 ms, about 49.7 days. Unsigned subtraction still gives the elapsed time: 0x10
  // - 0xFFFFFFF0 is 32 ms.
  return static_cast<std::uint32_t>(ms.count());
}

bool TickCountIsReal() noexcept {
  TTickSource& tick = TickSource();
  std::lock_guard lock(tick.Mutex);
  return !tick.Source;
}

// An empty function brings back the steady clock.
void SetTickCountSource(std::function<std::uint32_t()> source) {
  TTickSource& tick = TickSource();
  std::lock_guard lock(tick.Mutex);
  tick.Source = std::move(source);
}
