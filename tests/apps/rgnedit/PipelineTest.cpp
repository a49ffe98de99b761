// rgnedit in pipelines: several pictures a run, standard streams, the dfm notation and form files
// edited in place. Every output is compared byte for byte with what the one-picture run gives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "RgnEdit.h"
#include "TestFiles.h"
#include "rtl/FormText.h"
#include "rtl/RegionText.h"

namespace fs = std::filesystem;

namespace {

// A picture on clPurple with a block whose place and size follow seed, so that every picture of a
// batch has a region of its own.
TBitmap Picture(int seed) {
  // With seed 0 the picture is 40 by 30, the block covers x 1..14 and y 2..19, and one white pixel
  // lies at (38, 28). That pixel is always one column and one row away from the right and bottom
  // edges, so it fixes the far corner of the region's bounds. The width grows with the seed, so no
  // two seeds give equal pictures even where the remainders repeat.
  TBitmap picture(40 + seed, 30, TPixelFormat::pf24bit, clPurple);
  for (int y = 2 + seed % 5; y < 20; ++y)
    for (int x = 1 + seed % 7; x < 15 + seed; ++x) picture.SetPixel(x, y, RGB(255, 191, 72));
  picture.SetPixel(38 + seed, 28, clWhite);
  return picture;
}

struct TRunResult {
  int Status;
  std::string Out, Err;
};

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the pattern has to be a modifiable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/rgnedit-pipe-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FDir = pattern;
    for (int i = 0; i < 3; ++i) Picture(i).SaveToFile(PathOf("p" + std::to_string(i) + ".bmp"));
    WriteFile(PathOf("bad.bmp"), "BM but nothing else");
  }
  void TearDown() override { fs::remove_all(FDir); }

  std::string PathOf(const std::string& name) const { return (FDir / name).string(); }

  // Without stdinBytes the program gets a null input stream; with it, even an empty string, it
  // gets a real one. The streams are local, so no output carries over from one run to the next.
  TRunResult Run(std::vector<std::string> args, const std::string* stdinBytes = nullptr) {
    std::ostringstream out, err;
    std::istringstream in(stdinBytes ? *stdinBytes : std::string());
    const int status = RunRgnEdit(args, out, err, false, stdinBytes ? &in : nullptr);
    return {status, out.str(), err.str()};
  }

  // The one-picture run, the reference every other path is held to.
  std::string Single(std::vector<std::string> args) {
    // A failed run is reported here but does not stop the test: whatever was printed is returned
    // and then compared.
    const TRunResult r = Run(std::move(args));
    EXPECT_EQ(r.Status, 0) << r.Err;
    return r.Out;
  }

  fs::path FDir;
};

TEST_F(Pipeline, SeveralPicturesWithOneBadWriteTheRestAndNameTheFailure) {
  for (const char* format : {"string", "png", "svg", "dfm", "rects"}) {
    SCOPED_TRACE(format);
    const std::string dir = PathOf(std::string("out-") + format);
    // The bad picture stands second of four, so good ones come both before and after it, and two
    // jobs make it fail while other work may be going on.
    const TRunResult r = Run({"--format", format, "--jobs", "2", "--out-dir", dir, PathOf("p0.bmp"), PathOf("bad.bmp"),
                              PathOf("p1.bmp"), PathOf("p2.bmp")});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "");
    // The failure, one line, names the picture; nothing of it is written.
    EXPECT_TRUE(r.Err.starts_with("rgnedit: " + PathOf("bad.bmp") + ": ")) << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    // The string format is written to .rgn files; for the other formats tested here the extension
    // is the format's own name.
    const std::string extension = std::string(".") + (std::string(format) == "string" ? "rgn" : format);
    EXPECT_FALSE(fs::exists(dir + "/bad" + extension));
    for (int i = 0; i < 3; ++i) {
      const std::string name = "p" + std::to_string(i);
      EXPECT_EQ(ReadFile(dir + "/" + name + extension), Single({"--format", format, PathOf(name + ".bmp")})) << name;
    }
    // Exactly the three good outputs may be in the directory, which also rules out leftovers under
    // unexpected names.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
  }
}

