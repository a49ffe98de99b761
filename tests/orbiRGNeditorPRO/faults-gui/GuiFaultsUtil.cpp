/*
 * Gives a GUI fault test its own temporary folder and puts the fixture between the application and
 * its user. SetUp routes errors from the application's handler into Errors and picture dialogs to
 * the scripted Chooser answers. Both hooks capture this, so TearDown removes them before the
 * fixture is destroyed.
 */
#include "GuiFaultsUtil.h"

#include <unistd.h>

#include <memory>

#include "DesignHost.h"
#include "QtTestMain.h"
#include "vcl40/Application.h"
#include "vcl40/ExtDlgs.h"

namespace {

[[maybe_unused]] const bool kHostClasses = AddQtTestSetUp(RegisterHostClasses);

}  // namespace

void TGuiFaultsTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  Dir = std::filesystem::temp_directory_path() /
        ("faults_gui_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
  std::filesystem::create_directories(Dir);
  Application->OnException = [this](TObject*, const std::exception& e) {
    Errors.push_back(e.what());
    if (OnError) OnError();
  };
  TOpenPictureDialog::SetHook([this](TOpenPictureDialog&) -> std::optional<std::string> {
    // With no scripted answer left the dialog counts as cancelled instead of waiting for a user.
    if (Chooser.empty()) return std::nullopt;
    auto answer = std::move(Chooser.front());
    Chooser.pop_front();
    return answer();
  });
}

void TGuiFaultsTest::TearDown() {
  TOpenPictureDialog::SetHook(nullptr);
  Application->OnException = nullptr;
  std::error_code ignored;
  std::filesystem::remove_all(Dir, ignored);
}

std::string TGuiFaultsTest::Save(const TBitmap& picture, const std::string& name) {
  const std::string path = (Dir / name).string();
  picture.SaveToFile(path);
  return path;
}
