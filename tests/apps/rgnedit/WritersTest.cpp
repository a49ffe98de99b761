// Every writer of rgnedit (-o, --out-dir, --into) under real use: read-only targets, outputs that
// are inputs, results too large to read back, a signal in the middle of the write, and parallel
// runs on one form. Whatever is refused leaves the target as it was and nothing beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RgnEdit.h"
#include "TestFiles.h"
#include "rtl/FormText.h"
#include "rtl/RegionText.h"
#include "rtl/SafeWrite.h"

namespace fs = std::filesystem;

namespace {

// On clPurple, a block whose place and size follow seed: each picture has a region of its own.
TBitmap Picture(int seed) {
  TBitmap picture(40 + seed, 30, TPixelFormat::pf24bit, clPurple);
  for (int y = 2 + seed % 5; y < 20; ++y)
    for (int x = 1 + seed % 7; x < 15 + seed; ++x) picture.SetPixel(x, y, RGB(255, 191, 72));
  return picture;
}

const std::string kForm =
    "object Form1: TForm\n"
    "  object B1: TQZorbiButtonPRO\n"
    "    Left = 1\n"
    "  end\n"
    "  object B2: TQZorbiButtonPRO\n"
    "    Left = 2\n"
    "  end\n"
    "end\n";

struct TRunResult {
  int Status;
  std::string Out, Err;
};

class RgnEditWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rgnedit-writers-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    Dir = pattern;
    Reset();
  }
  // Dir holding only the two pictures and the form.
  void Reset() {
    for (const auto& e : fs::directory_iterator(Dir)) fs::remove_all(e.path());
    Picture(1).SaveToFile(PathOf("p1.bmp"));
    Picture(2).SaveToFile(PathOf("p2.bmp"));
    WriteFile(PathOf("form.dfm"), kForm);
  }
  void TearDown() override {
    SetWriteFaultHook(nullptr);
    fs::remove_all(Dir);
  }

  std::string PathOf(const std::string& name) const { return (Dir / name).string(); }

  static TRunResult Run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = RunRgnEdit(args, out, err);
    return {status, out.str(), err.str()};
  }

  // Every name below Dir, so a temporary left anywhere shows.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(Dir)) names.insert(fs::relative(e.path(), Dir).string());
    return names;
  }

  fs::path Dir;
};

// What the region of a component stored in a form decodes to.
std::string StoredRegion(const std::string& form, const std::string& component) {
  const std::string text = ReadFile(form);
  const TFormObject root = ParseFormText(text);
  const TFormObject* button = FindFormObject(root, component);
  if (!button) return "(no " + component + ")";
  const TFormProperty* p = FindFormProperty(*button, "StringButtonRegion");
  return p ? p->Value.Text : "(none)";
}