TEST_F(Pipeline, ManyPicturesInParallelEachAsAlone) {
  // The reference runs further down have neither --jobs nor --threads, so equal bytes show that
  // parallel work does not change a region. The option --smooth does change it and must therefore
  // be the same in both places.
  std::vector<std::string> args{"--jobs", "3", "--threads", "2", "--smooth", "2", "--out-dir", PathOf("many")};
  for (int i = 0; i < 12; ++i) {
    Picture(i).SaveToFile(PathOf("m" + std::to_string(i) + ".bmp"));
    args.push_back(PathOf("m" + std::to_string(i) + ".bmp"));
  }
  const TRunResult r = Run(args);
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Err, "");  // no progress line when standard error is no terminal
  for (int i = 0; i < 12; ++i) {
    const std::string name = "m" + std::to_string(i);
    EXPECT_EQ(ReadFile(PathOf("many/" + name + ".rgn")), Single({"--smooth", "2", PathOf(name + ".bmp")})) << name;
  }
}

// A single job finishes the pictures one after another, which makes the progress texts
// predictable.
TEST_F(Pipeline, ProgressLineOnlyOnATerminalAndErasedAtTheEnd) {
  std::ostringstream out, err;
  const std::vector<std::string> args{"--jobs",        "1", "--summary", PathOf("p0.bmp"), PathOf("bad.bmp"),
                                      PathOf("p1.bmp")};
  EXPECT_EQ(RunRgnEdit(args, out, err, false, nullptr, /*stderrIsTerminal=*/true), 1);
  const std::string failure = "rgnedit: " + PathOf("bad.bmp") + ": ";
  const std::string shown = err.str();
  EXPECT_NE(shown.find("\rrgnedit: 1/3 done"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\rrgnedit: 3/3 done, failures named above"), std::string::npos) << shown;
  // The failure takes a line of its own, the progress line erased before it.
  EXPECT_NE(shown.find("\r\033[K" + failure), std::string::npos) << shown;
  // The carriage return goes to the start of the line and the escape sequence erases to its end,
  // so nothing of the progress line stays on the terminal.
  EXPECT_TRUE(shown.ends_with("\r\033[K")) << shown;
  // Progress and failures go to standard error alone. Standard output must equal the summaries of
  // the two good pictures run separately, in the order given.
  EXPECT_EQ(out.str(), Run({"--summary", PathOf("p0.bmp")}).Out + Run({"--summary", PathOf("p1.bmp")}).Out);
}

TEST_F(Pipeline, JsonSummaryHasOneObjectPerPictureInOrder) {
  // The bytes of p1.bmp are fed in as standard input, so the third object must have "-" as its
  // file and a width of 41, which is 40 plus seed 1.
  const std::string picture = ReadFile(PathOf("p1.bmp"));
  const TRunResult r = Run({"--summary", "--json", PathOf("p0.bmp"), PathOf("bad.bmp"), "-"}, &picture);
  EXPECT_EQ(r.Status, 1);
  std::istringstream lines(r.Out);
  std::vector<std::string> objects;
  for (std::string line; std::getline(lines, line);) objects.push_back(line);
  ASSERT_EQ(objects.size(), 3u) << r.Out;
  // Everything but the time is fixed by the picture and the settings.
  const std::regex time(",\"time_ms\":[0-9]+\\.[0-9]{3}\\}$");
  const std::string region0 = Single({PathOf("p0.bmp")});
  const std::string rects0 = Single({"--format", "rects", PathOf("p0.bmp")});
  // The rectangle count starts at character 7 of the rects text and ends before the next space. A
  // change to the start of that format has to be followed here.
  const std::string count0 = rects0.substr(7, rects0.find(' ', 7) - 7);
  // The time is the last field and differs from run to run, so it is cut off and the closing brace
  // put back before the comparison. The bounds follow from seed 0: the block starts at (1, 2), and
  // 39 and 29 lie one past the white pixel at (38, 28), since right and bottom are exclusive.
  EXPECT_EQ(std::regex_replace(objects[0], time, "}"),
            "{\"file\":\"" + PathOf("p0.bmp") +
                "\",\"status\":\"ok\",\"width\":40,\"height\":30,\"mode\":\"background\",\"back_color\":\"clPurple\","
                "\"fore_color\":\"0x0048BFFF\",\"accuracy\":0,\"smooth\":0,\"nothing_selected\":false,"
                "\"rectangles\":" +
                count0 + ",\"bounds\":[1,2,39,29],\"string_length\":" + std::to_string(region0.size()) + "}");
  // The time itself is checked just for its form, a number with three decimals at the very end of
  // the object.
  EXPECT_TRUE(std::regex_search(objects[0], time));
  EXPECT_TRUE(objects[1].starts_with("{\"file\":\"" + PathOf("bad.bmp") + "\",\"status\":\"error\",\"error\":\""))
      << objects[1];
  EXPECT_TRUE(objects[2].starts_with("{\"file\":\"-\",\"status\":\"ok\",\"width\":41,")) << objects[2];
  EXPECT_TRUE(r.Err.starts_with("rgnedit: " + PathOf("bad.bmp") + ": ")) << r.Err;
}

TEST_F(Pipeline, StandardStreamsAndTheDfmNotationGiveTheSameBytes) {
  const std::string pic = PathOf("p2.bmp");
  const std::string picture = ReadFile(pic);
  const std::string region = Single({pic});
  const std::string dfm = Single({"--format", "dfm", pic});
  // Each case pairs arguments with the bytes on standard input and the output they must give.
  // Region strings and dfm text are both accepted by --decode without an option to tell them
  // apart, and dfm text may still have the property name or a comment line in front, as when it is
  // copied out of a form file.
  struct TCase {
    std::vector<std::string> Args;
    std::string Stdin;
    std::string Expected;
  } cases[] = {
      {{"-"}, picture, region},
      {{"--format", "png", "-"}, picture, Single({"--format", "png", pic})},
      {{pic, "-o", "-"}, "", region},
      {{"--decode", "-"}, region, Single({"--format", "rects", pic})},
      // The dfm notation decodes to the same region, and to the same string again.
      {{"--decode", "-"}, dfm, Single({"--format", "rects", pic})},
      {{"--decode", "--format", "string", "-"}, dfm, region},
      {{"--decode", "--format", "string", "-"}, "    StringButtonRegion =\n" + dfm, region},
      {{"--decode", "--format", "dfm", "-"}, region, dfm},
      {{"--decode", "--format", "svg", "-"},
       "  // pasted\n" + dfm,
       Run({"--decode", "--format", "svg", "-"}, &region).Out},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    // The address is never null, so a case with an empty Stdin runs with an empty stream rather
    // than with none.
    const TRunResult r = Run(c.Args, &c.Stdin);
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, c.Expected);
  }
  // The dfm value is what a form file holds: quoted runs, #nnn, + at the end of every line but the last.
  EXPECT_EQ(ParseFormValue(dfm).Text, region);
  EXPECT_EQ(dfm.front(), '\'');
  EXPECT_EQ(dfm.find_first_not_of("'#0123456789!+ \n"), std::string::npos);
  // The value has to span several lines, or the loop below would have no continuation mark to
  // check.
  EXPECT_GT(std::count(dfm.begin(), dfm.end(), '\n'), 1);
  std::istringstream lines(dfm);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  // Compares two truth values: a line ends in " +" exactly when another line follows. A mark
  // missing in the middle fails, and so does one too many at the end.
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].ends_with(" +"), i + 1 < all.size()) << all[i];
  // A value that is not a region string is refused with its line.
  const std::string notString = "123\n";
  // Refused content counts as a failed input, so the status is 1 and not the 2 of a usage error.
  const TRunResult bad = Run({"--decode", "-"}, &notString);
  EXPECT_EQ(bad.Status, 1);
}

