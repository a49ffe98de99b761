// Package S: requires itself.
#include "rtl/PackageInfo.h"

namespace {

// The shortest possible cycle: the name equals the table's own, so the loader reports DesignTestS
// -> DesignTestS.
constexpr std::string_view Requires[] = {"DesignTestS"};
constexpr TPackageInfoTable Table{.Name = "DesignTestS", .Description = "Test package S", .Requires = Requires};

}  // namespace

extern "C" const TPackageInfoTable* GetPackageInfoTable() { return &Table; }
extern "C" void Initialize() { InitializeUnits(Table); }
extern "C" void Finalize() { FinalizeUnits(Table); }
