/*
 * Resolves colour values to RGB and converts them to and from text. Two constant tables carry the
 * data: one holds RGB values by system colour index, the other pairs values with names and is
 * searched from the top, so its order decides which name a shared value gets. Parsing tries the
 * numeric forms first and falls back to the names; display does the reverse, name first and
 * hexadecimal bits otherwise. Nothing here keeps mutable state, so calls may come in any order.
 */
#include "rtl/Graphics.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <ostream>

#include "rtl/SysUtils.h"

namespace {

// The classic desktop scheme, fixed: there is no theme to follow here, and results must not depend
// on the machine they are computed on.
constexpr std::array<TColor, 31> kSystemColors = {
    RGB(212, 208, 200),  // clScrollBar
    RGB(58, 110, 165),   // clBackground
    RGB(10, 36, 106),    // clActiveCaption
    RGB(128, 128, 128),  // clInactiveCaption
    RGB(212, 208, 200),  // clMenu
    RGB(255, 255, 255),  // clWindow
    RGB(0, 0, 0),        // clWindowFrame
    RGB(0, 0, 0),        // clMenuText
    RGB(0, 0, 0),        // clWindowText
    RGB(255, 255, 255),  // clCaptionText
    RGB(212, 208, 200),  // clActiveBorder
    RGB(212, 208, 200),  // clInactiveBorder
    RGB(128, 128, 128),  // clAppWorkSpace
    RGB(10, 36, 106),    // clHighlight
    RGB(255, 255, 255),  // clHighlightText
    RGB(212, 208, 200),  // clBtnFace
    RGB(128, 128, 128),  // clBtnShadow
    RGB(128, 128, 128),  // clGrayText
    RGB(0, 0, 0),        // clBtnText
    RGB(212, 208, 200),  // clInactiveCaptionText
    RGB(255, 255, 255),  // clBtnHighlight
    RGB(64, 64, 64),     // cl3DDkShadow
    RGB(212, 208, 200),  // cl3DLight
    RGB(0, 0, 0),        // clInfoText
    RGB(255, 255, 225),  // clInfoBk
    RGB(0, 0, 0),        // (unused index 25)
    RGB(0, 0, 128),      // clHotLight
    RGB(166, 202, 240),  // clGradientActiveCaption
    RGB(192, 192, 192),  // clGradientInactiveCaption
    RGB(49, 106, 197),   // clMenuHighlight
    RGB(212, 208, 200),  // clMenuBar
};

struct TColorName {
  TColor Value;
  const char* Name;
};

// System indices 26 to 30 have an RGB value above but no entry here, so ColorDisplayName shows
// index 26 as 0x8000001A.
constexpr TColorName kColorNames[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clScrollBar, "clScrollBar"},
    {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
    // Aliases accepted on input only (the first name of a value is the one written); they stay last.
    {clLtGray, "clLtGray"},
    {clDkGray, "clDkGray"},
};

}  // namespace

// Non-negative values, clNone and clDefault included, come back as they are. For a negative value
// only the low byte selects the entry and bits 8 to 30 are ignored: 0x8000000F gives index 15,
// RGB(212, 208, 200). An index past the table, such as 255 from -1, gives black.
TColor ColorToRGB(TColor color) noexcept {
  if (color >= 0) return color;
  const unsigned index = static_cast<unsigned>(color) & 0xFFu;
  return index < kSystemColors.size() ? kSystemColors[index] : clBlack;
}

std::optional<TColor> IdentToColor(std::string_view name) noexcept {
  for (const auto& entry : kColorNames)
    if (name == entry.Name) return entry.Value;
  return std::nullopt;
}

// The first match wins: 0xC0C0C0 gives clSilver, so a colour read as clLtGray is written back
// under the other name.
std::optional<std::string> ColorToIdent(TColor color) {
  for (const auto& entry : kColorNames)
    if (entry.Value == color) return std::string(entry.Name);
  return std::nullopt;
}

void GetColorValues(const std::function<void(const std::string& name)>& proc) {
  // An entry is reported only if looking up its value leads back to its own name; clDkGray leads
  // to clGray and is skipped.
  for (const auto& entry : kColorNames)
    if (ColorToIdent(entry.Value) == entry.Name) proc(entry.Name);
}

namespace {

// The whole text as an unsigned number of the base: from_chars takes no sign, prefix or blank for
// an unsigned type, so anything but digits of the base leaves text unread.
std::optional<std::uint64_t> Unsigned(std::string_view text, int base) noexcept {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // A number too large for 64 bits sets ec, so it is refused here and never wraps.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<TColor> ParseColor(std::string_view text, bool ignoreCase) noexcept {
  if (text.size() == 7 && text[0] == '#') {
    const auto rgb = Unsigned(text.substr(1), 16);
    if (!rgb) return std::nullopt;
    // The text has red first but a TColor has red in the low byte. RGB masks each shifted value to
    // 8 bits, so #FF8000 passes 0xFF, 0xFF80 and 0xFF8000 and yields 0x000080FF.
    return RGB(int(*rgb >> 16), int(*rgb >> 8), int(*rgb));
  }
  // A bare "0x" or "$" leaves hex empty and is refused further down, as a bad decimal or an
  // unknown name.
  std::string_view hex;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    hex = text.substr(2);
  else if (text.size() > 1 && text[0] == '$')
    hex = text.substr(1);
  if (!hex.empty()) {
    const auto bits = Unsigned(hex, 16);
    if (!bits || *bits > 0xFFFFFFFFu) return std::nullopt;
    // Going through 32 unsigned bits keeps the pattern, so 0x8000000F becomes the negative value
    // of clBtnFace.
    return static_cast<TColor>(static_cast<std::uint32_t>(*bits));
  }
  if (!text.empty() && (text[0] == '-' || text[0] == '+' || (text[0] >= '0' && text[0] <= '9'))) {
    const bool negative = text[0] == '-';
    // The sign is removed here because Unsigned accepts none; a second one, as in "+-5", therefore
    // fails.
    const auto magnitude = Unsigned(text[0] == '-' || text[0] == '+' ? text.substr(1) : text, 10);
    // The negative range reaches one further, to -2147483648. That magnitude does not fit in a
    // signed 32-bit value, hence the negation in 64 bits below.
    if (!magnitude || *magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu)) return std::nullopt;
    return static_cast<TColor>(negative ? -static_cast<std::int64_t>(*magnitude)
                                        : static_cast<std::int64_t>(*magnitude));
  }
  if (!ignoreCase) return IdentToColor(text);
  for (const auto& entry : kColorNames)
    if (SameText(text, entry.Name)) return entry.Value;
  return std::nullopt;
}

std::string ColorDisplayName(TColor color) {
  if (auto name = ColorToIdent(color)) return *name;
  char buffer[16];
  // The unsigned cast prints a negative colour as its bits; ten characters and the terminator fit
  // in the buffer.
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(color));
  return buffer;
}

void PrintTo(const TRect& rect, std::ostream* os) {
  *os << '(' << rect.Left << ',' << rect.Top << ")-(" << rect.Right << ',' << rect.Bottom << ')';
}

void PrintTo(const TPoint& point, std::ostream* os) { *os << '(' << point.X << ',' << point.Y << ')'; }
