/*
 * Loads small packages from a directory set at build time and checks the loader through what can
 * be observed: the event log their units write, the list of loaded packages, error texts and the
 * property editor lookup. That log, the package list and the editor registrations outlive a single
 * test. The fixture therefore clears the log and insists on an empty list before a test, and on an
 * empty list again after it, so a test has to balance its loads with unloads. The UTF-16
 * conversion is tested separately, without a package.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <string>
#include <utility>
#include <vector>

#include "EventLog.h"
#include "TestComponents.h"
#include "design/DesignEditors.h"
#include "design/DesignIntf.h"
#include "design/Packages.h"

namespace {

using Events = std::vector<std::string>;

// Keeps the order of LoadedPackages, which the tests rely on as load order: a required package
// stands before the one that needs it.
std::vector<std::string> LoadedNames() {
  std::vector<std::string> names;
  for (const auto& entry : LoadedPackages()) names.push_back(entry.Name);
  return names;
}

// The editor the design host would now give PackageProp.
TPropertyEditorClass PackagePropEditor() {
  TPackageTarget target;
  return GetEditorClass(target.metaObject(),
                        target.metaObject()->property(target.metaObject()->indexOfProperty("PackageProp")));
}

// Gives the text of the expected EPackageError; an exception of another type passes through to the
// test. If the load succeeds after all, the failure is recorded and the package unloaded again, so
// that TearDown does not report a second, misleading error. The caller then gets an empty text.
std::string LoadError(const std::string& name) {
  try {
    LoadPackage(name);
  } catch (const EPackageError& e) {
    return e.what();
  }
  ADD_FAILURE() << "LoadPackage(" << name << ") did not fail";
  UnloadPackage(name);
  return {};
}

class PackagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPackagePath({DESIGN_TEST_PACKAGE_DIR});
    DesignTestEvents().clear();
    // A fatal check in SetUp keeps the test body from running, so leftovers of an earlier test
    // cannot distort its counts.
    ASSERT_TRUE(LoadedPackages().empty());
  }
  void TearDown() override { EXPECT_TRUE(LoadedPackages().empty()) << "a test left packages loaded"; }
};

TEST_F(PackagesTest, LoadsRequiredPackagesFirstAndUnloadsInReverse) {
  const TPackage& a = LoadPackage("DesignTestA");
  // B is complete, registration included, before A begins. Within A both units initialize before
  // UnitA2 registers; UnitA1 logs no registration.
  EXPECT_EQ(DesignTestEvents(), (Events{"B.UnitB.Initialize", "B.UnitB.Register", "A.UnitA1.Initialize",
                                        "A.UnitA2.Initialize", "A.UnitA2.Register"}));
  EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"DesignTestB", "DesignTestA"}));
  // The last three characters take two, three and four bytes in UTF-8, and the last needs a
  // surrogate pair in UTF-16, so the conversion is tried at those lengths.
  EXPECT_EQ(LoadedPackages().back().Description, "Test package A ä€𝄞");
  EXPECT_EQ(a.Requires(), (std::vector<std::string>{"DesignTestB"}));
  EXPECT_EQ(a.Units(), (std::vector<std::string>{"SysInit", "UnitA1", "UnitA2"}));
  EXPECT_TRUE(a.HasFlag(pfNeverBuild));
  EXPECT_FALSE(a.HasFlag(pfDesignOnly));
  EXPECT_EQ(a.FileName(), std::filesystem::path(DESIGN_TEST_PACKAGE_DIR) / "libDesignTestA.so");
  EXPECT_EQ(PackagePropEditor().Create()->GetValue(), "edited by A");

  DesignTestEvents().clear();
  UnloadPackage("DesignTestA");
  // Units finalize in reverse order within A, and B follows because nothing else holds it. The
  // reference a is not used from here on.
  EXPECT_EQ(DesignTestEvents(), (Events{"A.UnitA2.Finalize", "A.UnitA1.Finalize", "B.UnitB.Finalize"}));
  EXPECT_EQ(FindPackage("DesignTestA"), nullptr);
  EXPECT_EQ(FindPackage("DesignTestB"), nullptr);
  // The registration went with the package.
  EXPECT_TRUE(PackagePropEditor().Is<TStringProperty>()) << PackagePropEditor().ClassName();
}

TEST_F(PackagesTest, CountsLoadsAndKeepsWhatIsStillRequired) {
  LoadPackage("DesignTestA");
  // B was loaded only for A: it cannot be unloaded on its own, and the refusal changes nothing.
  try {
    UnloadPackage("DesignTestB");
    ADD_FAILURE() << "UnloadPackage(DesignTestB) did not fail";
  } catch (const EPackageError& e) {
    EXPECT_NE(std::string(e.what()).find("DesignTestA"), std::string::npos) << e.what();
  }
  // The refused unload left B in the list and A still working on top of it.
  EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"DesignTestB", "DesignTestA"}));

  DesignTestEvents().clear();
  LoadPackage("DesignTestA");  // counted, not run again
  // Two loads need two unloads: this one only takes the count from 2 to 1, so nothing finalizes
  // until the next.
  UnloadPackage("DesignTestA");
  EXPECT_TRUE(DesignTestEvents().empty());
  ASSERT_NE(FindPackage("DesignTestA"), nullptr);
  UnloadPackage("DesignTestA");
  EXPECT_EQ(DesignTestEvents(), (Events{"A.UnitA2.Finalize", "A.UnitA1.Finalize", "B.UnitB.Finalize"}));

  // Loaded by itself as well, B outlives A.
  LoadPackage("DesignTestB");
  LoadPackage("DesignTestA");
  DesignTestEvents().clear();
  // B has two claims here, its own load and A's requirement. Unloading A drops one, so no B event
  // appears.
  UnloadPackage("DesignTestA");
  EXPECT_EQ(DesignTestEvents(), (Events{"A.UnitA2.Finalize", "A.UnitA1.Finalize"}));
  EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"DesignTestB"}));
  UnloadPackage("DesignTestB");
  EXPECT_THROW(UnloadPackage("DesignTestB"), EPackageError);
}

// C requires B and the missing D: whether B was loaded before or by this attempt, the attempt
// leaves exactly what was there.
TEST_F(PackagesTest, MissingRequiredPackageLeavesNothingLoaded) {
  for (bool bLoadedBefore : {false, true}) {
    SCOPED_TRACE(bLoadedBefore ? "B loaded before" : "B loaded by the attempt");
    if (bLoadedBefore) LoadPackage("DesignTestB");
    // Cleared after the optional load of B, so the log holds only what the attempt itself caused.
    DesignTestEvents().clear();

    const std::string error = LoadError("DesignTestC");
    // The message has to name the requested package, the missing one, its library file and the
    // directory searched.
    for (const char* part : {"DesignTestC", "DesignTestD", "libDesignTestD.so", DESIGN_TEST_PACKAGE_DIR})
      EXPECT_NE(error.find(part), std::string::npos) << error;
    if (bLoadedBefore) {
      EXPECT_TRUE(DesignTestEvents().empty());
      EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"DesignTestB"}));
      // C's claim on B was given back: one unload is enough.
      UnloadPackage("DesignTestB");
      EXPECT_EQ(DesignTestEvents(), (Events{"B.UnitB.Finalize"}));
    } else {
      // B ran fully and was finalized again once D could not be found; C's own unit never started.
      EXPECT_EQ(DesignTestEvents(), (Events{"B.UnitB.Initialize", "B.UnitB.Register", "B.UnitB.Finalize"}));
    }
    EXPECT_TRUE(LoadedPackages().empty());
  }
}

TEST_F(PackagesTest, FailingRegisterLeavesNothingLoadedOrRegistered) {
  const std::string error = LoadError("DesignTestE");
  for (const char* part : {"DesignTestE", "UnitE2", "TMissing is not registered"})
    EXPECT_NE(error.find(part), std::string::npos) << error;
  // UnitE2 logs its Register call before the failure. The rollback then finalizes UnitE1 and after
  // it B, the reverse of the order in which they were initialized.
  EXPECT_EQ(DesignTestEvents(),
            (Events{"B.UnitB.Initialize", "B.UnitB.Register", "E.UnitE1.Initialize", "E.UnitE1.Register",
                    "E.UnitE2.Register", "E.UnitE1.Finalize", "B.UnitB.Finalize"}));
  // UnitB and UnitE1 had already run their registration; the lookup must be back at the default
  // editor regardless.
  EXPECT_TRUE(PackagePropEditor().Is<TStringProperty>()) << PackagePropEditor().ClassName();
  // Nothing of the attempt lingers: A loads and registers as usual afterwards.
  LoadPackage("DesignTestA");
  EXPECT_EQ(PackagePropEditor().Create()->GetValue(), "edited by A");
  UnloadPackage("DesignTestA");
}

TEST_F(PackagesTest, RefusesWhatCannotBeLoaded) {
  struct TCase {
    const char* Name;
    const char* Cause;
  };
  // The cases fail at different stages: no library file, a library without the entry point, a
  // package that requires itself, and a name refused for its form.
  for (const TCase& c : {TCase{"NoSuchPackage", "no libNoSuchPackage.so in the package path"},
                         TCase{"DesignTestLog", "no GetPackageInfoTable entry point"},
                         TCase{"DesignTestS", "require each other (DesignTestS -> DesignTestS)"},
                         TCase{"../DesignTestA", "not a valid package name"}}) {
    const std::string error = LoadError(c.Name);
    EXPECT_NE(error.find(std::string("Cannot load package ") + c.Name), std::string::npos) << error;
    EXPECT_NE(error.find(c.Cause), std::string::npos) << error;
    EXPECT_TRUE(LoadedPackages().empty()) << c.Name;
  }
}

TEST_F(PackagesTest, ResourcesAreReadable) {
  const TPackage& a = LoadPackage("DesignTestA");
  const TPackageResource* description = a.FindResource("DESCRIPTION");
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->Data.size(), 2u * (17u + 2u));  // 17 units in the basic plane, one surrogate pair
  EXPECT_EQ(Utf16LeToUtf8(description->Data), a.Description());
  const TPackageResource* options = a.FindResource("PACKAGEOPTIONS");
  ASSERT_NE(options, nullptr);
  // Unlike the description, this resource is compared as plain single bytes, not as UTF-16.
  EXPECT_EQ(std::string(options->Data.begin(), options->Data.end()), "-$D- -$L-");
  EXPECT_EQ(a.FindResource("MAINICON"), nullptr);
  // The package information text comes from the same declaration as the table.
  for (const auto& [name, text] :
       {std::pair{"DesignTestA", "Flags: NeverBuild\nRequires: DesignTestB\nContains: SysInit UnitA1 UnitA2\n"},
        std::pair{"DesignTestB", "Flags: \nRequires: \nContains: UnitB\n"}}) {
    const TPackage* package = FindPackage(name);
    ASSERT_NE(package, nullptr) << name;
    const TPackageResource* info = package->FindResource("PACKAGEINFO");
    ASSERT_NE(info, nullptr) << name;
    EXPECT_EQ(std::string(info->Data.begin(), info->Data.end()), text) << name;
  }
  UnloadPackage("DesignTestA");
}

TEST(Utf16Text, RefusesBrokenText) {
  // Three bytes make one whole unit and half of another.
  const unsigned char odd[] = {'A', 0, 'B'};
  // Little endian, so the first unit is 0xD834, a high surrogate, but 0x0041 follows where a low
  // one is required.
  const unsigned char loneHigh[] = {0x34, 0xD8, 'A', 0};
  // The unit 0xDD1E is a low surrogate with no high one before it.
  const unsigned char loneLow[] = {0x1E, 0xDD};
  EXPECT_THROW(Utf16LeToUtf8(odd), EPackageError);
  EXPECT_THROW(Utf16LeToUtf8(loneHigh), EPackageError);
  EXPECT_THROW(Utf16LeToUtf8(loneLow), EPackageError);
}

}  // namespace

#include "PackagesTest.moc"
