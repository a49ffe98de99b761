/*
 * Holds the command line of rgnedit to its contract: which arguments become which options, and
 * which are refused with what words. Most tests call ParseOptions and open its result with Ok or
 * Problem, which turn the unexpected alternative into a readable failure. The last two go through
 * RunRgnEdit with string streams, to check the exit status and both outputs as well. Nearly all
 * cases sit in tables, so a new notation or message usually needs just a row.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Options.h"
#include "RgnEdit.h"

namespace {

TParseResult Parse(std::vector<std::string> args) { return ParseOptions(args); }

// ADD_FAILURE records the usage error without ending the test, and the default options returned
// then let the caller go on. After such a failure, later mismatches in the same case may be mere
// consequences of it.
TRgnEditOptions Ok(const TParseResult& result) {
  if (const auto* error = std::get_if<TUsageError>(&result)) ADD_FAILURE() << "usage error: " << error->Problem;
  const auto* options = std::get_if<TRgnEditOptions>(&result);
  return options ? *options : TRgnEditOptions{};
}

// The marker for accepted arguments is no part of an expected message, so a search in it fails,
// and a printout shows that parsing succeeded where it should not have.
std::string Problem(const TParseResult& result) {
  const auto* error = std::get_if<TUsageError>(&result);
  return error ? error->Problem : std::string("<accepted>");
}

// These values are the baseline for the other rgnedit tests, which leave most options out and rely
// on the view of 320 by 378 and on background mode.
TEST(RgnEditOptions, DefaultsAreTheDialogsAtItsDesignedSize) {
  const auto o = Ok(Parse({"pic.bmp"}));
  EXPECT_EQ(o.InputPath, "pic.bmp");
  EXPECT_TRUE(o.BackMode);
  EXPECT_EQ(o.BackColor, clPurple);
  EXPECT_EQ(o.ForeColor, 0x48BFFF);
  EXPECT_EQ(o.Accuracy, 0);
  EXPECT_EQ(o.Smooth, 0);
  EXPECT_EQ(o.ViewWidth, 320);
  EXPECT_EQ(o.ViewHeight, 378);
  EXPECT_EQ(o.EffectiveFormat(), TOutputFormat::String);
  EXPECT_FALSE(o.Decode || o.Summary);
  EXPECT_TRUE(o.OutputPath.empty());

  // Without --format the effective format depends on the direction: a picture gives the region
  // string, while --decode gives rectangles.
  const auto d = Ok(Parse({"--decode", "a.rgn"}));
  EXPECT_EQ(d.EffectiveFormat(), TOutputFormat::Rects);
}

// Colours are stored with blue in the high byte, so "#FFBF48" (red FF, green BF, blue 48) becomes
// 0x48BFFF. A negative decimal is read as the 32-bit pattern: -2147483633 is 0x8000000F, which is
// clBtnFace.
TEST(RgnEditOptions, EveryColourNotation) {
  struct Case {
    const char* Text;
    TColor Expected;
  } cases[] = {
      {"8388736", clPurple},   // decimal as stored
      {"0x800080", clPurple},  // 0x00BBGGRR
      {"0x00800080", clPurple},
      {"0X48bfff", 0x48BFFF},
      {"#800080", clPurple},  // #RRGGBB: red first
      {"#FFBF48", 0x48BFFF},
      {"#0000ff", clBlue},
      {"clPurple", clPurple},
      {"clWhite", clWhite},
      {"0", clBlack},
      {"-2147483633", clBtnFace},  // negative decimal: a system colour
      {"0x8000000F", clBtnFace},
      {"clBtnFace", clBtnFace},
  };
  // Each text goes to ParseColor directly and then through both options, once with the value as a
  // separate argument and once after "=". The colour that was not given must keep its default,
  // which shows that the two options do not write to each other's field.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ParseColor(c.Text), c.Expected);
    const auto back = Ok(Parse({"--back-color", c.Text, "p.bmp"}));
    EXPECT_EQ(back.BackColor, c.Expected);
    EXPECT_EQ(back.ForeColor, 0x48BFFF);
    const auto fore = Ok(Parse({"--fore-color=" + std::string(c.Text), "p.bmp"}));
    EXPECT_EQ(fore.ForeColor, c.Expected);
    EXPECT_EQ(fore.BackColor, clPurple);
  }
  // The refusals mark the limits of the notations: names are case-sensitive ("clpurple"), # takes
  // exactly six hex digits, and 4294967296 is 2^32, one more than 32 bits hold.
  for (const char* bad : {"", "purple", "clpurple", "#80008", "#8000800", "#80008g", "0x", "0x123456789", "0xGG",
                          "12ab", "4294967296", "-", "1.5"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ParseColor(bad), std::nullopt);
    EXPECT_NE(Problem(Parse({"--back-color", bad, "p.bmp"})).find("is not a colour"), std::string::npos);
  }
}

// The bounds themselves are accepted and their neighbours refused. A number too long for any
// integer type, such as the one with twenty nines, is still called out of range, while "12x", "+3"
// and the empty text are no whole numbers. The value "-1" must be taken as the value of the option
// before it, not as an option.
TEST(RgnEditOptions, NumbersInAndOutOfRange) {
  struct Case {
    const char* Option;
    const char* Value;
    int Expected;  // -1: refused
    const char* Problem;
  } cases[] = {
      {"--accuracy", "0", 0, ""},
      {"--accuracy", "255", 255, ""},
      {"--accuracy", "256", -1, "out of range (0..255)"},
      {"--accuracy", "-1", -1, "out of range (0..255)"},
      {"--accuracy", "99999999999999999999", -1, "out of range"},
      {"--accuracy", "12x", -1, "needs a whole number"},
      {"--accuracy", "+3", -1, "needs a whole number"},
      {"--accuracy", "", -1, "needs a whole number"},
      {"--smooth", "0", 0, ""},
      {"--smooth", "100", 100, ""},
      {"--smooth", "101", -1, "out of range (0..100)"},
      {"--smooth", "-1", -1, "out of range"},
      {"--threads", "1", 1, ""},
      {"--threads", "0", -1, "out of range (1..1024)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Option) + " " + c.Value);
    const auto result = Parse({c.Option, c.Value, "p.bmp"});
    // A refusal has to name the option as well as the problem, so that the user knows which of
    // several numbers was meant.
    if (c.Expected < 0) {
      EXPECT_NE(Problem(result).find(c.Problem), std::string::npos) << Problem(result);
      EXPECT_NE(Problem(result).find(c.Option), std::string::npos);
      continue;
    }
    const auto o = Ok(result);
    // Picks the field that belongs to the option under test. Whatever is neither --accuracy nor
    // --smooth is compared with Threads, so a row for another option needs a branch of its own
    // here.
    const int got = std::string(c.Option) == "--accuracy" ? o.Accuracy
                    : std::string(c.Option) == "--smooth" ? o.Smooth
                                                          : static_cast<int>(o.Threads);
    EXPECT_EQ(got, c.Expected);
  }
}

// Either case of the x is accepted, and so is 0x0. Unlike the plain numbers, a width too large for
// int gets the same message as a malformed text.
TEST(RgnEditOptions, ViewForms) {
  struct Case {
    const char* Text;
    int W, H;  // W < 0: refused
  } cases[] = {
      {"640x480", 640, 480},    {"640X480", 640, 480}, {"0x0", 0, 0},   {"1x378", 1, 378},  {"640", -1, 0},
      {"x480", -1, 0},          {"640x", -1, 0},       {"-1x5", -1, 0}, {"64 x480", -1, 0}, {"640x480x2", -1, 0},
      {"99999999999x1", -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto result = Parse({"--view", c.Text, "p.bmp"});
    if (c.W < 0) {
      EXPECT_NE(Problem(result).find("--view needs WIDTHxHEIGHT"), std::string::npos) << Problem(result);
      continue;
    }
    EXPECT_EQ(Ok(result).ViewWidth, c.W);
    EXPECT_EQ(Ok(result).ViewHeight, c.H);
  }
}

TEST(RgnEditOptions, ModesFormatsAndOutput) {
  const auto o = Ok(Parse({"--foreground", "--format", "svg", "-o", "out.svg", "--summary", "p.bmp"}));
  EXPECT_FALSE(o.BackMode);
  EXPECT_EQ(o.EffectiveFormat(), TOutputFormat::Svg);
  EXPECT_EQ(o.OutputPath, "out.svg");
  EXPECT_TRUE(o.Summary);
  // The last of --background / --foreground wins, as on the dialog's radio buttons.
  EXPECT_TRUE(Ok(Parse({"--foreground", "--background", "p.bmp"})).BackMode);
  // "--" ends the options, so a picture may be named like one.
  EXPECT_EQ(Ok(Parse({"--", "--odd.bmp"})).InputPath, "--odd.bmp");
  // A format given by name takes the place of the default that EffectiveFormat would otherwise
  // choose for a picture.
  for (auto [name, format] : {std::pair{"string", TOutputFormat::String},
                              {"rects", TOutputFormat::Rects},
                              {"rgndata", TOutputFormat::RgnData},
                              {"svg", TOutputFormat::Svg},
                              {"png", TOutputFormat::Png}})
    EXPECT_EQ(Ok(Parse({"--format", name, "p.bmp"})).EffectiveFormat(), format) << name;
}

// Every usage error is exit 2 with one hint line on stderr and nothing on stdout.
TEST(RgnEditOptions, UsageErrorsExitTwoWithHint) {
  // Problem is the whole text between the program name and the hint, so a reworded message must be
  // changed here too. In {"--accuracy", "3"} the 3 is used up as the option's value, which leaves
  // no picture. The inputs x/a.bmp and y/a.bmp collide because the output name keeps just the
  // stem.
  struct Case {
    std::vector<std::string> Args;
    const char* Problem;
  } cases[] = {
      {{"--bogus", "p.bmp"}, "unknown option '--bogus'"},
      {{"-x", "p.bmp"}, "unknown option '-x'"},
      {{}, "no picture given"},
      {{"--accuracy", "3"}, "no picture given"},
      {{"--decode"}, "no region file given"},
      {{"a.bmp", "b.bmp"}, "several inputs need --out-dir DIR (or --summary)"},
      {{"--out-dir", "d", "x/a.bmp", "y/a.bmp"}, "'x/a.bmp' and 'y/a.bmp' would both write d/a.rgn"},
      {{"--out-dir", "d", "-o", "f", "a.bmp"}, "-o and --out-dir exclude each other"},
      {{"--summary", "-o", "f", "a.bmp", "b.bmp"}, "-o takes one input; use --out-dir DIR for several"},
      {{"--summary", "-", "a.bmp", "-"}, "standard input (-) can be read only once"},
      {{"--into", "f.dfm", "a.bmp"}, "--into needs --component NAME"},
      {{"--component", "B", "a.bmp"}, "--component goes with --into or --from"},
      {{"--into", "f.dfm", "--component", "B", "a.bmp", "b.bmp"}, "--into needs exactly one picture"},
      {{"--into", "f.dfm", "--component", "B", "-o", "x", "a.bmp"},
       "--into writes the form file; -o, --out-dir and --format do not go with it"},
      {{"--into", "f.dfm", "--from", "g.dfm", "--component", "B", "a.bmp"}, "--into and --from exclude each other"},
      {{"--from", "f.dfm", "--component", "B", "a.bmp"},
       "--from reads the region from the form; a PICTURE only goes with --format png"},
      {{"--from", "f.dfm", "--component", "B", "--format", "png"},
       "--from with --format png needs the PICTURE to draw the region over"},
      {{"--jobs", "0", "a.bmp"}, "--jobs 0 is out of range (1..256)"},
      {{"p.bmp", "--accuracy"}, "--accuracy needs a value"},
      {{"p.bmp", "-o"}, "-o needs a value"},
      {{"--format", "jpeg", "p.bmp"}, "unknown format 'jpeg' (string, dfm, rects, rgndata, svg or png)"},
      {{"--decode", "--format", "png", "a.rgn"},
       "--decode prints png only over the PICTURE given with --from FORM --component NAME"},
      {{"--summary=yes", "p.bmp"}, "--summary takes no value"},
  };
  // Status 2 is kept for wrong usage; an input that cannot be processed gives 1. The error text is
  // compared as a whole, which also rules out a second line.
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunRgnEdit(c.Args, out, err), 2) << c.Problem;
    EXPECT_EQ(err.str(), "rgnedit: " + std::string(c.Problem) + "; try 'rgnedit --help'\n");
    EXPECT_EQ(out.str(), "");
  }
}

// Help and version are answers, not errors, so they exit with 0 and the help goes to standard
// output. The version text is compared exactly and has to be changed together with the program's
// version.
TEST(RgnEditOptions, HelpNamesEveryOptionAndVersionIsOneTwo) {
  std::ostringstream out, err;
  ASSERT_EQ(RunRgnEdit({"--help"}, out, err), 0);
  for (const char* option :
       {"--background", "--foreground", "--back-color", "--fore-color", "--accuracy", "--smooth", "--view",
        "--format",     "--decode",     "--summary",    "-o FILE",      "--threads",  "--help",   "--version",
        "rgndata",      "svg",          "png",          "rects",        "string",     "dfm",      "--json",
        "--out-dir",    "--into",       "--from",       "--component",  "--jobs"})
    EXPECT_NE(out.str().find(option), std::string::npos) << option;
  EXPECT_EQ(err.str(), "");

  std::ostringstream vout, verr;
  EXPECT_EQ(RunRgnEdit({"--version"}, vout, verr), 0);
  EXPECT_EQ(vout.str(), "rgnedit 1.2\n");
}

}  // namespace
