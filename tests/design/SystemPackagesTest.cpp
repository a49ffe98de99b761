// The product's own packages loaded as the design host loads them: from the default package path,
// required packages first, and the region editor's registration in effect only while it is loaded.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "design/DesignEditors.h"
#include "design/DesignIntf.h"
#include "design/Packages.h"
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "vcl40/FormReader.h"

namespace {

// Has a meta-object of its own, which lets the test show that an editor registered for the button
// class also serves its descendants.
class TDerivedButton : public TQZorbiButtonPRO {
  Q_OBJECT

 public:
  using TQZorbiButtonPRO::TQZorbiButtonPRO;
};

// The property is looked up by name among inherited ones too, so the same call works for
// TDerivedButton.
std::string EditorOf(const QMetaObject& mo, const char* property) {
  return GetEditorClass(&mo, mo.property(mo.indexOfProperty(property))).ClassName();
}

class SystemPackagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Qt allows one application object per process. If one exists already, FApp stays null and the
    // teardown leaves that object alone.
    if (!QApplication::instance()) FApp = std::make_unique<QApplication>(FArgc, FArgv);
  }
  static void TearDownTestSuite() { FApp.reset(); }
  void SetUp() override {
    SetPackagePath(DefaultPackagePath());
    ASSERT_TRUE(LoadedPackages().empty());
  }
  void TearDown() override { EXPECT_TRUE(LoadedPackages().empty()) << "a test left packages loaded"; }

  // QApplication keeps references to argc and argv, so both need static storage that outlives it;
  // the array ends in a null pointer as in main.
  static inline int FArgc = 1;
  static inline char FArg0[] = "design_system_packages_test";
  static inline char* FArgv[] = {FArg0, nullptr};
  static inline std::unique_ptr<QApplication> FApp;
};

TEST_F(SystemPackagesTest, RegionEditorPackageLoadsAfterWhatItRequires) {
  // The button package's initialisation is the one registration of the button class.
  EXPECT_FALSE(IsClassRegistered("TQZorbiButtonPRO"));
  // The reference belongs to the loaded package and is used only before the unload below.
  const TPackage& editor = LoadPackage("orbiRGNeditorPRO");
  std::vector<std::string> names;
  for (const auto& entry : LoadedPackages()) names.push_back(entry.Name);
  // vcl40 comes first although the editor's own list names orbibuttonPRO before it: the order
  // follows the dependencies, not the position in the list.
  EXPECT_EQ(names, (std::vector<std::string>{"vcl40", "orbibuttonPRO", "orbiRGNeditorPRO"}));
  EXPECT_EQ(editor.Description(), "Editor PRO of regions v 1.20");
  const TPackageResource* description = editor.FindResource("DESCRIPTION");
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(Utf16LeToUtf8(description->Data), "Editor PRO of regions v 1.20");
  const TPackageResource* info = editor.FindResource("PACKAGEINFO");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(std::string(info->Data.begin(), info->Data.end()),
            "Flags: NeverBuild\nRequires: orbibuttonPRO vcl40\n"
            "Contains: SysInit orbiRGNeditorPRO RgnCalcPRO RgnEdWindowPRO QZ_RGNEdPRO\n");
  const TPackageResource* options = editor.FindResource("PACKAGEOPTIONS");
  ASSERT_NE(options, nullptr);
  const std::string optionsText(options->Data.begin(), options->Data.end());
  // Only the start and the end are compared, which leaves room for further options between them.
  EXPECT_TRUE(optionsText.starts_with("Options: -std=c++20 -fPIC -Wall -Wextra")) << optionsText;
  EXPECT_TRUE(optionsText.ends_with("\nDescription: Editor PRO of regions v 1.20\n")) << optionsText;
  EXPECT_TRUE(IsClassRegistered("TQZorbiButtonPRO"));

  struct TCase {
    const QMetaObject* Class;
    const char* Property;
    const char* Editor;
  };
  // Only StringButtonRegion gets the package's editor, on the class and on its descendant. Caption
  // and Hint are strings as well and keep the default, so the registration is bound to the
  // property name and not just to the type.
  for (const TCase& c : {TCase{&TQZorbiButtonPRO::staticMetaObject, "StringButtonRegion", "TQZRGNEditorPRO"},
                         TCase{&TDerivedButton::staticMetaObject, "StringButtonRegion", "TQZRGNEditorPRO"},
                         TCase{&TQZorbiButtonPRO::staticMetaObject, "Caption", "TStringProperty"},
                         TCase{&TQZorbiButtonPRO::staticMetaObject, "Hint", "TStringProperty"},
                         TCase{&TQZorbiButtonPRO::staticMetaObject, "ButtonColor", "TColorProperty"}})
    EXPECT_EQ(EditorOf(*c.Class, c.Property), c.Editor) << c.Class->className() << "." << c.Property;

  // What the Object Inspector shows for a button on a form.
  TDerivedButton button(nullptr);
  auto region = CreatePropertyEditor({&button}, "StringButtonRegion");
  EXPECT_EQ(region->GetValue(), "String Value");
  EXPECT_EQ(region->GetAttributes(), TPropertyAttributes{paDialog});
  // The editor object's class comes from the package, so the object has to be destroyed before the
  // package is unloaded.
  region.reset();

  UnloadPackage("orbiRGNeditorPRO");
  // With the package gone the lookup falls back to the default string editor, and the button class
  // disappears with the package that registered it.
  EXPECT_EQ(EditorOf(TQZorbiButtonPRO::staticMetaObject, "StringButtonRegion"), "TStringProperty");
  EXPECT_FALSE(IsClassRegistered("TQZorbiButtonPRO"));
}

}  // namespace

#include "SystemPackagesTest.moc"
