// Colours as the class library stores them: a signed 32-bit value, red in the low byte; negative
// values name system colours, which resolve through a fixed table (there is no desktop theme here).
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

using TColor = std::int32_t;

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
  // "(left,top)-(right,bottom)", for GoogleTest's messages (found by argument-dependent lookup).
  friend void PrintTo(const TRect& rect, std::ostream* os);
};

struct TPoint {
  int X = 0, Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
  // "(x,y)", for GoogleTest's messages.
  friend void PrintTo(const TPoint& point, std::ostream* os);
};

inline constexpr TRect Rect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }

// Plain colours.
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clLtGray = 0xC0C0C0;
inline constexpr TColor clDkGray = 0x808080;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// System colours: 0x80000000 or'ed with the index of the platform's colour table.
inline constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
inline constexpr TColor clScrollBar = clSystemColor | 0;
inline constexpr TColor clBackground = clSystemColor | 1;
inline constexpr TColor clActiveCaption = clSystemColor | 2;
inline constexpr TColor clInactiveCaption = clSystemColor | 3;
inline constexpr TColor clMenu = clSystemColor | 4;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowFrame = clSystemColor | 6;
inline constexpr TColor clMenuText = clSystemColor | 7;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clCaptionText = clSystemColor | 9;
inline constexpr TColor clActiveBorder = clSystemColor | 10;
inline constexpr TColor clInactiveBorder = clSystemColor | 11;
inline constexpr TColor clAppWorkSpace = clSystemColor | 12;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInactiveCaptionText = clSystemColor | 19;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;
inline constexpr TColor cl3DLight = clSystemColor | 22;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;

// Resolves a system colour to its fixed RGB value; any other value is returned unchanged.
TColor ColorToRGB(TColor color) noexcept;

inline constexpr int GetRValue(TColor c) noexcept { return c & 0xFF; }
inline constexpr int GetGValue(TColor c) noexcept { return (c >> 8) & 0xFF; }
inline constexpr int GetBValue(TColor c) noexcept { return (c >> 16) & 0xFF; }
// The Windows RGB macro: each channel taken modulo 256, bits 24-31 zero.
inline constexpr TColor RGB(int r, int g, int b) noexcept {
  return static_cast<TColor>((static_cast<unsigned>(r) & 0xFF) | ((static_cast<unsigned>(g) & 0xFF) << 8) |
                             ((static_cast<unsigned>(b) & 0xFF) << 16));
}

// Colour names as the form reader writes and reads them ("clPurple"); exact spelling. A value with
// several names (clSilver, clLtGray) is written by its first.
std::optional<TColor> IdentToColor(std::string_view name) noexcept;
std::optional<std::string> ColorToIdent(TColor color);
// Each value's own name once, in table order (the aliases accepted on input are left out).
void GetColorValues(const std::function<void(const std::string& name)>& proc);

// Colour text as people type it: a name ("clPurple"; in any letter case when ignoreCase), decimal
// as stored (negative: a system colour), the stored bits in hexadecimal (0x00BBGGRR or $00BBGGRR,
// 0x8000000F a system colour), or #RRGGBB. Anything else gives nullopt.
std::optional<TColor> ParseColor(std::string_view text, bool ignoreCase = false) noexcept;
// The colour's name, else its stored bits as 0x%08X: text that ParseColor reads back.
std::string ColorDisplayName(TColor color);
