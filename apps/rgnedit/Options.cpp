#include "Options.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <tuple>

namespace {

// Whole text as a number in base, nothing before or after it.
template <typename T>
std::optional<T> ParseWhole(std::string_view text, int base = 10) {
  if (text.empty()) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool AllDigits(std::string_view text, bool hex) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool hexLetter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(hex && hexLetter)) return false;
  }
  return true;
}

std::optional<TOutputFormat> ParseFormat(std::string_view text) {
  for (auto f :
       {TOutputFormat::String, TOutputFormat::Rects, TOutputFormat::RgnData, TOutputFormat::Svg, TOutputFormat::Png})
    if (text == FormatName(f)) return f;
  return std::nullopt;
}

// An integer option within [low, high]; the problem says which of malformed or out of range it is.
std::variant<int, std::string> ParseRanged(std::string_view option, std::string_view text, int low, int high) {
  const std::string range = " (" + std::to_string(low) + ".." + std::to_string(high) + ")";
  // Digits with an optional minus: anything else is malformed, a long digit string merely too large.
  const std::string_view digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
  if (!AllDigits(digits, false))
    return std::string(option) + " needs a whole number" + range + ", not '" + std::string(text) + "'";
  const auto value = ParseWhole<std::int64_t>(text);
  if (!value || *value < low || *value > high)
    return std::string(option) + " " + std::string(text) + " is out of range" + range;
  return static_cast<int>(*value);
}

std::optional<std::pair<int, int>> ParseView(std::string_view text) {
  const auto cross = text.find_first_of("xX");
  if (cross == std::string_view::npos) return std::nullopt;
  const std::string_view w = text.substr(0, cross), h = text.substr(cross + 1);
  if (!AllDigits(w, false) || !AllDigits(h, false)) return std::nullopt;
  const auto width = ParseWhole<int>(w), height = ParseWhole<int>(h);
  if (!width || !height) return std::nullopt;
  return std::pair{*width, *height};
}

}  // namespace

const char* const kUsageText =
    "usage: rgnedit [options] PICTURE\n"
    "       rgnedit --decode [options] REGIONFILE\n"
    "Prints the region that the region editor's Ok stores for PICTURE (a .bmp file).\n"
    "\n"
    "Selection:\n"
    "  --background         select at the background: pixels beyond the back colour (default)\n"
    "  --foreground         select at the foreground: pixels within the fore colour\n"
    "  --back-color C       back colour (default clPurple)\n"
    "  --fore-color C       fore colour (default 0x48BFFF)\n"
    "                       C: decimal as stored (8388736; negative = system colour),\n"
    "                       0x00BBGGRR (0x800080), #RRGGBB (#800080) or a name (clPurple)\n"
    "  --accuracy N         colour tolerance, 0..255 (default 0)\n"
    "  --smooth N           smoothing size, 0..100 (default 0)\n"
    "  --view WxH           size of the picture view; an empty background result becomes\n"
    "                       this rectangle (default 320x378)\n"
    "\n"
    "Output:\n"
    "  --format F           string  the region string as the property stores it (default)\n"
    "                       rects   'nCount N bound L T R B', then one 'L T R B' per rectangle\n"
    "                       rgndata the raw region data bytes\n"
    "                       svg     the region as a vector drawing\n"
    "                       png     the picture with the editor's cross-hatch overlay\n"
    "  --decode             the input holds a region string; print it as rects (default),\n"
    "                       rgndata or svg\n"
    "  --summary            print one line about the result instead\n"
    "  -o FILE              write to FILE (replaced only when the run succeeds)\n"
    "\n"
    "Other:\n"
    "  --threads N          scan threads, 1..1024 (default: one per core)\n"
    "  --help               this text\n"
    "  --version            the version\n"
    "\n"
    "Exit status: 0 success, 1 the input cannot be read or decoded, 2 usage error.\n";