// Adds a form file whose components cover the cases of --into and --from: Button1 has a stored
// region, Button2 has none, and Panel1 is of a class that cannot take one. In Button2 the property
// ButtonKind stands between two events, so the right place for a new property is neither the end
// of the component nor before its first event.
class FormFile : public Pipeline {
 protected:
  void SetUp() override {
    // The base must run first: it creates the directory and p0.bmp, from which the old region is
    // made.
    Pipeline::SetUp();
    FOldRegion = Single({PathOf("p0.bmp")});
    FForm =
        "object Form1: TForm\n"
        "  Left = 0\n"
        "  Caption = 'Shapes'\n"
        "  object Panel1: TPanel\n"
        "    Left = 4\n"
        "  end\n"
        "  object Button1: TQZorbiButtonPRO\n"
        "    Left = 12\n"
        "    Caption = 'One'\n" +
        WriteFormProperty("StringButtonRegion", TFormValue::String(FOldRegion), 4) +
        "    OnClick = Button1Click\n"
        "  end\n"
        "  object Button2: TQZorbiButtonPRO\n"
        "    Left = 30\n"
        "    OnClick = Button2Click\n"
        "    ButtonKind = bkRound\n"
        "    OnMouseDown = Button2Down\n"
        "  end\n"
        "end\n";
    WriteFile(PathOf("form.dfm"), FForm);
  }

