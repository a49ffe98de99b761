// Allocation fault injection, for tests: a process-wide hook asked at a few named places where
// regions are allocated, which makes that allocation fail with std::bad_alloc when it answers true.
// Unset, each place costs one relaxed atomic load.
//
// The places ("sites"):
//   "region growth"    a region's rectangle storage grows (the scan's region builder, unions)
//   "region creation"  CreateRectRgn makes a new region
//   "hand-over"        a calculation creates the region it gives its dialog
#pragma once

#include <atomic>
#include <functional>

// Called on whichever thread reaches a site, possibly several at once: it must be thread-safe.
using TAllocationFaultHook = std::function<bool(const char* site)>;

// nullptr removes the hook. Safe to call while other threads pass the sites.
void SetAllocationFaultHook(TAllocationFaultHook hook);

namespace FaultHookDetail {
extern std::atomic<bool> Armed;
void Consult(const char* site);
}  // namespace FaultHookDetail

// Throws std::bad_alloc when the hook answers true for site.
inline void CheckAllocationFault(const char* site) {
  if (FaultHookDetail::Armed.load(std::memory_order_relaxed)) FaultHookDetail::Consult(site);
}
