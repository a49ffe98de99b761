#include "rtl/FaultHook.h"

#include <memory>
#include <mutex>
#include <new>

namespace {

struct TFaultHookSlot {
  std::mutex Mutex;
  std::shared_ptr<const TAllocationFaultHook> Hook;
};

TFaultHookSlot& FaultHookSlot() {
  static TFaultHookSlot slot;
  return slot;
}

}  // namespace

namespace FaultHookDetail {

std::atomic<bool> Armed{false};

void Consult(const char* site) {
  std::shared_ptr<const TAllocationFaultHook> hook;
  {
    TFaultHookSlot& slot = FaultHookSlot();
    std::lock_guard lock(slot.Mutex);
    hook = slot.Hook;
  }
  // Called outside the lock, so the hook may itself reach a site or replace the hook.
  if (hook && (*hook)(site)) throw std::bad_alloc();
}

}  // namespace FaultHookDetail

void SetAllocationFaultHook(TAllocationFaultHook hook) {
  auto shared = hook ? std::make_shared<const TAllocationFaultHook>(std::move(hook)) : nullptr;
  TFaultHookSlot& slot = FaultHookSlot();
  std::lock_guard lock(slot.Mutex);
  slot.Hook = std::move(shared);
  FaultHookDetail::Armed.store(slot.Hook != nullptr, std::memory_order_relaxed);
}
