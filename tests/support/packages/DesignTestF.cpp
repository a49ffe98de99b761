// Package F: requires A (which registers an editor); its first unit sets up state that only its
// Finalize releases, and its second unit's Initialize throws, so the load fails half-way.
#include <memory>
#include <string>

#include "EventLog.h"
#include "rtl/PackageInfo.h"
#include "rtl/SysUtils.h"

namespace {

// Left behind (and reported by the leak checker) unless the failed load finalises UnitF1.
std::unique_ptr<std::string> gUnitF1State;

void UnitF1Initialize() {
  gUnitF1State = std::make_unique<std::string>(4096, 'F');
  LogEvent("F.UnitF1.Initialize");
}
void UnitF1Finalize() {
  gUnitF1State.reset();
  LogEvent("F.UnitF1.Finalize");
}
void UnitF2Initialize() {
  LogEvent("F.UnitF2.Initialize");
  throw Exception("the unit's resource table is damaged");
}
void UnitF2Finalize() { LogEvent("F.UnitF2.Finalize"); }
void UnitF2Register() { LogEvent("F.UnitF2.Register"); }

constexpr std::string_view Requires[] = {"DesignTestA"};
constexpr TPackageUnit Units[] = {
    {.Name = "UnitF1", .Initialize = UnitF1Initialize, .Finalize = UnitF1Finalize},
    {.Name = "UnitF2", .Initialize = UnitF2Initialize, .Finalize = UnitF2Finalize, .Register = UnitF2Register},
};
constexpr TPackageDeclaration Package{
    .Name = "DesignTestF", .Description = "Test package F", .Requires = Requires, .Units = Units};

}  // namespace

RGN_PACKAGE(Package)
