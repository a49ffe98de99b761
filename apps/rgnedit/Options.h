// Command-line options of rgnedit: parsed into settings or a one-line usage problem, without side
// effects, so every notation and range can be checked in-process.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rtl/Graphics.h"

enum class TOutputFormat { String, Rects, RgnData, Svg, Png, Dfm };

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
  bool Json = false;  // the summary as one JSON object per input

  bool Help = false;
  bool Version = false;
  std::string OutputPath;  // empty or "-": standard output
  std::string OutDir;      // one output per input, named after it
  unsigned Threads = 0;    // threads of the process in all; 0: one per core it may use
  unsigned Jobs = 0;       // inputs at work at once; 0: one per core, no more than Threads
  std::string InputPath;   // the first input; "-" is standard input
  std::vector<std::string> Inputs;
  std::string IntoForm;  // --into: the form file whose component gets the region
  std::string FromForm;  // --from: the form file whose component's region is decoded
  std::string Component;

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
// The file name extension of a format's output under --out-dir: the format's name, rgn for string.
std::string_view FormatExtension(TOutputFormat format);
// The file --out-dir writes for input: DIR/NAME.EXT, NAME the input's name without its extension
// ("stdin" for "-").
std::string OutDirPath(const TRgnEditOptions& options, const std::string& input);

extern const char* const kUsageText;
