// The design host end to end: its loader, its inspector running the region editor, the form files.
#include <gtest/gtest.h>

#include <QRegion>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "ButtonEx.h"
#include "DesignHost.h"
#include "DesignerWindow.h"
#include "PropertyGrid.h"
#include "design/Packages.h"
#include "orbiRGNeditorPRO/QZ_RGNEdPRO.h"
#include "orbiRGNeditorPRO/RgnEdWindowPRO.h"
#include "rtl/Messages.h"
#include "rtl/RegionText.h"
#include "vcl40/Application.h"

namespace {

// RGN_SOURCE_DIR has to be a string literal: it is joined to the path by literal concatenation.
const std::string kSamplePicture = RGN_SOURCE_DIR "/assets/sample.bmp";

// What the real rgnedit binary prints for args.
std::string RunRgnEdit(const std::string& args) {
  std::string output;
  // The command goes through the shell, which splits args at spaces and takes off quotes, so a
  // caller can put a path in single quotes. Only standard output is captured.
  std::FILE* pipe = ::popen((std::string(RGNEDIT_BINARY) + " " + args).c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  // Reads until the pipe is empty, before pclose waits for the process. The length goes to append
  // because the buffer has no terminating zero.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  // pclose returns the wait status, which is 0 only for a normal exit with code 0. A function that
  // returns a value cannot use ASSERT here.
  EXPECT_EQ(::pclose(pipe), 0) << args;
  return output;
}

// Null stands both for a name the form does not have and for a component of another class; derived
// buttons pass the cast.
TQZorbiButtonPRO* ButtonNamed(TForm& form, const std::string& name) {
  return dynamic_cast<TQZorbiButtonPRO*>(form.FindComponent(name));
}

// Gives each test a shown window on the sample form, with the design packages loaded and the
// picture dialog answered by a hook. File is only a name until a test saves to it.
class THostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPackagePath(DefaultPackagePath());
    const auto packages = LoadDesignPackages();
    // A fatal failure here skips the test body, but TearDown still runs, with Window still null.
    ASSERT_EQ(packages.size(), 3u);
    Window = std::make_unique<TDesignerWindow>();
    Window->SetForm(LoadDesignForm(SampleFormPath()), SampleFormPath());
    Window->show();
    TOpenPictureDialog::SetHook([](TOpenPictureDialog&) { return std::optional<std::string>(kSamplePicture); });
    // The process id keeps test runs side by side apart. Tests in one process share the name, so
    // TearDown removes the file.
    File = std::filesystem::temp_directory_path() / ("editor_host_" + std::to_string(::getpid()) + ".dfm");
  }
  void TearDown() override {
    // The window goes while the editor package is still loaded, because its inspector works with
    // that package's editor.
    Window.reset();
    TOpenPictureDialog::SetHook(nullptr);
    UnloadPackage(kEditorPackage);
    // With an error code, remove does not throw, whatever became of the file.
    std::error_code ignored;
    std::filesystem::remove(File, ignored);
  }

  // Needs a selected button, since the inspector is asked for that selection's editor; null when
  // the row has another kind of editor.
  TQZRGNEditorPRO* RegionEditor() {
    return dynamic_cast<TQZRGNEditorPRO*>(Window->Inspector().EditorOf("StringButtonRegion"));
  }

  std::unique_ptr<TDesignerWindow> Window;
  std::filesystem::path File;
};

}  // namespace