std::string_view FormatName(TOutputFormat format) {
  switch (format) {
    case TOutputFormat::String: return "string";
    case TOutputFormat::Rects: return "rects";
    case TOutputFormat::RgnData: return "rgndata";
    case TOutputFormat::Svg: return "svg";
    case TOutputFormat::Png: return "png";
  }
  return "?";
}

TParseResult ParseOptions(std::span<const std::string> args) {
  TRgnEditOptions options;
  bool havePicture = false;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      if (havePicture) return TUsageError{"more than one input file ('" + options.InputPath + "' and '" + arg + "')"};
      options.InputPath = arg;
      havePicture = true;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // --name=value and --name value are the same.
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    auto flag = [&](bool& target, bool value) -> std::optional<TUsageError> {
      if (inlineValue) return TUsageError{name + " takes no value"};
      target = value;
      return std::nullopt;
    };
    std::optional<TUsageError> problem;
    std::string value;
    auto takeValue = [&]() -> bool {
      if (inlineValue) {
        value = *inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) {
        problem = TUsageError{name + " needs a value"};
        return false;
      }
      value = args[++i];
      return true;
    };

    if (name == "--help" || name == "-h") {
      if (auto p = flag(options.Help, true)) return *p;
      return options;
    }
    if (name == "--version") {
      if (auto p = flag(options.Version, true)) return *p;
      return options;
    }
    if (name == "--background") {
      problem = flag(options.BackMode, true);
    } else if (name == "--foreground") {
      problem = flag(options.BackMode, false);
    } else if (name == "--decode") {
      problem = flag(options.Decode, true);
    } else if (name == "--summary") {
      problem = flag(options.Summary, true);
    } else if (name == "--back-color" || name == "--fore-color") {
      if (takeValue()) {
        const auto color = ParseColor(value);
        if (!color)
          problem = TUsageError{name + " '" + value +
                                "' is not a colour (decimal, 0x00BBGGRR, #RRGGBB or a name such as clPurple)"};
        else
          (name == "--back-color" ? options.BackColor : options.ForeColor) = *color;
      }
    } else if (name == "--accuracy" || name == "--smooth" || name == "--threads") {
      if (takeValue()) {
        const int high = name == "--accuracy" ? 255 : name == "--smooth" ? 100 : 1024;
        const int low = name == "--threads" ? 1 : 0;
        auto parsed = ParseRanged(name, value, low, high);
        if (auto* text = std::get_if<std::string>(&parsed))
          problem = TUsageError{*text};
        else if (name == "--accuracy")
          options.Accuracy = std::get<int>(parsed);
        else if (name == "--smooth")
          options.Smooth = std::get<int>(parsed);
        else
          options.Threads = static_cast<unsigned>(std::get<int>(parsed));
      }
    } else if (name == "--view") {
      if (takeValue()) {
        const auto view = ParseView(value);
        if (!view)
          problem = TUsageError{"--view needs WIDTHxHEIGHT in pixels, such as 320x378, not '" + value + "'"};
        else
          std::tie(options.ViewWidth, options.ViewHeight) = *view;
      }
    } else if (name == "--format") {
      if (takeValue()) {
        const auto format = ParseFormat(value);
        if (!format)
          problem = TUsageError{"unknown format '" + value + "' (string, rects, rgndata, svg or png)"};
        else
          options.Format = *format;
      }
    } else if (name == "-o" || name == "--output") {
      if (takeValue()) {
        if (value.empty())
          problem = TUsageError{name + " needs a file name"};
        else
          options.OutputPath = value;
      }
    } else {
      problem = TUsageError{"unknown option '" + arg + "'"};
    }
    if (problem) return *problem;
  }

  if (!havePicture) return TUsageError{options.Decode ? "no region file given" : "no picture given"};
  if (options.Decode && options.Format &&
      (*options.Format == TOutputFormat::String || *options.Format == TOutputFormat::Png))
    return TUsageError{"--decode prints rects, rgndata or svg, not " + std::string(FormatName(*options.Format))};
  return options;
}
