// The package identity of orbibuttonPRO: requires vcl40, contains the button unit. Its Register
// makes the button class known to the form reader, which is the designer's list of classes it can
// create (the design layer keeps no component palette of its own).
#include <string_view>

#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "rtl/PackageInfo.h"

namespace {

constexpr std::string_view Requires[] = {"vcl40"};
constexpr TPackageUnit Units[] = {
    {.Name = "SysInit"},
    {.Name = "orbibuttonPRO"},
    {.Name = "ButtonLook"},
    {.Name = "QZorbiButtonPRO", .Finalize = UnregisterOrbiButtonPRO, .Register = RegisterOrbiButtonPRO},
};
constexpr TPackageDeclaration Package{
    .Name = "orbibuttonPRO",
    .Description = "Shaped buttons PRO",
    .Flags = pfNeverBuild,
    .Requires = Requires,
    .Units = Units,
};

}  // namespace

RGN_PACKAGE(Package)
