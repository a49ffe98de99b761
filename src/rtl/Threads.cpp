#include "rtl/Threads.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>

#include "rtl/Messages.h"

namespace {

// Objects alive plus workers still inside ThreadProc; WaitForAllFreed waits for zero.
struct TLiveCount {
  std::mutex Mutex;
  std::condition_variable Changed;
  std::size_t Count = 0;
  std::size_t Running = 0;
};

TLiveCount& Live() {
  static TLiveCount live;
  return live;
}

void AddLive(bool running) {
  TLiveCount& live = Live();
  std::lock_guard lock(live.Mutex);
  ++live.Count;
  if (running) ++live.Running;
}

void RemoveLive(bool running) {
  TLiveCount& live = Live();
  std::lock_guard lock(live.Mutex);
  --live.Count;
  if (running) --live.Running;
  live.Changed.notify_all();
}

// Waits for done(); on the GUI thread runs our queue meanwhile, since what we wait for may need
// it. The short timed waits there only bound how late a newly queued item is noticed.
template <class TMutex, class TCondition, class TPredicate>
void WaitServing(TMutex& mutex, TCondition& condition, TPredicate done) {
  const bool gui = IsMainThread();
  std::unique_lock lock(mutex);
  while (!done()) {
    if (gui) {
      lock.unlock();
      MessageQueue::Drain();
      lock.lock();
      if (done()) break;
      condition.wait_for(lock, std::chrono::milliseconds(1));
    } else {
      condition.wait(lock);
    }
  }
}

// One synchronise request: the worker waits on Done until the GUI thread has run it.
struct TSyncRequest {
  std::function<void()> Method;
  std::mutex Mutex;
  std::condition_variable Done;
  bool Finished = false;
  std::exception_ptr Error;
};

// Ends of non-self-freeing threads, for WaitFor.
std::mutex gFinishMutex;
std::condition_variable gFinished;

}  // namespace

TThread::TThread(bool CreateSuspended) {
  if (!CreateSuspended)
    throw EThread(
        "a thread must be created suspended and started with Resume: "
        "Execute cannot run before its object is fully built");
  AddLive(false);
}

TThread::~TThread() {
  if (FThread.joinable()) {
    Terminate();
    WaitServing(gFinishMutex, gFinished, [this] { return FFinished.load(); });
    FThread.join();
  }
  RemoveLive(false);
}

void TThread::Resume() {
  std::lock_guard lock(FMutex);
  if (FStarted.exchange(true)) throw EThread("the thread has already been started");
  // Counted before the worker exists, so a shutdown never sees a started thread as gone.
  AddLive(true);
  try {
    // The worker takes FMutex before anything else, so FThread is stored before it can detach.
    FThread = std::thread(&TThread::ThreadProc, this);
  } catch (...) {
    RemoveLive(true);
    FStarted.store(false);
    throw;
  }
}

void TThread::ThreadProc(TThread* self) {
  { std::lock_guard lock(self->FMutex); }
  try {
    self->Execute();
  } catch (...) {
    self->FFatalException = std::current_exception();
  }
  try {
    self->DoTerminate();
  } catch (...) {
    // An exception from the end event has nowhere better to go than the thread's record.
    if (!self->FFatalException) self->FFatalException = std::current_exception();
  }
  if (self->FreeOnTerminate()) {
    self->FThread.detach();
    self->FFinished.store(true);
    delete self;
  } else {
    std::lock_guard lock(gFinishMutex);
    self->FFinished.store(true);
    gFinished.notify_all();
  }
  RemoveLive(true);  // the last touch of anything shared
}

void TThread::DoTerminate() {
  if (OnTerminate) Synchronize([this] { OnTerminate(this); });
}

void TThread::WaitFor() {
  if (!FStarted.load()) throw EThread("cannot wait for a thread that has not been started");
  if (FreeOnTerminate()) throw EThread("cannot wait for a thread that frees itself when it ends");
  if (FThread.get_id() == std::this_thread::get_id()) throw EThread("a thread cannot wait for itself");
  WaitServing(gFinishMutex, gFinished, [this] { return FFinished.load(); });
  if (FThread.joinable()) FThread.join();
}

void TThread::Synchronize(TThread*, const std::function<void()>& method) {
  if (IsMainThread()) {
    method();
    return;
  }
  auto request = std::make_shared<TSyncRequest>();
  request->Method = method;
  MessageQueue::Queue([request] {
    std::exception_ptr error;
    try {
      request->Method();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(request->Mutex);
    request->Error = std::move(error);
    request->Finished = true;
    request->Done.notify_all();
  });
  std::unique_lock lock(request->Mutex);
  request->Done.wait(lock, [&] { return request->Finished; });
  // The worker takes the only reference to the exception, under the lock: the exception's own
  // reference count lives in the uninstrumented runtime, so a last release on the GUI thread
  // would look like a race to the thread checker.
  std::exception_ptr error = std::move(request->Error);
  lock.unlock();
  if (error) std::rethrow_exception(error);
}

std::size_t TThread::LiveCount() noexcept {
  TLiveCount& live = Live();
  std::lock_guard lock(live.Mutex);
  return live.Count;
}

std::size_t TThread::RunningCount() noexcept {
  TLiveCount& live = Live();
  std::lock_guard lock(live.Mutex);
  return live.Running;
}

void TThread::WaitForAllFreed() {
  TLiveCount& live = Live();
  WaitServing(live.Mutex, live.Changed, [&] { return live.Count == 0; });
}

void TThread::SetLowestPriority() noexcept {
  constexpr int kLowestNice = 19;
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kLowestNice);
}