// A table per writer: each case arranges the target, runs, and the run must fail by name with the
// reason, its target and folder unchanged.
TEST_F(RgnEditWriters, RefusedWritesLeaveTheTargetAsItWas) {
  struct TCase {
    const char* Name;
    std::function<void()> Arrange;
    std::vector<std::string> Args;
    std::string Target;  // the file that must stay as it was
    std::string Message;
    bool Pattern = false;  // Message is a regular expression
  };
  const std::string form = PathOf("form.dfm"), p1 = PathOf("p1.bmp");
  const std::string big = PathOf("big.dfm");
  const std::string out = PathOf("out"), ro = PathOf("ro.rgn");
  const std::vector<TCase> cases = {
      {"-o over a read-only file",
       [&] { WriteFile(ro, "old"), ::chmod(ro.c_str(), 0444); },
       {p1, "-o", ro},
       ro,
       "rgnedit: " + ro + ": Cannot write file \"" + ro + "\": Permission denied\n"},
      {"--into a read-only form",
       [&] { ::chmod(form.c_str(), 0444); },
       {"--into", form, "--component", "B1", p1},
       form,
       "rgnedit: " + form + ": Cannot write file \"" + form + "\": Permission denied\n"},
      {"--out-dir over a read-only file",
       [&] {
         fs::create_directory(out);
         WriteFile(out + "/p1.rgn", "old");
         ::chmod((out + "/p1.rgn").c_str(), 0444);
       },
       {"--out-dir", out, p1},
       out + "/p1.rgn",
       "rgnedit: " + out + "/p1.rgn: Cannot write file \"" + out + "/p1.rgn\": Permission denied\n"},
      {"-o the input itself",
       [] {},
       {p1, "-o", p1},
       p1,
       "rgnedit: " + p1 + ": Cannot write file \"" + p1 + "\": it is this run's input \"" + p1 +
           "\", which would be lost\n"},
      {"-o a link to the input",
       [&] { fs::create_symlink("p1.bmp", PathOf("link.rgn")); },
       {p1, "-o", PathOf("link.rgn")},
       p1,
       "rgnedit: " + PathOf("link.rgn") + ": Cannot write file \"" + PathOf("link.rgn") +
           "\": it is this run's input \"" + p1 + "\", which would be lost\n"},
      {"-o over the form --from reads",
       [&] {
         ASSERT_EQ(Run({"--into", form, "--component", "B1", p1}).Status, 0);
       },
       {"--from", form, "--component", "B1", "--format", "rects", "-o", form},
       form,
       "rgnedit: " + form + ": Cannot write file \"" + form + "\": it is this run's input \"" + form +
           "\", which would be lost\n"},
      {"--out-dir output a hard link to the input",
       [&] {
         fs::create_directory(out);
         fs::create_hard_link(p1, out + "/p1.rgn");
       },
       {"--out-dir", out, p1},
       p1,
       "rgnedit: " + out + "/p1.rgn: Cannot write file \"" + out + "/p1.rgn\": it is this run's input \"" + p1 +
           "\", which would be lost\n"},
      {"--into a form the region would take past the limit",
       [&] {
         // Readable now, a few bytes under the limit; the region would take it over.
         std::string text = kForm;
         text.insert(text.size() - 4, "//" + std::string(std::size_t(kMaxFormTextSize) - kForm.size() - 3, 'x') + "\n");
         ASSERT_EQ(std::int64_t(text.size()), kMaxFormTextSize);
         WriteFile(big, text);
       },
       {"--into", big, "--component", "B1", p1},
       big,
       "rgnedit: " + big + ": Cannot write file \"" + big +
           "\": its [0-9]+ bytes would exceed the limit of 64 MiB for a form, so it could not be read back\n",
       true},
      {"--into a region no form can hold (refused before its text is built)",
       [&] {
         // A checkerboard: 980000 rectangles, at least 78 MB in the form notation.
         TBitmap board(1400, 1400, TPixelFormat::pf1bit, clPurple);
         for (int y = 0; y < 1400; ++y)
           for (int x = (y + 1) % 2; x < 1400; x += 2) board.SetPixel(x, y, clWhite);
         board.SaveToFile(PathOf("board.bmp"));
       },
       {"--into", form, "--component", "B1", PathOf("board.bmp")},
       form,
       "rgnedit: " + form + ": Cannot write file \"" + form +
           "\": its at least [0-9]+ bytes would exceed the limit of 64 MiB for a form, so it could not be read back\n",
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Reset();
    c.Arrange();
    const std::string before = ReadFile(c.Target);
    const auto names = Names();
    const TRunResult r = Run(c.Args);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, "");
    if (c.Pattern)
      EXPECT_TRUE(std::regex_match(r.Err, std::regex(c.Message))) << r.Err;
    else
      EXPECT_EQ(r.Err, c.Message);
    EXPECT_TRUE(ReadFile(c.Target) == before) << "the target changed";
    EXPECT_EQ(Names(), names);
  }
  if (::geteuid() != 0) return;
  // The superuser may write a file that only its owner's bits forbid (0644 of someone else), but
  // never one nobody may write.
  Reset();
  WriteFile(ro, "old");
  ::chmod(ro.c_str(), 0644);
  ASSERT_EQ(::chown(ro.c_str(), 65534, 65534), 0);
  EXPECT_EQ(Run({p1, "-o", ro}).Status, 0);
}

