// Command-line options of rgnedit: parsed into settings or a one-line usage problem, without side
// effects, so every notation and range can be checked in-process.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "rtl/Graphics.h"

enum class TOutputFormat { String, Rects, RgnData, Svg, Png };

struct TRgnEditOptions {
  bool BackMode = true;
  TColor BackColor = clPurple;
  TColor ForeColor = 0x48BFFF;
  int Accuracy = 0;
  int Smooth = 0;
  // The picture view of the dialog at its designed size; an empty background scan becomes it.
  int ViewWidth = 320;
  int ViewHeight = 378;
  // Unset: string for a picture, rects for --decode.
  std::optional<TOutputFormat> Format;
  bool Decode = false;
  bool Summary = false;
  bool Help = false;
  bool Version = false;
  std::string OutputPath;  // empty: standard output
  unsigned Threads = 0;    // 0: one per core
  std::string InputPath;

  TOutputFormat EffectiveFormat() const {
    return Format.value_or(Decode ? TOutputFormat::Rects : TOutputFormat::String);
  }
};

struct TUsageError {
  std::string Problem;  // one line, no trailing hint
};

using TParseResult = std::variant<TRgnEditOptions, TUsageError>;

// args excludes the program name. --help and --version end the parse where they stand.
TParseResult ParseOptions(std::span<const std::string> args);

// Colours are read by ParseColor and shown by ColorDisplayName (rtl/Graphics.h).

std::string_view FormatName(TOutputFormat format);

extern const char* const kUsageText;
