/*
 * Turns the argument list into a TRgnEditOptions, or into the first usage problem found.
 * ParseOptions walks the arguments once, from left to right, and hands each value to a small
 * parser that checks its notation and range. What one option means for another is left to
 * Validate, which runs after the last argument, fills in the settings that others imply and
 * refuses combinations that make no sense. FormatName is the one source of the format spellings:
 * ParseFormat compares against it and FormatExtension builds on it, so OutDirPath follows it too.
 */
#include "Options.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <tuple>

namespace {

// Whole text as a number in base, nothing before or after it.
template <typename T>
std::optional<T> ParseWhole(std::string_view text, int base = 10) {
  // Refused up front, so from_chars gets at least one character to look at.
  if (text.empty()) return std::nullopt;
  T value{};
  // from_chars skips no blanks, takes no plus sign and stops at the first character that does not
  // fit. Comparing end with the end of the text is what catches a tail: "12x" parses as 12 with
  // end on the x, and is refused. A number too large for T comes back as an error in ec.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// No sign passes, so callers that allow a minus strip it first. Empty text is not a number, which
// makes a lone "-" or a missing half of WxH malformed.
bool AllDigits(std::string_view text, bool hex) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool hexLetter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(hex && hexLetter)) return false;
  }
  return true;
}

// Exact and case-sensitive: "PNG" is unknown. A new enumerator has to join this list as well as
// FormatName, or its name would be refused here.
std::optional<TOutputFormat> ParseFormat(std::string_view text) {
  for (auto f : {TOutputFormat::String, TOutputFormat::Rects, TOutputFormat::RgnData, TOutputFormat::Svg,
                 TOutputFormat::Png, TOutputFormat::Dfm})
    if (text == FormatName(f)) return f;
  return std::nullopt;
}

// An integer option within [low, high]; the problem says which of malformed or out of range it is.
std::variant<int, std::string> ParseRanged(std::string_view option, std::string_view text, int low, int high) {
  // Shared by both messages, for instance " (0..255)".
  const std::string range = " (" + std::to_string(low) + ".." + std::to_string(high) + ")";
  // Digits with an optional minus: anything else is malformed, a long digit string merely too large.
  const std::string_view digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
  // "-" alone leaves no digits and "+5" starts with none, so both end here as malformed rather
  // than out of range.
  if (!AllDigits(digits, false))
    return std::string(option) + " needs a whole number" + range + ", not '" + std::string(text) + "'";
  // Since the text is known to be digits with at most a minus, an empty result can only mean that
  // it overflows 64 bits. It therefore shares the message with numbers outside the limits: 300 for
  // --accuracy gives "--accuracy 300 is out of range (0..255)".
  const auto value = ParseWhole<std::int64_t>(text);
  if (!value || *value < low || *value > high)
    return std::string(option) + " " + std::string(text) + " is out of range" + range;
  // Cannot lose anything: the value lies between two ints.
  return static_cast<int>(*value);
}

// "320x378" splits at index 3 into "320" and "378". The split is at the first x of either case, so
// "1x2x3" leaves "2x3" as the height and is refused, as is "320x" with its empty height.
std::optional<std::pair<int, int>> ParseView(std::string_view text) {
  const auto cross = text.find_first_of("xX");
  if (cross == std::string_view::npos) return std::nullopt;
  const std::string_view w = text.substr(0, cross), h = text.substr(cross + 1);
  if (!AllDigits(w, false) || !AllDigits(h, false)) return std::nullopt;
  // The digits are already checked, so a failure here is a number beyond the int range.
  const auto width = ParseWhole<int>(w), height = ParseWhole<int>(h);
  if (!width || !height) return std::nullopt;
  return std::pair{*width, *height};
}

}  // namespace

