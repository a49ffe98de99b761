/*
 * Drives a real dialog for the tests with its surroundings scripted. SetUp installs the hooks,
 * Open builds a dialog whose callbacks log into Calls and Results, and Load queues a chooser
 * answer before clicking the button that asks for it. Calculations outlast the click that starts
 * them, so WaitForCalcs runs before a dialog is replaced or destroyed.
 */
#include "DialogTestUtil.h"

#include <QTest>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <unistd.h>

#include "rtl/Raster.h"
#include "vcl40/Application.h"

TBitmap Squares(int width, int height) {
  TBitmap picture(width, height, TPixelFormat::pf24bit, clWhite);
  FillRect(picture, Rect(10, 10, 30, 25), TBrushSpec{clBlack, TBrushStyle::bsSolid});
  FillRect(picture, Rect(35, 15, 50, 40), TBrushSpec{RGB(100, 100, 100), TBrushStyle::bsSolid});
  return picture;
}

TRegion ExpectedRegion(const TBitmap& picture, const TScanSettings& settings, int viewWidth, int viewHeight) {
  // Computes the region directly from the picture, without a dialog, so a test has something
  // independent of the form's state to compare with.
  return HandOverRegion(ScanLiteral(picture, settings), settings.BackMode, viewWidth, viewHeight);
}

void TDialogTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  Dir = (std::filesystem::temp_directory_path() /
         ("dialog_tests_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name()))
            .string();
  std::filesystem::create_directories(Dir);
  Application->SetMessageBox([this](const std::string&, const std::string& text) { Messages.push_back(text); });
  TOpenPictureDialog::SetHook([this](TOpenPictureDialog&) -> std::optional<std::string> {
    // An unscripted chooser counts as cancelled; otherwise each opening uses up one answer, oldest
    // first.
    if (Chooser.empty()) return std::nullopt;
    auto answer = Chooser.front();
    Chooser.pop_front();
    return answer;
  });
}

void TDialogTest::TearDown() {
  if (Form) WaitForCalcs();
  Form.reset();
  Results.clear();
  // The hooks capture this fixture, so they must be gone before it is.
  TOpenPictureDialog::SetHook(nullptr);
  Application->SetMessageBox(nullptr);
  SetTickCountSource(nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(Dir, ignored);
}

void TDialogTest::Open() {
  // A test may call Open repeatedly. Calls, Results and Messages keep their earlier entries, so
  // tests clear what they compare.
  if (Form) WaitForCalcs();
  Form.reset(new TRgnEditorForm(Application));
  Form->FOnResultRgn = [this](HRGN Value) {
    Calls.push_back("result");
    Results.push_back(std::move(Value));
  };
  Form->FOnNoResultRgn = [this] { Calls.push_back("noresult"); };
  Form->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  Application->ProcessMessages();
}

std::string TDialogTest::Save(const TBitmap& picture, const std::string& name) {
  const std::string path = Dir + "/" + name;
  picture.SaveToFile(path);
  return path;
}

void TDialogTest::Load(std::optional<std::string> path) {
  Chooser.push_back(std::move(path));
  Click(Form->QZorbiButtonPRO3);
}

void TDialogTest::Click(TQZorbiButtonPRO* button) {
  const QPoint centre(button->Width() / 2, button->Height() / 2);
  // The centre must lie inside the button's own region, or the click would prove nothing.
  ASSERT_TRUE(button->ButtonRegion().Contains(centre.x(), centre.y()));
  QTest::mouseClick(button, Qt::LeftButton, {}, centre);
}

void TDialogTest::WaitForCalcs() {
  // Process first: a pending settle pass may start a calculation only once it runs.
  do {
    Application->ProcessMessages();
    // Both must be over: with no calculation running, a settling slider can still start one.
    if (Form->CalcCount() == 0 && !Form->Settling()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (true);
  Application->ProcessMessages();
}

TScanSettings TDialogTest::Settings() const {
  return {Form->QZorbiButtonPRO5->ButtonColor(), Form->QZorbiButtonPRO6->ButtonColor(), Form->RadioButton1->Checked(),
          Form->Accuracy(), Form->Smooth()};
}
