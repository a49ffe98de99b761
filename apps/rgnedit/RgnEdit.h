// rgnedit: picture in, region out. The run is an in-process entry so tests drive it exactly as the
// binary does; the renderers are the pieces each output format is made of.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "Options.h"
#include "rtl/Bitmap.h"
#include "rtl/Region.h"

// Runs rgnedit with args (without the program name). stdoutIsTerminal: out is a terminal, which
// refuses binary formats. in: standard input, read for the input "-" (nullptr: there is none).
// stderrIsTerminal: err shows a progress line while several inputs are worked on. Returns the exit
// status (0 ok, 1 an input or form unreadable or an output unwritable, 2 usage), with several
// inputs the worst of them.
int RunRgnEdit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               bool stdoutIsTerminal = false, std::istream* in = nullptr, bool stderrIsTerminal = false);

// "nCount N bound L T R B\n" then "L T R B\n" per rectangle, in region data order.
std::string RegionToRectsText(const TRegion& region);
// One <rect> per rectangle in a width x height viewBox, crisp edges.
std::string RegionToSvg(const TRegion& region, int width, int height);
// What the dialog shows: the picture, XOR'ed with an overlay that is black outside the region and
// white on the diagonal cross-hatch inside it.
TBitmap RenderPreview(const TBitmap& picture, const TRegion& region);
// 8-bit RGB PNG of picture. Throws EInvalidGraphic when it cannot be encoded (an empty picture).
std::vector<std::uint8_t> EncodePng(const TBitmap& picture);