// Options.h declares this extern; without that declaration in view, a const at namespace scope
// would be local to its source file. The defaults quoted here repeat the initialisers of
// TRgnEditOptions, and the option ranges repeat the limits in ParseOptions: change them together.
const char* const kUsageText =
    "usage: rgnedit [options] PICTURE...\n"
    "       rgnedit --decode [options] REGIONFILE...\n"
    "       rgnedit [options] --into FORM.dfm --component NAME PICTURE\n"
    "       rgnedit --from FORM.dfm --component NAME [options] [PICTURE]\n"
    "Prints the region that the region editor's Ok stores for PICTURE (a BMP, PNG or JPEG file).\n"
    "A file named - is standard input.\n"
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
    "                       dfm     the region string as a form file holds the property's value:\n"
    "                               quoted runs, #nnn escapes, + continuation lines\n"
    "                       rects   'nCount N bound L T R B', then one 'L T R B' per rectangle\n"
    "                       rgndata the raw region data bytes\n"
    "                       svg     the region as a vector drawing\n"
    "                       png     the picture with the editor's cross-hatch overlay\n"
    "  --decode             the input holds a region string: raw, or as dfm writes it (also\n"
    "                       pasted with 'StringButtonRegion =' before it); print it as rects\n"
    "                       (default), string, dfm, rgndata or svg, or as png over the PICTURE\n"
    "                       given with --from\n"
    "  --summary            print one line about each result instead\n"
    "  --json               with --summary: exactly one JSON object per input and line, also\n"
    "                       for a lone input: \"file\", then \"status\" \"ok\" with the figures\n"
    "                       (size, mode, colours, accuracy, smooth, rectangles, bounds, string\n"
    "                       length, time), or \"status\" \"error\" with the message in \"error\"\n"
    "                       (on standard output; a summary bound for -o FILE leaves the file as\n"
    "                       it was). Bytes of a file name that are not UTF-8 become U+FFFD\n"
    "  -o FILE              write to FILE (replaced only when the run succeeds; - is standard\n"
    "                       output; --output FILE is the same). No output is written over one\n"
    "                       of the run's inputs or over a read-only file, and none that rgnedit\n"
    "                       could not read back: a region string (string, dfm) of more than\n"
    "                       512 MiB is refused\n"
    "  --out-dir DIR        one output per input: DIR/NAME.rgn, NAME.png, NAME.svg ... after\n"
    "                       the format (NAME.rects, NAME.rgndata, NAME.dfm), NAME the input's\n"
    "                       name without its extension (stdin for -)\n"
    "\n"
    "Form files:\n"
    "  --into FORM.dfm      store the region string as the StringButtonRegion of the component\n"
    "                       --component names; nothing else of the file changes, and the\n"
    "                       property is added after the component's last property if absent.\n"
    "                       Runs on one form take turns (a lock from reading to writing, at\n"
    "                       most 60 s of waiting); a form of more than 64 MiB is refused\n"
    "  --from FORM.dfm      decode the StringButtonRegion stored for that component\n"
    "  --component NAME     the shaped button (class TQZorbiButtonPRO) in the form\n"
    "\n"
    "Several inputs:\n"
    "  need --out-dir DIR or --summary. They are worked on in parallel, one per job; one\n"
    "  that fails is named on standard error and the others go on. A progress line shows on\n"
    "  standard error when it is a terminal. Inputs start in order while the memory they may\n"
    "  take at most (their pixels where held whole, the region at its largest and its output)\n"
    "  fits half of the machine's memory; one larger than that runs alone.\n"
    "  --jobs N             inputs at work at once, 1..256 (default: one per core, no more\n"
    "                       than --threads); cores a job leaves idle help the others\n"
    "\n"
    "Other:\n"
    "  --threads N          threads the process runs in all, 1..1024, reading and decoding\n"
    "                       included (default: one per core)\n"
    "  --help               this text\n"
    "  --version            the version\n"
    "\n"
    "Exit status: 0 success, 1 an input (or form) cannot be read, decoded or written, 2 usage\n"
    "error; with several inputs the worst of them.\n";

// The result views a string literal, so it stays valid for the whole run. The switch has no
// default label, which lets a compiler warn when a new enumerator is left out.
std::string_view FormatName(TOutputFormat format) {
  switch (format) {
    case TOutputFormat::String: return "string";
    case TOutputFormat::Rects: return "rects";
    case TOutputFormat::RgnData: return "rgndata";
    case TOutputFormat::Svg: return "svg";
    case TOutputFormat::Png: return "png";
    case TOutputFormat::Dfm: return "dfm";
  }
  // Reached for a value that is none of the enumerators.
  return "?";
}

std::string_view FormatExtension(TOutputFormat format) {
  return format == TOutputFormat::String ? std::string_view("rgn") : FormatName(format);
}

// Needs Decode and Format to be settled, because the extension follows EffectiveFormat: with
// OutDir "out", "pics/a.bmp" gives "out/a.rgn", and "out/a.rects" once Decode is set. The input's
// folder and last extension are dropped, so different inputs can map to one path; Validate looks
// for that.
std::string OutDirPath(const TRgnEditOptions& options, const std::string& input) {
  const std::string stem = input == "-" ? std::string("stdin") : std::filesystem::path(input).stem().string();
  return (std::filesystem::path(options.OutDir) /
          (stem + "." + std::string(FormatExtension(options.EffectiveFormat()))))
      .string();
}