  std::string FOldRegion, FForm;
};

TEST_F(FormFile, IntoReplacesOrAddsOnlyTheProperty) {
  const std::string form = PathOf("form.dfm");
  const std::string region = Single({PathOf("p1.bmp")});
  // If both regions were equal, the replacement below would change nothing and prove nothing.
  ASSERT_NE(region, FOldRegion);

  // With the property: only its value's bytes change.
  ASSERT_EQ(Run({"--into", form, "--component", "Button1", PathOf("p1.bmp")}).Status, 0);
  const std::string replaced = ReadFile(form);
  const TFormObject before = ParseFormText(FForm);
  // The reference points into before, which must outlive it. Begin and End are byte offsets into
  // the text that was parsed, here FForm.
  const TFormProperty& old = *FindFormProperty(*FindFormObject(before, "Button1"), "StringButtonRegion");
  // The new value may be longer or shorter than the old one, so the part behind it is measured
  // from the end of each text instead of by a common offset.
  const std::size_t tail = FForm.size() - old.Value.End;
  EXPECT_EQ(replaced.substr(0, old.Value.Begin), FForm.substr(0, old.Value.Begin));
  EXPECT_EQ(replaced.substr(replaced.size() - tail), FForm.substr(old.Value.End));
  const TFormObject after = ParseFormText(replaced);
  EXPECT_EQ(FindFormProperty(*FindFormObject(after, "Button1"), "StringButtonRegion")->Value.Text, region);
  // Storing the same region again leaves the file itself alone (not even replaced by an equal copy).
  struct stat first {
  }, again{};
  // Writing a new file and renaming it over the old one would give the name another inode. An
  // unchanged inode number together with unchanged bytes shows that the file was left in place.
  ASSERT_EQ(::stat(form.c_str(), &first), 0);
  ASSERT_EQ(Run({"--into", form, "--component", "Button1", PathOf("p1.bmp")}).Status, 0);
  ASSERT_EQ(::stat(form.c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, first.st_ino);
  EXPECT_EQ(ReadFile(form), replaced);

  // Without it: one property is added after the last property that is no event, nothing else moves.
  WriteFile(form, FForm);
  // The component is asked for as button2 but declared as Button2, so this run also shows that
  // names are found regardless of case.
  ASSERT_EQ(Run({"--into", form, "--component", "button2", PathOf("p1.bmp")}).Status, 0);
  const std::string anchor = "    ButtonKind = bkRound\n";
  // The insertion point is right behind the ButtonKind line: after the OnClick event that precedes
  // it and before OnMouseDown.
  const std::size_t at = FForm.find(anchor) + anchor.size();
  EXPECT_EQ(
      ReadFile(form),
      FForm.substr(0, at) + WriteFormProperty("StringButtonRegion", TFormValue::String(region), 4) + FForm.substr(at));

  // And what was stored reads back as the same region in every format.
  for (const char* format : {"rects", "string", "dfm"})
    EXPECT_EQ(Single({"--from", form, "--component", "Button2", "--format", format}),
              Single({"--format", format, PathOf("p1.bmp")}))
        << format;
  // Without its picture an svg takes the region's extent, as any decoded region does.
  EXPECT_EQ(Single({"--from", form, "--component", "Button2", "--format", "svg"}),
            Run({"--decode", "--format", "svg", "-"}, &region).Out);
  // A preview needs the picture to draw on. Given the same picture, the stored region must produce
  // the same file as a direct scan.
  EXPECT_EQ(Single({"--from", form, "--component", "Button2", "--format", "png", PathOf("p1.bmp")}),
            Single({"--format", "png", PathOf("p1.bmp")}));
}

TEST_F(FormFile, ErrorsLeaveTheFormUntouched) {
  const std::string form = PathOf("form.dfm");
  WriteFile(PathOf("broken.dfm"), "object Form1: TForm\n  Left = 'open\nend\n");
  struct TCase {
    std::vector<std::string> Args;
    std::string Path, Message;
  } cases[] = {
      {{"--into", form, "--component", "Button9", PathOf("p1.bmp")}, form, "no component named Button9"},
      {{"--into", form, "--component", "Panel1", PathOf("p1.bmp")},
       form,
       "Panel1 is a TPanel, not a shaped button (TQZorbiButtonPRO)"},
      {{"--into", form, "--component", "Button1", PathOf("bad.bmp")}, PathOf("bad.bmp"), ""},
      {{"--into", PathOf("broken.dfm"), "--component", "Button1", PathOf("p1.bmp")},
       PathOf("broken.dfm"),
       "line 2: unterminated string"},
      {{"--from", form, "--component", "Button2"}, form, "Button2 has no StringButtonRegion"},
      {{"--from", form, "--component", "Form2"}, form, "no component named Form2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    const TRunResult r = Run(c.Args);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_TRUE(r.Err.starts_with("rgnedit: " + c.Path + ": " + c.Message)) << r.Err;
    // The form is compared after each case, so a damaged one is reported under the arguments that
    // caused it.
    EXPECT_EQ(ReadFile(form), FForm);
  }
  // Nothing but the form lies beside it: no temporary was left.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(FDir))
    if (entry.path().extension() == ".dfm") names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"broken.dfm", "form.dfm"}));
}

