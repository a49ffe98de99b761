// Counts the bytes the process holds through operator new, and their peak since Reset: a test
// asserts memory stays bounded by what a reader allocates, not by wall time or the machine's state.
#pragma once

#include <cstddef>

namespace AllocationCounter {
void Reset();                 // from now on
std::size_t Peak() noexcept;  // the most bytes held beyond those held at the last Reset
}  // namespace AllocationCounter