// SIGTERM, SIGINT or SIGHUP while a writer writes (held there by the fault hook) ends the run as the
// signal does, with the target unchanged and no temporary beside it.
TEST_F(RgnEditWriters, SignalDuringTheWriteLeavesNoTemporary) {
  const std::string form = PathOf("form.dfm"), p1 = PathOf("p1.bmp"), out = PathOf("out");
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    std::string Target;
  } cases[] = {
      {"-o", {p1, "-o", PathOf("x.rgn")}, PathOf("x.rgn")},
      {"--out-dir", {"--out-dir", out, p1, PathOf("p2.bmp")}, out + "/p1.rgn"},
      {"--into", {"--into", form, "--component", "B2", p1}, form},
  };
  for (const TCase& c : cases) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      SCOPED_TRACE(std::string(c.Name) + " signal " + std::to_string(signal));
      Reset();
      fs::create_directory(out);
      if (c.Target != form) WriteFile(c.Target, "old");
      const std::string before = ReadFile(c.Target);
      const auto names = Names();
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        SetWriteFaultHook([signal](const char* step, std::size_t) {
          if (std::string(step) == "write") ::raise(signal);
          return 0;
        });
        Run(c.Args);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
      EXPECT_EQ(ReadFile(c.Target), before);
      EXPECT_EQ(Names(), names);
    }
  }
}

// Two runs of the binary on one form at once, one button each, as make -j runs them: both regions
// land, every time.
TEST_F(RgnEditWriters, ParallelIntoRunsOnOneFormBothLand) {
  const std::string form = PathOf("form.dfm");
  const std::string r1 = Run({PathOf("p1.bmp")}).Out, r2 = Run({PathOf("p2.bmp")}).Out;
  ASSERT_FALSE(r1.empty());
  ASSERT_NE(r1, r2);
  const std::string bin = std::string("'") + RGNEDIT_BINARY + "'";
  auto into = [&](const char* component, const char* picture, const char* status) {
    return "(" + bin + " --into '" + form + "' --component " + component + " '" + PathOf(picture) + "'; echo $? > '" +
           PathOf(status) + "')";
  };
  const std::string command = into("B1", "p1.bmp", "s1") + " & " + into("B2", "p2.bmp", "s2") + " & wait";
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    WriteFile(form, kForm);
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadFile(PathOf("s1")), "0\n");
    EXPECT_EQ(ReadFile(PathOf("s2")), "0\n");
    EXPECT_EQ(StoredRegion(form, "B1"), r1);
    EXPECT_EQ(StoredRegion(form, "B2"), r2);
  }
}

