/*
 * Replaces the global operator new and delete to measure how much heap a stretch of code needs at
 * its highest point. Each allocation adds its block's size to a running total and may raise the
 * peak, and each release takes the size off again. Call Reset before the code to be measured and
 * Peak after it. The counters are atomic because threads may allocate at the same time.
 */
#include "AllocationCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> Current{0}, PeakBytes{0}, Baseline{0};

void* Counted(void* p) {
  if (!p) throw std::bad_alloc();
  // fetch_add returns the total before the addition, so the size is added once more. The usable
  // size may exceed the request, but release subtracts the same measure.
  const std::size_t now = Current.fetch_add(::malloc_usable_size(p)) + ::malloc_usable_size(p);
  std::size_t peak = PeakBytes.load();
  // A failed exchange reloads peak, so the loop ends once another thread has stored a higher one.
  while (now > peak && !PeakBytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void Uncounted(void* p) noexcept {
  if (!p) return;
  // The size has to be read before the block is freed.
  Current.fetch_sub(::malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void AllocationCounter::Reset() {
  // Blocks already live become the zero point, so Peak starts again from 0.
  Baseline.store(Current.load());
  PeakBytes.store(Baseline.load());
}
std::size_t AllocationCounter::Peak() noexcept { return PeakBytes.load() - Baseline.load(); }

// malloc(0) may return null, which Counted would take for exhausted memory.
void* operator new(std::size_t n) { return Counted(std::malloc(n ? n : 1)); }
void* operator new[](std::size_t n) { return Counted(std::malloc(n ? n : 1)); }
void* operator new(std::size_t n, std::align_val_t a) {
  // Rounds the size up to a multiple of the alignment, as aligned_alloc asks: 100 bytes at 64
  // become 163 / 64 * 64 = 128.
  return Counted(std::aligned_alloc(std::size_t(a), (n + std::size_t(a) - 1) / std::size_t(a) * std::size_t(a)));
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { Uncounted(p); }
// Memory from aligned_alloc is released with free as well, so the aligned forms need no path of
// their own.
void operator delete(void* p, std::align_val_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Uncounted(p); }