TEST_F(THostTest, RegionMadeInTheHostIsTheCommandLinesAndSurvivesTheFormFile) {
  TForm& form = *Window->DesignForm();
  // The sample already carries the command line's region for the picture.
  EXPECT_EQ(ButtonNamed(form, "QZorbiButtonPRO1")->StringButtonRegion(), RunRgnEdit(kSamplePicture));

  TQZorbiButtonPRO* button = ButtonNamed(form, "QZorbiButtonPROEx1");
  ASSERT_NE(button, nullptr);
  // The property starts empty, so any region found later comes from this edit.
  ASSERT_TRUE(button->StringButtonRegion().empty());
  Window->Select(button);
  TQZRGNEditorPRO* editor = RegionEditor();
  ASSERT_NE(editor, nullptr);
  // The same text is expected again once a region is stored: the row does not show the value
  // itself.
  EXPECT_EQ(Window->Inspector().ShownValue("StringButtonRegion"), "String Value");

  std::string args;
  // Queued before EditRow, which returns only when the edit is over; the script runs from inside
  // it, when the dialog exists.
  MessageQueue::Queue([&] {
    TRgnEditorForm& dialog = *editor->Form();
    dialog.QZorbiButtonPRO3->Click();
    // Takes every setting from the dialog before Ok, as the form is gone afterwards. The view size
    // goes along too, so both sides compute from the same input.
    args = std::string(dialog.CalcBackMode() ? "--background" : "--foreground") +
           " --back-color=" + IntToStr(dialog.CalcBackColor()) + " --fore-color=" + IntToStr(dialog.CalcForeColor()) +
           " --accuracy=" + IntToStr(dialog.Accuracy()) + " --smooth=" + IntToStr(dialog.Smooth()) +
           " --view=" + IntToStr(dialog.ViewClientWidth()) + "x" + IntToStr(dialog.ViewClientHeight()) + " " +
           kSamplePicture;
    dialog.QZorbiButtonPRO1->Click();
  });
  Window->Inspector().EditRow("StringButtonRegion");
  EXPECT_EQ(editor->Form(), nullptr);
  // Empty args would mean the script never got as far as reading the settings.
  ASSERT_FALSE(args.empty());

  const std::string stored = button->StringButtonRegion();
  EXPECT_EQ(stored, RunRgnEdit(args));
  EXPECT_EQ(Window->Inspector().ShownValue("StringButtonRegion"), "String Value");
  const TRegion region = RegionFromText(stored);
  EXPECT_FALSE(region.IsEmpty());
  EXPECT_TRUE(button->UsesTextRegion());
  EXPECT_EQ(button->ButtonRegion(), region);
  QRegion expectedMask;
  // TRect holds edges, QRect a size: Left 2 and Right 5 give width 3, columns 2 to 4.
  for (const TRect& r : region.Rects()) expectedMask += QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  EXPECT_EQ(button->mask(), expectedMask);

  Window->SaveForm(File);
  // A second form built from the file alone, so the checks below see what was written and not what
  // is in memory.
  TOwned<TForm> reopened = LoadDesignForm(File);
  TQZorbiButtonPRO* again = ButtonNamed(*reopened, "QZorbiButtonPROEx1");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->StringButtonRegion(), stored);
  EXPECT_NE(dynamic_cast<TQZorbiButtonPROEx*>(again), nullptr);
}

// Save replaces the form and nothing else: a file at any temporary-like name, the form's link and mode.
TEST_F(THostTest, SaveTouchesOnlyTheForm) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("editor_host_save_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "real");
  const fs::path real = dir / "real" / "form.dfm", link = dir / "form.dfm";
  {
    std::FILE* f = std::fopen(real.c_str(), "w");
    std::fputs("old", f);
    std::fclose(f);
  }
  // Owner-only access differs from what a new file gets under a usual umask, so a save that lost
  // the mode would show.
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  // A relative target is resolved from the link's own folder, dir.
  fs::create_symlink("real/form.dfm", link);
  fs::create_symlink(dir / "victim", dir / "form.dfm.tmp");  // a save through it would create victim
  {
    std::FILE* f = std::fopen((dir / "real" / "form.dfm.tmp").c_str(), "w");
    std::fputs("mine", f);
    std::fclose(f);
  }

  Window->SaveForm(link);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_symlink(dir / "form.dfm.tmp"));
  EXPECT_FALSE(fs::exists(dir / "victim"));
  // Still the four bytes of "mine".
  EXPECT_EQ(fs::file_size(dir / "real" / "form.dfm.tmp"), 4u);
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The form and the planted .tmp file make two; a temporary left behind by the save would be a
  // third.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 2);
  TOwned<TForm> reopened = LoadDesignForm(link);
  EXPECT_NE(ButtonNamed(*reopened, "QZorbiButtonPRO1"), nullptr);

  // A folder that does not exist: the message names the file and the reason.
  try {
    Window->SaveForm(dir / "none" / "x.dfm");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(),
              "Cannot write file \"" + (dir / "none" / "x.dfm").string() + "\": No such file or directory");
  }
  fs::remove_all(dir);
}

