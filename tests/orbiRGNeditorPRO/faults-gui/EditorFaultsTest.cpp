// The property editor under faults, and one leak-checked run of the design host from loading the
// packages to closing, as a developer would go through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "DesignHost.h"
#include "DesignerWindow.h"
#include "GuiFaultsUtil.h"
#include "PropertyGrid.h"
#include "design/DesignIntf.h"
#include "design/Packages.h"
#include "orbiRGNeditorPRO/QZ_RGNEdPRO.h"
#include "orbiRGNeditorPRO/RgnEdWindowPRO.h"
#include "rtl/FaultHook.h"
#include "rtl/Messages.h"
#include "rtl/RegionText.h"
#include "rtl/Threads.h"
#include "vcl40/Application.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

const std::string kSamplePicture = RGN_SOURCE_DIR "/assets/sample.bmp";

// A button whose region property refuses the first value stored, as a failing store would.
class TRefusingOnceButton : public TQZorbiButtonPRO {
  Q_OBJECT
  Q_PROPERTY(std::string StringButtonRegion READ StringButtonRegion WRITE Store)

 public:
  TRefusingOnceButton() : TQZorbiButtonPRO(nullptr) {}
  void Store(const std::string& value) {
    if (Refusals++ == 0) throw EPropertyError("the form is read-only: the region cannot be stored");
    SetStringButtonRegion(value);
  }
  int Refusals = 0;
};

class EditorFaults : public TGuiFaultsTest {
 protected:
  void SetUp() override {
    TGuiFaultsTest::SetUp();
    SetPackagePath(DefaultPackagePath());
    LoadDesignPackages();
  }
  void TearDown() override {
    TThread::WaitForAllFreed();
    UnloadPackage(kEditorPackage);
    TGuiFaultsTest::TearDown();
  }
};

}  // namespace

// The store raises inside Ok: the error reaches Application's handler, the editor is not done and
// holds nothing, the dialog stays open, and a second Ok stores the region.
TEST_F(EditorFaults, FailedStoreThenSecondOkStores) {
  TRefusingOnceButton button;
  std::unique_ptr<TPropertyEditor> base = CreatePropertyEditor({&button}, "StringButtonRegion");
  auto* editor = dynamic_cast<TQZRGNEditorPRO*>(base.get());
  ASSERT_NE(editor, nullptr);
  const std::size_t liveBefore = TThread::LiveCount();

  bool openAfterError = false, doneAfterError = true, heldAfterError = true;
  std::string expected;
  OnError = [&] {
    TRgnEditorForm* form = editor->Form();
    openAfterError = form && form->Showing();
    doneAfterError = editor->Done();
    heldAfterError = editor->HoldsRegion();
    MessageQueue::Queue([form] { form->QZorbiButtonPRO1->Click(); });  // Ok again
  };
  Chooser.push_back([] { return kSamplePicture; });
  MessageQueue::Queue([&] {
    TRgnEditorForm& form = *editor->Form();
    form.QZorbiButtonPRO3->Click();  // LoadBitmap
    TBitmap picture;
    picture.LoadFromFile(kSamplePicture);
    const TScanSettings settings{form.CalcBackColor(), form.CalcForeColor(), form.CalcBackMode(), form.Accuracy(),
                                 form.Smooth()};
    expected = RegionToText(HandOverRegion(ScanFast(picture, settings), settings.BackMode, form.ViewClientWidth(),
                                           form.ViewClientHeight()));
    form.QZorbiButtonPRO1->Click();  // Ok
  });
  editor->Edit();

  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find("cannot be stored"), std::string::npos) << Errors[0];
  EXPECT_TRUE(openAfterError);
  EXPECT_FALSE(doneAfterError);
  EXPECT_FALSE(heldAfterError);
  EXPECT_EQ(button.Refusals, 2);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(button.StringButtonRegion(), expected);
  EXPECT_TRUE(editor->Done());
  EXPECT_EQ(editor->Form(), nullptr);
  EXPECT_FALSE(editor->HoldsRegion());
  TThread::WaitForAllFreed();
  EXPECT_EQ(TThread::LiveCount(), liveBefore);
}

// Ok's own calculation cannot hand its region over (allocation failure): Ok must not close as if it
// had stored something. The developer is told, the dialog stays open, and Ok works once memory is
// back.
TEST_F(EditorFaults, OkWhoseHandOverFailsSaysSoAndStaysOpen) {
  const std::string oldValue = RegionToText(TRegion(Rect(0, 0, 2, 2)));
  TQZorbiButtonPRO button(nullptr);
  button.SetStringButtonRegion(oldValue);
  std::unique_ptr<TPropertyEditor> base = CreatePropertyEditor({&button}, "StringButtonRegion");
  auto* editor = dynamic_cast<TQZRGNEditorPRO*>(base.get());
  ASSERT_NE(editor, nullptr);

  bool openAfterFailedOk = false, doneAfterFailedOk = true;
  Chooser.push_back([] { return kSamplePicture; });
  MessageQueue::Queue([&] {
    TRgnEditorForm& form = *editor->Form();
    form.QZorbiButtonPRO4->Click();  // live preview off: Ok's calculation is the only one
    form.QZorbiButtonPRO3->Click();
    SetAllocationFaultHook([](const char* site) { return std::string(site) == "hand-over"; });
    try {
      form.QZorbiButtonPRO1->Click();  // Ok
    } catch (const std::exception& e) {
      Errors.push_back(e.what());  // what would reach Application's handler
    }
    SetAllocationFaultHook(nullptr);
    openAfterFailedOk = form.Showing();
    doneAfterFailedOk = editor->Done();
    if (openAfterFailedOk) form.QZorbiButtonPRO1->Click();
  });
  editor->Edit();
  SetAllocationFaultHook(nullptr);

  EXPECT_TRUE(openAfterFailedOk) << "Ok closed the dialog although it had no region to deliver";
  EXPECT_FALSE(doneAfterFailedOk);
  ASSERT_EQ(Errors.size(), 1u) << "the failed Ok was not reported";
  EXPECT_NE(button.StringButtonRegion(), oldValue) << "the second Ok stored nothing";
  EXPECT_FALSE(RegionFromText(button.StringButtonRegion()).IsEmpty());
  EXPECT_EQ(editor->Form(), nullptr);
}

