// The choice of the fast scan's kernels: the only place that asks the processor what it has. One
// table per set of vector widths; the scans read the one in use once per scan, and UseScanVectors
// swaps it whole, so a scan running meanwhile keeps the kernels it started with.
#include <atomic>

#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "orbiRGNeditorPRO/RgnScanInternal.h"
#include "orbiRGNeditorPRO/RgnScanKernels.h"

using namespace RgnScanInternal;

#if defined(__SSE2__)

namespace {

// ---- the tables
constexpr TScanKernels kSse2{TScanVectors::Sse2, RgnScanSse2::ScanPointwise, RgnScanSse2::ScanNarrow,
                             RgnScanSse2::ScanWide, nullptr};
constexpr TScanKernels kAvx2{TScanVectors::Avx2, RgnScanSse2::ScanPointwise, RgnScanSse2::ScanNarrowAvx2,
                             RgnScanSse2::ScanWideAvx2, nullptr};
#ifdef RGN_SCAN_AVX512
constexpr TScanKernels kAvx512{TScanVectors::Avx512, RgnScanSse2::ScanPointwise, RgnScanSse2::ScanNarrowAvx2,
                               RgnScanSse2::ScanWideAvx2, RgnScanAvx512::ScanStrips};
#endif

// ---- the processor
bool CpuAvx2() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

// The AVX-512 table keeps the AVX2 loops for the sizes its band does not take.
bool CpuAvx512() noexcept {
  __builtin_cpu_init();
  return CpuAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl");
}

const TScanKernels* Widest(TScanVectors widest) noexcept {
#ifdef RGN_SCAN_AVX512
  if (widest >= TScanVectors::Avx512 && CpuAvx512()) return &kAvx512;
#endif
  if (widest >= TScanVectors::Avx2 && CpuAvx2()) return &kAvx2;
  return &kSse2;
}

std::atomic<const TScanKernels*> gKernels{Widest(TScanVectors::Avx512)};

}  // namespace

TScanVectors UseScanVectors(TScanVectors widest) noexcept {
  const TScanKernels* kernels = Widest(widest);
  gKernels.store(kernels, std::memory_order_release);
  return kernels->Vectors;
}

namespace RgnScanInternal {

TFastScan ChooseFastScan(const TFastParams& s) noexcept {
  if (!s.AccOk || s.N > kPackedMaxSmooth) return {GenericScanner(s), true};
  const TScanKernels& k = *gKernels.load(std::memory_order_acquire);
  if (s.N == 0) return {k.Pointwise, true};
  if (k.Strips && s.N <= kStripsMaxSmooth) return {k.Strips, false};
  return {s.N <= kNarrowMaxSmooth ? k.Narrow : k.Wide, PackedInOneBand(s)};
}

}  // namespace RgnScanInternal

#else

TScanVectors UseScanVectors(TScanVectors) noexcept { return TScanVectors::Sse2; }

namespace RgnScanInternal {

TFastScan ChooseFastScan(const TFastParams& s) noexcept { return {GenericScanner(s), true}; }

}  // namespace RgnScanInternal

#endif  // __SSE2__