// The binary on real pipes: standard input in, standard output out.
TEST(PipelineBinary, PipesInAndOut) {
  char pattern[] = "/tmp/rgnedit-pipebin-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  Picture(4).SaveToFile((dir / "p.bmp").string());
  // The paths are put in single quotes because the commands go through the shell, where a space
  // would otherwise split them.
  const std::string bin = std::string("'") + RGNEDIT_BINARY + "'";
  const std::string p = "'" + (dir / "p.bmp").string() + "'", out = "'" + (dir / "out").string() + "'";
  // std::system returns a wait status, not the exit code. A command that did not exit normally
  // becomes -1, which no comparison with 0 accepts.
  auto status = [](const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  ASSERT_EQ(status(bin + " " + p + " -o " + out), 0);
  // The result has to be read now, because the next command writes to the same file.
  const std::string alone = ReadFile(dir / "out");
  // The picture goes to dfm text in one process and from there to the region string in the next.
  // The shell reports just the status of the last command in a pipe, so a failure further up is
  // caught by the comparison of the bytes.
  ASSERT_EQ(status("cat " + p + " | " + bin + " --format dfm - | " + bin + " --decode --format string - -o - > " + out),
            0);
  EXPECT_EQ(ReadFile(dir / "out"), alone);
  fs::remove_all(dir);
}

}  // namespace
