/*
 * Translates cursor and character-set numbers into their identifiers and back by linear search of
 * two constant tables. The four public functions share the two templates, so one added row makes a
 * constant known in both directions. A number or name without a row gives nullopt, and the caller
 * decides what that means.
 */
#include "vcl40/VclTypes.h"

#include <array>
#include <utility>

namespace {

// SameText makes the comparison, so names match without regard to case. The first matching row
// wins.
template <std::size_t N>
std::optional<int> Lookup(const std::array<std::pair<int, const char*>, N>& table, std::string_view name) noexcept {
  for (const auto& [value, ident] : table)
    if (SameText(ident, name)) return value;
  return std::nullopt;
}

// Cursor -5 gives nullopt, for example: the rows go from crIBeam (-4) to crSizeNESW (-6).
template <std::size_t N>
std::optional<std::string> Name(const std::array<std::pair<int, const char*>, N>& table, int value) {
  for (const auto& [v, ident] : table)
    if (v == value) return std::string(ident);
  return std::nullopt;
}

// Keep the 22 equal to the number of rows. A larger size would still compile, but the surplus
// entries would be {0, nullptr}, and Lookup would hand that null name to SameText.
constexpr std::array<std::pair<int, const char*>, 22> kCursors = {{
    {crDefault, "crDefault"},     {crNone, "crNone"},           {crArrow, "crArrow"},
    {crCross, "crCross"},         {crIBeam, "crIBeam"},         {crSizeNESW, "crSizeNESW"},
    {crSizeNS, "crSizeNS"},       {crSizeNWSE, "crSizeNWSE"},   {crSizeWE, "crSizeWE"},
    {crUpArrow, "crUpArrow"},     {crHourGlass, "crHourGlass"}, {crDrag, "crDrag"},
    {crNoDrop, "crNoDrop"},       {crHSplit, "crHSplit"},       {crVSplit, "crVSplit"},
    {crMultiDrag, "crMultiDrag"}, {crSQLWait, "crSQLWait"},     {crNo, "crNo"},
    {crAppStart, "crAppStart"},   {crHelp, "crHelp"},           {crHandPoint, "crHandPoint"},
    {crSizeAll, "crSizeAll"},
}};

constexpr std::array<std::pair<int, const char*>, 17> kCharsets = {{
    {ANSI_CHARSET, "ANSI_CHARSET"},
    {DEFAULT_CHARSET, "DEFAULT_CHARSET"},
    {SYMBOL_CHARSET, "SYMBOL_CHARSET"},
    {MAC_CHARSET, "MAC_CHARSET"},
    {SHIFTJIS_CHARSET, "SHIFTJIS_CHARSET"},
    {HANGEUL_CHARSET, "HANGEUL_CHARSET"},
    {GB2312_CHARSET, "GB2312_CHARSET"},
    {CHINESEBIG5_CHARSET, "CHINESEBIG5_CHARSET"},
    {GREEK_CHARSET, "GREEK_CHARSET"},
    {TURKISH_CHARSET, "TURKISH_CHARSET"},
    {HEBREW_CHARSET, "HEBREW_CHARSET"},
    {ARABIC_CHARSET, "ARABIC_CHARSET"},
    {BALTIC_CHARSET, "BALTIC_CHARSET"},
    {RUSSIAN_CHARSET, "RUSSIAN_CHARSET"},
    {THAI_CHARSET, "THAI_CHARSET"},
    {EASTEUROPE_CHARSET, "EASTEUROPE_CHARSET"},
    {OEM_CHARSET, "OEM_CHARSET"},
}};

}  // namespace

std::optional<TCursor> IdentToCursor(std::string_view name) noexcept { return Lookup(kCursors, name); }
std::optional<std::string> CursorToIdent(TCursor cursor) { return Name(kCursors, cursor); }
std::optional<TFontCharset> IdentToCharset(std::string_view name) noexcept { return Lookup(kCharsets, name); }
std::optional<std::string> CharsetToIdent(TFontCharset charset) { return Name(kCharsets, charset); }