// Save checks the file is as it was opened or last saved: when another program (here rgnedit
// --into) wrote it meanwhile, the user is asked, and keeping their file saves nothing.
TEST_F(THostTest, SaveAsksBeforeOverwritingAFileChangedOnDisk) {
  auto read = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  std::vector<std::string> questions;
  // False stands for the user keeping the file on disk.
  bool overwrite = false;
  Window->AskOverwrite = [&](const std::string& question) {
    questions.push_back(question);
    return overwrite;
  };
  // Creates File and makes it the one that FileSave writes to and compares with from here on.
  ASSERT_TRUE(Window->SaveForm(File));
  const std::string ours = read(File);
  ASSERT_TRUE(Window->FileSave());  // unchanged on disk: no question
  EXPECT_TRUE(questions.empty());

  RunRgnEdit("--accuracy 60 --into '" + File.string() + "' --component QZorbiButtonPRO1 '" + kSamplePicture + "'");
  const std::string theirs = read(File);
  // Comparing inside ASSERT_TRUE keeps two whole form files out of the failure message.
  ASSERT_TRUE(theirs != ours) << "rgnedit left the form as it was";
  EXPECT_FALSE(Window->FileSave());
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], File.filename().string() +
                              " has changed on disk since it was opened or last saved. "
                              "Overwrite it?");
  EXPECT_TRUE(read(File) == theirs);
  EXPECT_EQ(Window->StatusNote(), "Not saved: " + File.string() + " changed on disk");

  overwrite = true;
  EXPECT_TRUE(Window->FileSave());
  // The form in memory never took in rgnedit's change, so saving it gives back the earlier bytes
  // exactly.
  EXPECT_TRUE(read(File) == ours);
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_TRUE(Window->FileSave());  // saved by us last: asked no more
  EXPECT_EQ(questions.size(), 2u);
}

TEST_F(THostTest, ClosingWhileTheDialogIsOpenEndsTheEditFirst) {
  TQZorbiButtonPRO* button = ButtonNamed(*Window->DesignForm(), "QZorbiButtonPRO1");
  const std::string before = button->StringButtonRegion();
  Window->Select(button);
  TQZRGNEditorPRO* editor = RegionEditor();
  ASSERT_NE(editor, nullptr);
  bool stillOpen = false;
  // Nothing to save, but the editor holds a picture: the host asks before it ends the editor.
  std::vector<std::string> questions;
  Window->AskSave = [&](const std::string& question) {
    questions.push_back(question);
    return TSaveAnswer::Discard;
  };
  MessageQueue::Queue([&] {
    editor->Form()->QZorbiButtonPRO3->Click();  // calculations running
    // Called from within the running edit, so the window cannot go yet: it has to stay visible
    // until EditRow has returned.
    Window->close();
    stillOpen = Window->isVisible();
  });
  Window->Inspector().EditRow("StringButtonRegion");
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(editor->Form(), nullptr);
  // The postponed close is carried out from the message queue, after the edit has unwound.
  Application->ProcessMessages();
  EXPECT_FALSE(Window->isVisible());
  EXPECT_EQ(button->StringButtonRegion(), before);
}
