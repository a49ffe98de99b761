/*
 * Loads the real design packages and drives the region property editor as a designer would,
 * checking what ends up in a button's StringButtonRegion. The dialog tests queue their steps first
 * and then call Edit, which runs the message loop that executes those steps on the open form; a
 * result travels from the form's Ok through the editor into the button. The fixture shares one
 * editor, one button, a scripted picture chooser and a list of reported errors. Package loading is
 * process-wide state, so the tests that load packages also unload them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <unistd.h>

#include "ButtonEx.h"
#include "DesignHost.h"
#include "QtTestMain.h"
#include "TestComponents.h"
#include "design/DesignEditors.h"
#include "design/Packages.h"
#include "orbiRGNeditorPRO/QZ_RGNEdPRO.h"
#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "orbiRGNeditorPRO/RgnEdWindowPRO.h"
#include "orbiRGNeditorPRO/RgnEdWindowPRO_dfm.h"
#include "rtl/Bitmap.h"
#include "rtl/Messages.h"
#include "rtl/Raster.h"
#include "rtl/RegionText.h"
#include "vcl40/Application.h"

namespace {

// The constant exists for its initialiser, which hands over the registration function during
// static initialisation, before any test runs.
[[maybe_unused]] const bool kHostClasses = AddQtTestSetUp(RegisterHostClasses);

// A button whose region property refuses every value, as a failing store would.
class TRefusingButton : public TQZorbiButtonPRO {
  Q_OBJECT
  Q_PROPERTY(std::string StringButtonRegion READ StringButtonRegion WRITE Refuse)

 public:
  TRefusingButton() : TQZorbiButtonPRO(nullptr) {}
  // The property redeclared above hides the inherited one in the meta-object, so a write by
  // property name lands here. It throws before anything is stored, while reads still use the
  // inherited getter.
  void Refuse(const std::string&) { throw EPropertyError("the region cannot be stored"); }
};

// Counts region dialogs among the components Application owns, so a form that outlived its Edit
// shows up even when the editor no longer points to it.
int OpenDialogs() {
  int count = 0;
  for (int i = 0; i < Application->ComponentCount(); ++i)
    if (dynamic_cast<TRgnEditorForm*>(Application->Components(i))) ++count;
  return count;
}

// The packages loaded, a button to edit, the chooser scripted and errors recorded.
class TEditorTest : public ::testing::Test {
 protected:
  // The path must be set before loading, and the packages must be loaded before EditorFor can
  // obtain a region editor.
  void SetUp() override {
    SetPackagePath(DefaultPackagePath());
    LoadDesignPackages();
    // Process id and test name keep parallel runs apart: process 1234 running
    // EveryEditOpensAFreshDialog uses editor_tests_1234_EveryEditOpensAFreshDialog.
    Dir = std::filesystem::temp_directory_path() / ("editor_tests_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Dir);
    // The message is recorded before OnError runs, so a test's callback already finds it in
    // Errors.
    Application->OnException = [this](TObject*, const std::exception& e) {
      Errors.push_back(e.what());
      if (OnError) OnError();
    };
    // Picture is read when the chooser is asked, not here, so a test may set it after SetUp. While
    // it is unset the hook returns an empty optional.
    TOpenPictureDialog::SetHook([this](TOpenPictureDialog&) { return std::optional<std::string>(Picture); });
    Button.reset(new TQZorbiButtonPROEx(nullptr));
    // A recognisable starting value lets tests tell an untouched property from one that was
    // written.
    Button->SetStringButtonRegion("old value");
  }
  // The editor goes before the button it edits and before its package is unloaded. The chooser
  // hook and the exception handler capture this fixture, so both must be cleared before it is
  // destroyed.
  void TearDown() override {
    Editor.reset();
    Button.reset();
    TOpenPictureDialog::SetHook(nullptr);
    Application->OnException = nullptr;
    UnloadPackage(kEditorPackage);
    // Passing an error code makes a failed removal harmless instead of throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }

  // Replaces the fixture's current editor. The returned reference is valid until the next call or
  // TearDown, and the component must outlive its use.
  TQZRGNEditorPRO& EditorFor(TComponent& component) {
    auto editor = CreatePropertyEditor({&component}, "StringButtonRegion");
    auto* region = dynamic_cast<TQZRGNEditorPRO*>(editor.get());
    if (!region) throw Exception("no region editor");
    // Ownership moves after the cast has succeeded; on a failed cast the base pointer still owns
    // the editor and frees it during the throw.
    editor.release();
    Editor.reset(region);
    return *region;
  }

  // Queues steps that run on the dialog once Edit's loop is going.
  void Script(std::function<void(TRgnEditorForm&)> steps) {
    // The steps are moved into the queued closure because they outlive this call. Call Script
    // before Edit, and let the steps lead to the dialog closing, since Edit does not return while
    // its loop runs.
    MessageQueue::Queue([this, steps = std::move(steps)] {
      ASSERT_NE(Editor->Form(), nullptr);
      steps(*Editor->Form());
    });
  }

  // A small picture: a black block on white; in background mode at white it is the region.
  std::string SmallPicture() {
    // Two blocks separated by a white gap give a region that is more than a single rectangle.
    TBitmap picture(40, 30, TPixelFormat::pf24bit, clWhite);
    FillRect(picture, Rect(5, 4, 25, 20), TBrushSpec{clBlack, TBrushStyle::bsSolid});
    FillRect(picture, Rect(30, 10, 36, 28), TBrushSpec{clBlack, TBrushStyle::bsSolid});
    const std::string path = (Dir / "small.bmp").string();
    picture.SaveToFile(path);
    return path;
  }

  // Checks the editor's own state and the application's list separately: a cleared form pointer
  // alone would not reveal a dialog left behind.
  void ExpectIdle(const TQZRGNEditorPRO& editor) {
    EXPECT_EQ(editor.Form(), nullptr);
    EXPECT_FALSE(editor.HoldsRegion());
    EXPECT_EQ(OpenDialogs(), 0);
  }

  std::filesystem::path Dir;
  std::optional<std::string> Picture;
  std::vector<std::string> Errors;
  std::function<void()> OnError;
  TOwned<TQZorbiButtonPROEx> Button;
  std::unique_ptr<TQZRGNEditorPRO> Editor;
};

// The region text of a scan of file with the dialog's settings, as the dialog hands it over.
std::string ExpectedText(const std::string& file, const TScanSettings& settings, int viewWidth, int viewHeight) {
  // Recomputes the result from the file, independently of the dialog's own calculation, so a test
  // compares two separate runs with equal settings and view size.
  TBitmap picture;
  picture.LoadFromFile(file);
  return RegionToText(HandOverRegion(ScanLiteral(picture, settings), settings.BackMode, viewWidth, viewHeight));
}

TScanSettings SettingsOf(TRgnEditorForm& form) {
  // Positional initialisation: the order must follow the fields of TScanSettings. The values come
  // from live controls, so call this while the form exists.
  return {form.CalcBackColor(), form.CalcForeColor(), form.CalcBackMode(), form.Accuracy(), form.Smooth()};
}

}  // namespace

TEST(EditorPackage, IdentityUnitsAndResources) {
  SetPackagePath(DefaultPackagePath());
  LoadDesignPackages();
  const TPackage* package = FindPackage("orbiRGNeditorPRO");
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(package->Description(), "Editor PRO of regions v 1.20");
  EXPECT_EQ(package->Requires(), (std::vector<std::string>{"orbibuttonPRO", "vcl40"}));
  EXPECT_EQ(package->Units(),
            (std::vector<std::string>{"SysInit", "orbiRGNeditorPRO", "RgnCalcPRO", "RgnEdWindowPRO", "QZ_RGNEdPRO"}));
  EXPECT_EQ(package->Flags(), std::uint32_t(pfNeverBuild));
  int registering = 0;
  // Each unit with a registration function adds 1. A total of 1 plus the next check pins it to
  // QZ_RGNEdPRO.
  for (const TPackageUnit& unit : package->Info().Units) registering += unit.Register != nullptr;
  EXPECT_EQ(registering, 1);
  EXPECT_NE(package->Info().FindUnit("QZ_RGNEdPRO")->Register, nullptr);

  std::vector<std::string> order;
  for (const TPackageListEntry& entry : LoadedPackages()) order.push_back(entry.Name);
  // Required packages come before those that need them, so the editor package is last.
  EXPECT_EQ(order, (std::vector<std::string>{"vcl40", "orbibuttonPRO", "orbiRGNeditorPRO"}));
  EXPECT_EQ(FindPackage("orbibuttonPRO")->Requires(), std::vector<std::string>{"vcl40"});

  const TPackageResource* description = package->FindResource("DESCRIPTION");
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(Utf16LeToUtf8(description->Data), "Editor PRO of regions v 1.20");
  const TPackageResource* form = package->FindResource("TRGNEDITORFORM");
  ASSERT_NE(form, nullptr);
  // Compares by explicit length, so the resource needs no terminating zero and extra bytes would
  // fail.
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(form->Data.data()), form->Data.size()),
            RgnEdWindowPROFormText);
  for (const char* name : {"PACKAGEINFO", "PACKAGEOPTIONS", "VS_VERSION_INFO"})
    EXPECT_NE(package->FindResource(name), nullptr) << name;
  const TPackageResource* version = package->FindResource("VS_VERSION_INFO");
  const std::string versionText(reinterpret_cast<const char*>(version->Data.data()), version->Data.size());
  EXPECT_NE(versionText.find("FileVersion: 1.0.0.0\n"), std::string::npos);
  EXPECT_NE(versionText.find("ProductVersion: 1.0.0.0\n"), std::string::npos);

  // The icon: one 32 x 32 image of 16 colours whose palette and pixels are the asset's.
  const TPackageResource* icon = package->FindResource("MAINICON");
  ASSERT_NE(icon, nullptr);
  const auto& data = icon->Data;
  // An icon file has a 6-byte header and a 16-byte entry (22), a 40-byte bitmap header, 16 palette
  // entries of 4 bytes (64), 32 x 32 pixels at 4 bits (512) and a 1-bit mask (128), 766 bytes in
  // all. The fixed offsets below depend on this size.
  ASSERT_EQ(data.size(), 22u + 40 + 64 + 512 + 128);
  EXPECT_EQ(data[4], 1);        // one image
  EXPECT_EQ(data[6], 32);       // width
  EXPECT_EQ(data[7], 32);       // height
  EXPECT_EQ(data[8], 16);       // colours
  EXPECT_EQ(data[22 + 14], 4);  // bits per pixel
  std::FILE* f = std::fopen(RGN_SOURCE_DIR "/assets/stone-icon.bmp", "rb");
  ASSERT_NE(f, nullptr);
  // The buffer is larger than the expected 630 bytes, so an asset that is too long fails the size
  // check instead of being cut to fit.
  std::vector<unsigned char> bmp(1024);
  bmp.resize(std::fread(bmp.data(), 1, bmp.size(), f));
  std::fclose(f);
  ASSERT_EQ(bmp.size(), 14u + 40 + 64 + 512);
  // Skips 54 header bytes in the bitmap and 62 in the icon, then compares 576 bytes of palette and
  // pixels. The icon's mask has no counterpart in the bitmap and is not compared.
  EXPECT_TRUE(std::equal(bmp.begin() + 54, bmp.end(), data.begin() + 22 + 40));
  // Unloading the editor package must also release the packages it pulled in.
  UnloadPackage(kEditorPackage);
  EXPECT_EQ(FindPackage("orbiRGNeditorPRO"), nullptr);
  EXPECT_EQ(FindPackage("vcl40"), nullptr);
}

TEST(EditorPackage, MissingRequiredPackageIsRefusedCleanly) {
  // A folder that holds the editor package but not the packages it requires.
  const auto dir = std::filesystem::temp_directory_path() / ("editor_missing_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const auto& folder : DefaultPackagePath())
    if (std::filesystem::exists(folder / "liborbiRGNeditorPRO.so"))
      std::filesystem::create_symlink(folder / "liborbiRGNeditorPRO.so", dir / "liborbiRGNeditorPRO.so");
  // Narrowing the path to this folder lets the loader find the editor package but fail on its
  // first requirement.
  SetPackagePath({dir});
  try {
    LoadDesignPackages();
    ADD_FAILURE() << "loaded without orbibuttonPRO";
  } catch (const EPackageError& e) {
    EXPECT_NE(std::string(e.what()).find("required package orbibuttonPRO"), std::string::npos) << e.what();
  }
  // The path is global, so it is restored for later tests.
  SetPackagePath(DefaultPackagePath());
  // A failed load must leave nothing behind, not even the editor package that was found.
  for (const char* name : {"orbiRGNeditorPRO", "orbibuttonPRO", "vcl40"}) EXPECT_EQ(FindPackage(name), nullptr) << name;
  EXPECT_TRUE(LoadedPackages().empty());
  TQZorbiButtonPRO button(nullptr);
  const QMetaObject* meta = button.metaObject();
  // With no registration in force, the same property resolves to some other editor class.
  EXPECT_FALSE(GetEditorClass(meta, meta->property(meta->indexOfProperty("StringButtonRegion"))).Is<TQZRGNEditorPRO>());
  std::filesystem::remove_all(dir);
}

TEST_F(TEditorTest, RegistrationMatchesTheButtonFamilyOnly) {
  TQZorbiButtonPRO base(nullptr);
  TUnrelated unrelated;
  struct TCase {
    TComponent* Component;
    const char* Property;
    bool RegionEditor;
  } cases[] = {
      {&base, "StringButtonRegion", true}, {Button.get(), "StringButtonRegion", true}, {&base, "Caption", false},
      {Button.get(), "Note", false},       {&unrelated, "StringButtonRegion", false},
  };
  for (const TCase& c : cases) {
    auto editor = CreatePropertyEditor({c.Component}, c.Property);
    const bool isRegion = dynamic_cast<TQZRGNEditorPRO*>(editor.get()) != nullptr;
    EXPECT_EQ(isRegion, c.RegionEditor) << c.Component->AsObject()->metaObject()->className() << "." << c.Property;
    if (!c.RegionEditor) {
      EXPECT_NE(dynamic_cast<TStringProperty*>(editor.get()), nullptr) << c.Property;
    }
    if (isRegion) {
      EXPECT_EQ(editor->GetAttributes(), TPropertyAttributes{paDialog});
    }
  }
  UnloadPackage(kEditorPackage);
  EXPECT_FALSE(dynamic_cast<TQZRGNEditorPRO*>(CreatePropertyEditor({&base}, "StringButtonRegion").get()));
  // Restores the loaded state SetUp created, which TearDown expects to unload.
  LoadDesignPackages();
}

TEST_F(TEditorTest, ShowsStringValueAndIgnoresTypedText) {
  TQZRGNEditorPRO& editor = EditorFor(*Button);
  const std::string region = RegionToText(TRegion(Rect(0, 0, 10, 5)));
  // Covers an empty value, a real region text and bytes that are not valid UTF-8; none of them may
  // affect the displayed text or be changed by typing.
  for (const std::string& value : {std::string(), region, std::string("\x80\xff typed")}) {
    Button->SetStringButtonRegion(value);
    EXPECT_EQ(editor.GetValue(), "String Value");
    editor.SetValue("typed text");
    EXPECT_EQ(Button->StringButtonRegion(), value);
    EXPECT_EQ(editor.GetValue(), "String Value");
  }
}

TEST_F(TEditorTest, DeliveredRegionIsStoredAsItsText) {
  TQZRGNEditorPRO& editor = EditorFor(*Button);
  // The rectangles lie in different rows with different horizontal extents, so they cannot merge
  // and the region keeps three.
  const TRect three[] = {Rect(3, 1, 300, 2), Rect(5, 2, 7, 3), Rect(0, 10, 4, 12)};
  struct TCase {
    TRegion Region;
    std::size_t Length;
  } cases[] = {
      {TRegion(), 64},
      {TRegion(Rect(0, 0, 10, 5)), 96},
      {TRegion::FromRects(three), 64 + 32 * 3},
  };
  for (const TCase& c : cases) {
    // Resetting first prevents the previous case's text from passing as this one's result.
    Button->SetStringButtonRegion("old value");
    // GetRGN1 takes ownership, so it gets a copy and the case's region remains for comparison. No
    // dialog is needed for this path.
    editor.GetRGN1(std::make_unique<TRegion>(c.Region));
    const std::string& stored = Button->StringButtonRegion();
    EXPECT_EQ(stored.size(), c.Length);
    EXPECT_EQ(stored, EncodeRegionText(c.Region.RegionData()));
    EXPECT_EQ(RegionFromText(stored), c.Region);
    EXPECT_TRUE(editor.Done());
    EXPECT_FALSE(editor.HoldsRegion());
  }
}

TEST_F(TEditorTest, FailedStoreLeavesGetRGN1WithNothingHeld) {
  TRefusingButton refusing;
  TQZRGNEditorPRO& editor = EditorFor(refusing);
  // The exception reaches the caller, Done stays false, and the delivered region is not kept for a
  // retry.
  EXPECT_THROW(editor.GetRGN1(std::make_unique<TRegion>(Rect(0, 0, 4, 4))), EPropertyError);
  EXPECT_FALSE(editor.Done());
  EXPECT_FALSE(editor.HoldsRegion());
  EXPECT_EQ(refusing.StringButtonRegion(), "");
}

TEST_F(TEditorTest, EveryEditOpensAFreshDialog) {
  TQZRGNEditorPRO& editor = EditorFor(*Button);
  Picture = SmallPicture();
  // Changes the picture, the real-time switch and the radio choice, so that anything carried over
  // would be visible in the second Edit.
  Script([](TRgnEditorForm& form) {
    form.QZorbiButtonPRO3->Click();  // LoadBitmap
    form.QZorbiButtonPRO4->Click();  // RealTime off
    // Changing the mode can leave calculations pending; the loop below pumps messages until the
    // count reaches zero before the state is checked.
    form.RadioButton2->SetChecked(true);
    while (form.CalcCount() > 0) Application->ProcessMessages();
    EXPECT_TRUE(form.IsBitmapLoaded());
    form.QZorbiButtonPRO2->Click();  // Cancel
  });
  editor.Edit();
  ExpectIdle(editor);
  Script([](TRgnEditorForm& form) {
    EXPECT_FALSE(form.IsBitmapLoaded());
    EXPECT_TRUE(form.RealTime());
    EXPECT_TRUE(form.RadioButton1->Checked());
    // A new dialog already has a region object, but an empty one. The assertion guards the
    // dereference that follows.
    ASSERT_NE(form.Region(), nullptr);
    EXPECT_TRUE(form.Region()->IsEmpty());
    form.Close();
  });
  editor.Edit();
  ExpectIdle(editor);
  EXPECT_EQ(Button->StringButtonRegion(), "old value");
}

TEST_F(TEditorTest, WaysOutWithoutAResultLeaveTheValue) {
  TQZRGNEditorPRO& editor = EditorFor(*Button);
  Picture = SmallPicture();
  const std::function<void(TRgnEditorForm&)> ways[] = {
      [](TRgnEditorForm& form) { form.QZorbiButtonPRO1->Click(); },  // Ok without a picture
      [](TRgnEditorForm& form) { form.QZorbiButtonPRO2->Click(); },  // Cancel
      [](TRgnEditorForm& form) { form.Close(); },                    // the window's close
      [](TRgnEditorForm& form) {                                     // a picture, then Cancel
        form.QZorbiButtonPRO3->Click();
        form.QZorbiButtonPRO2->Click();
      },
  };
  // One editor serves all four ways, so each round also shows that the previous one left it
  // reusable.
  for (const auto& way : ways) {
    Script(way);
    editor.Edit();
    ExpectIdle(editor);
    // Done is true even though nothing was delivered; it stays false when a store fails.
    EXPECT_TRUE(editor.Done());
    EXPECT_EQ(Button->StringButtonRegion(), "old value");
  }
  EXPECT_TRUE(Errors.empty());
}

TEST_F(TEditorTest, OkStoresTheRegionEvenWhenCancelledDuringItsWait) {
  TQZRGNEditorPRO& editor = EditorFor(*Button);
  Picture = SmallPicture();
  std::string expected;
  bool hiddenBeforeResult = false;
  Script([&](TRgnEditorForm& form) {
    form.QZorbiButtonPRO3->Click();
    // Must run before Ok, while the form's settings and view size can still be read.
    expected = ExpectedText(*Picture, SettingsOf(form), form.ViewClientWidth(), form.ViewClientHeight());
    // Runs inside Ok's wait: Ok's own calculation reports only after it.
    MessageQueue::Queue([&] {
      // Cancel hides the form while the old value is still in place, which proves the later store
      // comes from the Ok already under way.
      form.QZorbiButtonPRO2->Click();
      hiddenBeforeResult = !form.Showing() && Button->StringButtonRegion() == "old value";
    });
    form.QZorbiButtonPRO1->Click();
  });
  editor.Edit();
  ExpectIdle(editor);
  EXPECT_TRUE(hiddenBeforeResult);
  // Guards against a script that never ran, and the last check rules out a match between two empty
  // regions.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Button->StringButtonRegion(), expected);
  EXPECT_FALSE(RegionFromText(expected).IsEmpty());
}

TEST_F(TEditorTest, FailedStoreIsReportedAndTheDialogStaysOpen) {
  TRefusingButton refusing;
  TQZRGNEditorPRO& editor = EditorFor(refusing);
  Picture = SmallPicture();
  bool openAfterError = false;
  OnError = [&] {
    TRgnEditorForm* form = editor.Form();
    openAfterError = form && form->Showing() && !editor.Done();
    // The click is queued so that the error handler returns first. Without it the dialog would
    // stay open and Edit would not return.
    MessageQueue::Queue([form] { form->QZorbiButtonPRO2->Click(); });
  };
  Script([](TRgnEditorForm& form) {
    form.QZorbiButtonPRO3->Click();
    form.QZorbiButtonPRO1->Click();
  });
  editor.Edit();
  ExpectIdle(editor);
  // One failure must be reported exactly once; asserting the count also guards the index below.
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find("cannot be stored"), std::string::npos);
  EXPECT_TRUE(openAfterError);
  EXPECT_EQ(refusing.StringButtonRegion(), "");
}

TEST_F(TEditorTest, EditEnteredAgainBringsTheOpenDialogBack) {
  TQZRGNEditorPRO& editor = EditorFor(*Button);
  TRgnEditorForm* first = nullptr;
  Script([&](TRgnEditorForm& form) {
    first = &form;
    // Hiding the form first makes the later Showing check prove that the nested Edit brought it
    // back.
    form.Hide();
    // The nested call starts no second dialog or waiting loop, so the remaining steps run inside
    // the outer Edit.
    editor.Edit();  // returns at once
    EXPECT_EQ(editor.Form(), first);
    EXPECT_TRUE(form.Showing());
    EXPECT_EQ(OpenDialogs(), 1);
    form.QZorbiButtonPRO2->Click();
  });
  editor.Edit();
  EXPECT_NE(first, nullptr);
  ExpectIdle(editor);
}

#include "EditorTest.moc"