namespace {

// The combinations that make sense, once every option has been read.
TParseResult Validate(TRgnEditOptions options) {
  // Comes first because the default format and several checks below read Decode: --from without
  // --format thereby prints rects.
  if (!options.FromForm.empty()) options.Decode = true;
  if (options.Json) options.Summary = true;
  const std::size_t inputs = options.Inputs.size();
  // Stays empty without inputs, as for --from with a format other than png.
  if (!options.Inputs.empty()) options.InputPath = options.Inputs.front();
  const bool form = !options.IntoForm.empty() || !options.FromForm.empty();
  // --component and a form option need each other; this and the next check cover the two
  // directions.
  if (!options.Component.empty() && !form) return TUsageError{"--component goes with --into or --from"};
  if (form && options.Component.empty())
    return TUsageError{std::string(options.IntoForm.empty() ? "--from" : "--into") + " needs --component NAME"};
  // Has to precede the --into branch: --from has already set Decode, so the check there would
  // blame a --decode that may not have been typed.
  if (!options.IntoForm.empty() && !options.FromForm.empty())
    return TUsageError{"--into and --from exclude each other"};
  if (!options.OutputPath.empty() && !options.OutDir.empty()) return TUsageError{"-o and --out-dir exclude each other"};
  // This branch returns on its own, so the general checks further down do not apply to it. Exactly
  // one picture is taken, and --summary and --json remain allowed.
  if (!options.IntoForm.empty()) {
    if (options.Decode) return TUsageError{"--into stores a picture's region; it does not go with --decode"};
    if (inputs != 1) return TUsageError{"--into needs exactly one picture"};
    // Format is tested for being given at all: even --format string, the default, is refused. So
    // is "-o -", because its path is not empty.
    if (!options.OutputPath.empty() || !options.OutDir.empty() || options.Format)
      return TUsageError{"--into writes the form file; -o, --out-dir and --format do not go with it"};
    return options;
  }
  if (!options.FromForm.empty()) {
    // An unset Format compares unequal to Png, so leaving out --format counts as not png.
    const bool png = options.Format == TOutputFormat::Png;
    // The picture count depends on the format: exactly one for png, none for the others.
    if (png && inputs != 1) return TUsageError{"--from with --format png needs the PICTURE to draw the region over"};
    if (!png && inputs != 0)
      return TUsageError{"--from reads the region from the form; a PICTURE only goes with --format png"};
    if (!options.OutDir.empty()) return TUsageError{"--from writes one output; use -o FILE"};
    return options;
  }
  // From here on neither form option is in play, so at least one input is required.
  if (inputs == 0) return TUsageError{options.Decode ? "no region file given" : "no picture given"};
  if (options.Decode && options.Format && *options.Format == TOutputFormat::Png)
    return TUsageError{"--decode prints png only over the PICTURE given with --from FORM --component NAME"};
  // --summary lifts the need for a folder, since it prints a line for each input instead of the
  // outputs.
  if (inputs > 1 && options.OutDir.empty() && !options.Summary)
    return TUsageError{"several inputs need --out-dir DIR (or --summary)"};
  // Holds with --summary too, and also for "-o -".
  if (inputs > 1 && !options.OutputPath.empty())
    return TUsageError{"-o takes one input; use --out-dir DIR for several"};
  // A second read would find the stream already used up.
  if (std::count(options.Inputs.begin(), options.Inputs.end(), std::string("-")) > 1)
    return TUsageError{"standard input (-) can be read only once"};
  // The inputs are worked on in parallel, so two that share an output path would overwrite each
  // other in no fixed order. The clash is found here, before anything is read or written.
  if (!options.OutDir.empty()) {
    std::map<std::string, std::string> written;  // output path -> input
    for (const std::string& input : options.Inputs) {
      const std::string path = OutDirPath(options, input);
      // emplace leaves an existing entry alone, so on a clash it->second is the earlier input.
      // With OutDir "out", "a/x.bmp" and "b/x.png" both give "out/x.rgn" and are named in that
      // order. The same input given twice is refused as well.
      const auto [it, fresh] = written.emplace(path, input);
      if (!fresh) return TUsageError{"'" + it->second + "' and '" + input + "' would both write " + path};
    }
  }
  return options;
}

}  // namespace

