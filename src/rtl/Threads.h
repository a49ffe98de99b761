// TThread: a worker thread whose end event and synchronised steps run on the GUI thread, when it
// next processes messages (MessageQueue::Drain, or Application's loop). Qt-free.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "rtl/SysUtils.h"

// Misuse of a thread object (started twice, waited for while it frees itself).
class EThread : public Exception {
  using Exception::Exception;
};

class TThread : public TObject {
 public:
  // Execute cannot start before the derived object is fully built, so a thread is always created
  // suspended and started with Resume or Start; CreateSuspended false raises EThread.
  explicit TThread(bool CreateSuspended);
  // Frees a thread that never started, or one that has ended (WaitFor first). A running thread
  // is asked to terminate and waited for, but its derived part is already gone by then.
  ~TThread() override;

  // Starts Execute on the thread's own std::thread. Raises EThread when already started.
  void Resume();
  void Start() { Resume(); }

  // Once Execute has returned and OnTerminate has run, the object deletes itself (on its own
  // thread). Settable before Resume or from Execute.
  bool FreeOnTerminate() const noexcept { return FFreeOnTerminate.load(); }
  void SetFreeOnTerminate(bool value) noexcept { FFreeOnTerminate.store(value); }

  // Runs on the GUI thread after Execute has returned, on every path, before a self-free.
  // Set it before Resume; Sender is the thread.
  TNotifyEvent OnTerminate;

  // A request to stop: Execute polls Terminated(); nothing is interrupted.
  void Terminate() noexcept { FTerminated.store(true); }
  bool Terminated() const noexcept { return FTerminated.load(); }

  bool Started() const noexcept { return FStarted.load(); }
  // Execute has returned and the end event has run.
  bool Finished() const noexcept { return FFinished.load(); }

  // Waits until the thread has ended and joins it. On the GUI thread it runs our queue meanwhile,
  // since the end event needs it. Raises EThread for a thread that frees itself or never started.
  void WaitFor();

  // The exception that escaped Execute (null when none); read it after WaitFor.
  std::exception_ptr FatalException() const noexcept { return FFatalException; }

  // Runs method on the GUI thread while the calling thread waits; an exception it raises is
  // raised again here. On the GUI thread the method runs at once.
  static void Synchronize(TThread* thread, const std::function<void()>& method);

  // The number of TThread objects alive plus worker threads still winding down.
  static std::size_t LiveCount() noexcept;
  // Worker threads started and not yet out of their routine (a self-freeing object is freed
  // before its worker leaves). Shutdown waits for this, not for objects someone else owns.
  static std::size_t RunningCount() noexcept;
  // Waits until every TThread object has been freed and every worker has left its routine. On
  // the GUI thread it runs our queue meanwhile (end events and synchronised steps need it); an
  // exception raised by a queued item propagates.
  static void WaitForAllFreed();

 protected:
  virtual void Execute() = 0;
  // Delivers OnTerminate on the GUI thread (through Synchronize).
  virtual void DoTerminate();
  void Synchronize(const std::function<void()>& method) { Synchronize(this, method); }
  // Lowers the calling thread (call it from Execute) to the lowest scheduling priority, so that it
  // never keeps the GUI thread from a core. Best effort: a refusal leaves the priority as it was.
  // Pool helpers working for this thread take the priority over (TCorePool).
  static void SetLowestPriority() noexcept;

 private:
  static void ThreadProc(TThread* self);

  std::mutex FMutex;  // orders Resume's store of FThread before the worker's first step
  std::thread FThread;
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFreeOnTerminate{false};
  std::exception_ptr FFatalException;
};
