// Built as the scan's vector files are and wrong on purpose: its kernel hands out the address of a
// template every file may use, so the object keeps its own copy of that instance, which
// vector-file-symbols must name.
#include <algorithm>

namespace RgnScanLeaky {

using TLarger = const int& (*)(const int&, const int&);

TLarger Kernel() { return &std::max<int>; }

}  // namespace RgnScanLeaky
