// Package C: requires B, which exists, then D, which does not.
#include "EventLog.h"
#include "rtl/PackageInfo.h"

namespace {

void UnitCInitialize() { LogEvent("C.UnitC.Initialize"); }

constexpr std::string_view Requires[] = {"DesignTestB", "DesignTestD"};
constexpr TPackageUnit Units[] = {{.Name = "UnitC", .Initialize = UnitCInitialize}};
constexpr TPackageDeclaration Package{
    .Name = "DesignTestC", .Description = "Test package C", .Requires = Requires, .Units = Units};

}  // namespace

RGN_PACKAGE(Package)