// --summary --json gives exactly one line of JSON per input, also for a lone one that fails, and
// file names that are not UTF-8 come out as U+FFFD for each stray byte.
TEST_F(RgnEditWriters, JsonLinesAreJsonForOddNamesAndLoneFailures) {
  const std::string odd = PathOf("p\xFF\xC3.bmp"), accented = PathOf("\xC3\xA9t\xC3\xA9.bmp");
  const std::string bad = PathOf("bad\xE2\x82.bmp");
  fs::copy_file(PathOf("p1.bmp"), odd);
  fs::copy_file(PathOf("p1.bmp"), accented);
  WriteFile(bad, "BM but nothing else");
  const std::string dir = Dir.string();
  struct TCase {
    std::vector<std::string> Args;
    int Status;
    std::vector<std::string> Starts;  // one per line
  } cases[] = {
      {{"--json", odd}, 0, {"{\"file\":\"" + dir + "/p\\ufffd\\ufffd.bmp\",\"status\":\"ok\",\"width\":41,"}},
      {{"--json", accented}, 0, {"{\"file\":\"" + accented + "\",\"status\":\"ok\","}},
      {{"--json", bad}, 1, {"{\"file\":\"" + dir + "/bad\\ufffd\\ufffd.bmp\",\"status\":\"error\",\"error\":\"Bitmap"}},
      {{"--json", PathOf("missing.bmp")},
       1,
       {"{\"file\":\"" + PathOf("missing.bmp") + "\",\"status\":\"error\",\"error\":\"Cannot open"}},
      {{"--json", "--decode", bad},
       1,
       {"{\"file\":\"" + dir + "/bad\\ufffd\\ufffd.bmp\",\"status\":\"error\",\"error\":"}},
      {{"--json", "--from", PathOf("form.dfm"), "--component", "B1"},
       1,
       {"{\"file\":\"" + PathOf("form.dfm") + ": B1\",\"status\":\"error\",\"error\":\"" + PathOf("form.dfm") +
        ": B1 has no StringButtonRegion\"}"}},
      {{"--json", odd, bad},
       1,
       {"{\"file\":\"" + dir + "/p\\ufffd\\ufffd.bmp\",\"status\":\"ok\",",
        "{\"file\":\"" + dir + "/bad\\ufffd\\ufffd.bmp\",\"status\":\"error\","}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    const TRunResult r = Run(c.Args);
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    std::istringstream in(r.Out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), c.Starts.size()) << r.Out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].starts_with(c.Starts[i])) << lines[i];
      EXPECT_TRUE(lines[i].ends_with("}")) << lines[i];
      EXPECT_EQ(lines[i].find('\xFF'), std::string::npos);
    }
    EXPECT_EQ(r.Status == 0, r.Err.empty()) << r.Err;
  }
}

// --into on forms as people keep them: a byte order mark stays, a CR-only form gets a CR-only line,
// and a name given twice is refused with both lines.
TEST_F(RgnEditWriters, IntoFormsWithMarksLineBreaksAndTwiceGivenNames) {
  const std::string form = PathOf("form.dfm"), p1 = PathOf("p1.bmp");
  const std::string region = Run({p1}).Out;
  auto crOnly = [](std::string text) {
    for (char& c : text)
      if (c == '\n') c = '\r';
    return text;
  };
  const struct {
    const char* Name;
    std::string Text;
  } stored[] = {
      {"byte order mark", "\xEF\xBB\xBF" + kForm},
      {"CR only", crOnly(kForm)},
      {"CRLF",
       [] {
         std::string text;
         for (const char c : kForm) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return text;
       }()},
  };
  for (const auto& c : stored) {
    SCOPED_TRACE(c.Name);
    WriteFile(form, c.Text);
    const TRunResult r = Run({"--into", form, "--component", "B1", p1});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const std::string after = ReadFile(form);
    EXPECT_EQ(StoredRegion(form, "B1"), region);
    // The text before the insertion is untouched (the mark included), and no other kind of line
    // break appears than the file's own.
    const std::size_t at = c.Text.find("Left = 1") + 8;
    EXPECT_EQ(after.substr(0, at), c.Text.substr(0, at));
    EXPECT_EQ(after.substr(after.size() - (c.Text.size() - at)), c.Text.substr(at));
    const bool lf = c.Text.find('\n') != std::string::npos, cr = c.Text.find('\r') != std::string::npos;
    EXPECT_EQ(after.find('\n') != std::string::npos, lf);
    EXPECT_EQ(after.find('\r') != std::string::npos, cr);
    if (!lf) {
      EXPECT_NE(after.find("Left = 1\r    StringButtonRegion = "), std::string::npos);
    }
  }

  const std::string twice =
      "object Form1: TForm\n"
      "  object B1: TQZorbiButtonPRO\n"
      "  end\n"
      "  object P: TPanel\n"
      "    object b1: TQZorbiButtonPRO\n"
      "    end\n"
      "  end\n"
      "end\n";
  WriteFile(form, twice);
  const TRunResult r = Run({"--into", form, "--component", "B1", p1});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "rgnedit: " + form +
                       ": the name B1 is given twice, at line 2 and at line 5, so it does not name "
                       "one component\n");
  EXPECT_EQ(ReadFile(form), twice);
}

}  // namespace
