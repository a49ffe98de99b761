// Package C: requires B, which exists, then D, which does not.
#include "EventLog.h"
#include "rtl/PackageInfo.h"

namespace {

// Logs an event that must not show up, since loading stops at the requirements.
void UnitCInitialize() { LogEvent("C.UnitC.Initialize"); }

// The order matters: B is already loaded when D fails, which gives the loader something to undo.
constexpr std::string_view Requires[] = {"DesignTestB", "DesignTestD"};
constexpr TPackageUnit Units[] = {{.Name = "UnitC", .Initialize = UnitCInitialize}};
constexpr TPackageInfoTable Table{
    .Name = "DesignTestC", .Description = "Test package C", .Requires = Requires, .Units = Units};

}  // namespace

extern "C" const TPackageInfoTable* GetPackageInfoTable() { return &Table; }
extern "C" void Initialize() { InitializeUnits(Table); }
extern "C" void Finalize() { FinalizeUnits(Table); }
