// The message queue of the GUI thread: our own FIFO, joined to Qt's event loop by the class library
// (Application sets the wake-up hook). Messages are addressed by window handle; a handle whose
// target has been freed is unregistered, so a message still queued for it is dropped, never delivered.
#pragma once

#include <cstdint>
#include <functional>

using HWND = std::uint64_t;  // 0: no window
using WPARAM = std::intptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

struct TMessage {
  unsigned Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// Component messages start here (CM_BASE); the user range of Qt's events is reserved for them.
inline constexpr unsigned CM_BASE = 0xB000;
inline constexpr unsigned WM_USER = 0x0400;

// Anything that owns a window handle and handles messages: forms and controls.
class TMessageTarget {
 public:
  TMessageTarget();           // registers a fresh handle
  virtual ~TMessageTarget();  // unregisters it: queued messages for it are discarded
  TMessageTarget(const TMessageTarget&) = delete;
  TMessageTarget& operator=(const TMessageTarget&) = delete;

  HWND Handle() const noexcept { return FHandle; }
  // Routes a message to its handler; the default passes it to DefaultHandler.
  virtual void Dispatch(TMessage& message);
  virtual void DefaultHandler(TMessage& message);

 private:
  HWND FHandle;
};

// The GUI thread is the thread that called SetMainThread (Application does, at start-up).
void SetMainThread() noexcept;
bool IsMainThread() noexcept;

// Thread-safe, FIFO. Returns false when no live target has that handle.
bool PostMessage(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam);
// Synchronous delivery on the GUI thread; returns the handler's Result (0 for a dead handle).
LRESULT SendMessage(HWND window, unsigned msg, WPARAM wParam, LPARAM lParam);

namespace MessageQueue {
// Called from any thread after an item is queued, so the GUI loop wakes up and drains the queue.
void SetWakeUp(std::function<void()> wakeUp);
// Queues a function to run on the GUI thread (synchronise requests, deferred frees). Thread-safe.
void Queue(std::function<void()> item);
// Runs queued items and messages that are pending now, one at a time, each one taken from the
// front; returns true when it ran at least one. Never waits. GUI thread only.
bool Drain();
bool Empty();
}  // namespace MessageQueue

// Milliseconds as an unsigned 32-bit count (wraps after about 49.7 days); the clock is replaceable.
std::uint32_t GetTickCount() noexcept;
// nullptr restores the steady clock.
void SetTickCountSource(std::function<std::uint32_t()> source);
// False while a replaced source runs the clock: its milliseconds need not pass in real time.
bool TickCountIsReal() noexcept;
