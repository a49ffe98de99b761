// Package B: required by A and C; one unit that registers nothing but logs its Register.
#include "EventLog.h"
#include "rtl/PackageInfo.h"

namespace {

void UnitBInitialize() { LogEvent("B.UnitB.Initialize"); }
void UnitBFinalize() { LogEvent("B.UnitB.Finalize"); }
void UnitBRegister() { LogEvent("B.UnitB.Register"); }

constexpr TPackageUnit Units[] = {
    {.Name = "UnitB", .Initialize = UnitBInitialize, .Finalize = UnitBFinalize, .Register = UnitBRegister},
};
constexpr TPackageDeclaration Package{.Name = "DesignTestB", .Description = "Test package B", .Units = Units};

}  // namespace

RGN_PACKAGE(Package)
