// A package whose load fails half-way: its required package has loaded and registered, its first
// unit is initialised, and its second unit's initialisation throws. Nothing may stay registered or
// loaded, and what was initialised is finalised, in reverse.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QObject>
#include <string>
#include <vector>

#include "EventLog.h"
#include "GuiFaultsUtil.h"
#include "TestComponents.h"
#include "design/DesignEditors.h"
#include "design/DesignIntf.h"
#include "design/Packages.h"

namespace {

std::unique_ptr<TPropertyEditor> PackagePropEditor(TPackageTarget& target) {
  return CreatePropertyEditor({&target}, "PackageProp");
}

bool ModuleLoaded(const char* name) {
  const std::string file = std::string(DESIGN_TEST_PACKAGE_DIR) + "/" + name;
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  ::dlclose(handle);
  return true;
}

using Events = std::vector<std::string>;

}  // namespace

TEST(PackageFaults, LoadFailingHalfWayLeavesNothingBehind) {
  SetPackagePath({DESIGN_TEST_PACKAGE_DIR});
  DesignTestEvents().clear();
  TPackageTarget target;
  ASSERT_EQ(PackagePropEditor(target)->GetValue(), "") << "the standard editor before any load";

  std::string error;
  try {
    LoadPackage("DesignTestF");
    ADD_FAILURE() << "DesignTestF loaded";
  } catch (const EPackageError& e) {
    error = e.what();
  }
  for (const char* part : {"DesignTestF", "initialisation", "resource table is damaged"})
    EXPECT_NE(error.find(part), std::string::npos) << error;
  EXPECT_EQ(DesignTestEvents(),
            (Events{"B.UnitB.Initialize", "B.UnitB.Register", "A.UnitA1.Initialize", "A.UnitA2.Initialize",
                    "A.UnitA2.Register", "F.UnitF1.Initialize", "F.UnitF2.Initialize", "F.UnitF1.Finalize",
                    "A.UnitA2.Finalize", "A.UnitA1.Finalize", "B.UnitB.Finalize"}));
  EXPECT_TRUE(LoadedPackages().empty());
  for (const char* name : {"DesignTestF", "DesignTestA", "DesignTestB"}) EXPECT_EQ(FindPackage(name), nullptr) << name;
  for (const char* module : {"libDesignTestF.so", "libDesignTestA.so", "libDesignTestB.so"})
    EXPECT_FALSE(ModuleLoaded(module)) << module << " is still mapped";
  // A's registration went with the failed load.
  EXPECT_NE(dynamic_cast<TStringProperty*>(PackagePropEditor(target).get()), nullptr);

  // Nothing of the attempt lingers: A loads and registers as usual, and the attempt can be repeated.
  LoadPackage("DesignTestA");
  EXPECT_EQ(PackagePropEditor(target)->GetValue(), "edited by A");
  UnloadPackage("DesignTestA");
  EXPECT_THROW(LoadPackage("DesignTestF"), EPackageError);
  EXPECT_TRUE(LoadedPackages().empty());
  SetPackagePath(DefaultPackagePath());
}

#include "PackageFaultsTest.moc"