// Ok's own scan fails (its region cannot grow): whether the dialog shows a preview's region (live
// preview on) or the empty one it started with (off), Ok stores neither. It says why, stays open,
// the old value stays, and Ok works once memory is back.
TEST_F(EditorFaults, OkWhoseScanFailsStoresNothing) {
  for (const bool realTime : {true, false}) {
    SCOPED_TRACE(realTime ? "RealTime on" : "RealTime off");
    Errors.clear();
    const std::string oldValue = RegionToText(TRegion(Rect(0, 0, 2, 2)));
    TQZorbiButtonPRO button(nullptr);
    button.SetStringButtonRegion(oldValue);
    std::unique_ptr<TPropertyEditor> base = CreatePropertyEditor({&button}, "StringButtonRegion");
    auto* editor = dynamic_cast<TQZRGNEditorPRO*>(base.get());
    ASSERT_NE(editor, nullptr);

    bool openAfterFailedOk = false, doneAfterFailedOk = true;
    std::string valueAfterFailedOk;
    Chooser.push_back([] { return kSamplePicture; });
    MessageQueue::Queue([&] {
      TRgnEditorForm& form = *editor->Form();
      if (!realTime) form.QZorbiButtonPRO4->Click();
      form.QZorbiButtonPRO3->Click();
      // The preview's calculation, if any, hands its region over before the fault.
      TApplication::ProcessMessagesUntil([&] { return form.CalcCount() == 0; });
      ASSERT_EQ(form.Region() != nullptr && !form.Region()->IsEmpty(), realTime);
      SetAllocationFaultHook([](const char* site) { return std::string(site) == "region growth"; });
      try {
        form.QZorbiButtonPRO1->Click();  // Ok
      } catch (const std::exception& e) {
        Errors.push_back(e.what());  // what would reach Application's handler
      }
      SetAllocationFaultHook(nullptr);
      openAfterFailedOk = form.Showing();
      doneAfterFailedOk = editor->Done();
      valueAfterFailedOk = button.StringButtonRegion();
      if (openAfterFailedOk) form.QZorbiButtonPRO1->Click();
    });
    editor->Edit();
    SetAllocationFaultHook(nullptr);

    EXPECT_TRUE(openAfterFailedOk) << "Ok closed the dialog although its calculation failed";
    EXPECT_FALSE(doneAfterFailedOk);
    EXPECT_TRUE(valueAfterFailedOk == oldValue) << "Ok stored a region no calculation of its own produced";
    ASSERT_EQ(Errors.size(), 1u) << "the failed Ok was not reported";
    EXPECT_NE(Errors[0].find("Press Ok to try again"), std::string::npos) << Errors[0];
    EXPECT_NE(button.StringButtonRegion(), oldValue) << "the second Ok stored nothing";
    EXPECT_FALSE(RegionFromText(button.StringButtonRegion()).IsEmpty());
    EXPECT_EQ(editor->Form(), nullptr);
    TThread::WaitForAllFreed();
  }
}

// Load the packages, select a button, Edit with the chooser on the sample picture, Ok, save the
// form, open it again, close. Under AddressSanitizer a leak check runs once everything is gone.
TEST_F(EditorFaults, DesignHostRoundTripLeavesNothingBehind) {
  const std::filesystem::path file = Dir / "designed.dfm";
  std::string stored;
  {
    auto window = std::make_unique<TDesignerWindow>();
    window->SetForm(LoadDesignForm(SampleFormPath()), SampleFormPath());
    window->show();
    auto* button = dynamic_cast<TQZorbiButtonPRO*>(window->DesignForm()->FindComponent("QZorbiButtonPROEx1"));
    ASSERT_NE(button, nullptr);
    window->Select(button);
    auto* editor = dynamic_cast<TQZRGNEditorPRO*>(window->Inspector().EditorOf("StringButtonRegion"));
    ASSERT_NE(editor, nullptr);
    Chooser.push_back([] { return kSamplePicture; });
    MessageQueue::Queue([editor] {
      editor->Form()->QZorbiButtonPRO3->Click();
      editor->Form()->QZorbiButtonPRO1->Click();
    });
    window->Inspector().EditRow("StringButtonRegion");
    stored = button->StringButtonRegion();
    ASSERT_FALSE(stored.empty());
    EXPECT_FALSE(RegionFromText(stored).IsEmpty());

    window->SaveForm(file);
    window->OpenForm(file);
    auto* again = dynamic_cast<TQZorbiButtonPRO*>(window->DesignForm()->FindComponent("QZorbiButtonPROEx1"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->StringButtonRegion(), stored);
    window->close();
    Application->ProcessMessages();
  }
  EXPECT_TRUE(Errors.empty()) << Errors.front();
  TThread::WaitForAllFreed();
  UnloadPackage(kEditorPackage);
  EXPECT_TRUE(LoadedPackages().empty());
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaks (listed above)";
#endif
  LoadDesignPackages();  // for the fixture's teardown
}

#include "EditorFaultsTest.moc"