// The first problem ends the parse, so one that stands before --help wins over it. Repeating an
// option replaces its earlier value, while inputs add up in the order given, which is also the
// order a batch prints its results in.
TParseResult ParseOptions(std::span<const std::string> args) {
  TRgnEditOptions options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Decides what is an input: everything after "--", a lone "-" for standard input, and whatever
    // does not start with a minus. An empty argument counts as an input too.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      options.Inputs.push_back(arg);
      continue;
    }
    // A second "--" does not get here: the test above has already taken it as an input.
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // --name=value and --name value are the same.
    std::string name = arg;
    // Optional rather than an empty string, so that "--out-dir=" (an empty value) differs from
    // "--out-dir" (the value is the next argument).
    std::optional<std::string> inlineValue;
    // Splits at the first "=", so "--out-dir=a=b" gives the value "a=b". Short options are not
    // split: "-o=x" stays whole and ends as an unknown option.
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    // For options without a value. "--json=1" is a problem and leaves the target unchanged.
    auto flag = [&](bool& target, bool value) -> std::optional<TUsageError> {
      if (inlineValue) return TUsageError{name + " takes no value"};
      target = value;
      return std::nullopt;
    };
    std::optional<TUsageError> problem;
    std::string value;
    // Puts the option's value into value, or sets problem and returns false, in which case the
    // caller's branch does nothing more.
    auto takeValue = [&]() -> bool {
      if (inlineValue) {
        value = *inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) {
        problem = TUsageError{name + " needs a value"};
        return false;
      }
      // Advances the loop's own counter, so the value is not read again as an argument. It is
      // taken whatever it looks like: this lets "-o -" work and sends the -1 of "--accuracy -1" to
      // ParseRanged, which reports the range.
      value = args[++i];
      return true;
    };

    if (name == "--help" || name == "-h") {
      // Returns without Validate, which would otherwise answer a bare --help with "no picture
      // given".
      if (auto p = flag(options.Help, true)) return *p;
      return options;
    }
    if (name == "--version") {
      if (auto p = flag(options.Version, true)) return *p;
      return options;
    }
    if (name == "--background") {
      // --background and --foreground write the same field, so the later one counts.
      problem = flag(options.BackMode, true);
    } else if (name == "--foreground") {
      problem = flag(options.BackMode, false);
    } else if (name == "--decode") {
      problem = flag(options.Decode, true);
    } else if (name == "--summary") {
      problem = flag(options.Summary, true);
    } else if (name == "--json") {
      problem = flag(options.Json, true);
    } else if (name == "--back-color" || name == "--fore-color") {
      if (takeValue()) {
        const auto color = ParseColor(value);
        if (!color)
          problem = TUsageError{name + " '" + value +
                                "' is not a colour (decimal, 0x00BBGGRR, #RRGGBB or a name such as clPurple)"};
        else
          (name == "--back-color" ? options.BackColor : options.ForeColor) = *color;
      }
    } else if (name == "--accuracy" || name == "--smooth" || name == "--threads" || name == "--jobs") {
      if (takeValue()) {
        // --threads takes the last case, 1024.
        const int high = name == "--accuracy" ? 255 : name == "--smooth" ? 100 : name == "--jobs" ? 256 : 1024;
        // Threads and Jobs start at 1 because 0 in those fields means that the option was not
        // given. It also keeps the casts to unsigned below from seeing a negative number.
        const int low = name == "--threads" || name == "--jobs" ? 1 : 0;
        auto parsed = ParseRanged(name, value, low, high);
        if (auto* text = std::get_if<std::string>(&parsed))
          problem = TUsageError{*text};
        else if (name == "--accuracy")
          options.Accuracy = std::get<int>(parsed);
        else if (name == "--smooth")
          options.Smooth = std::get<int>(parsed);
        else if (name == "--jobs")
          options.Jobs = static_cast<unsigned>(std::get<int>(parsed));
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
          problem = TUsageError{"unknown format '" + value + "' (string, dfm, rects, rgndata, svg or png)"};
        else
          options.Format = *format;
      }
    } else if (name == "-o" || name == "--output") {
      if (takeValue()) {
        // An empty OutputPath stands for standard output, so an empty name, say from an unset
        // shell variable, would silently print there instead of writing a file.
        if (value.empty())
          problem = TUsageError{name + " needs a file name"};
        else
          options.OutputPath = value;
      }
    } else if (name == "--out-dir" || name == "--into" || name == "--from" || name == "--component") {
      if (takeValue()) {
        // Validate takes an empty string in these fields as "option not given", so an empty value
        // has to be stopped here: an empty --into would otherwise turn the run into a plain print
        // of the region.
        if (value.empty())
          problem = TUsageError{name + " needs a " +
                                (name == "--component" ? "name"
                                 : name == "--out-dir" ? "folder"
                                                       : "file name")};
        else
          (name == "--out-dir" ? options.OutDir
           : name == "--into"  ? options.IntoForm
           : name == "--from"  ? options.FromForm
                               : options.Component) = value;
      }
    } else {
      // Quotes the argument as typed, including any "=value" part.
      problem = TUsageError{"unknown option '" + arg + "'"};
    }
    // One exit for the whole chain, whether the problem came from flag, takeValue or a value's own
    // parser.
    if (problem) return *problem;
  }

  // Left until every argument is read, so the order of options does not matter: --component may
  // stand before or after --into.
  return Validate(std::move(options));
}
