// The package identity of orbibuttonPRO: requires vcl40, contains the button unit. The unit's
// initialisation makes the button class known to the form reader, which is the designer's list of
// classes it can create (the design layer keeps no component palette of its own), and its
// finalisation withdraws it, so a reload registers it anew. This is the one registration of the
// button; only a program that links the library instead of loading the package calls
// RegisterOrbiButtonPRO itself (the region editor's dialog does, for its own form).
#include <string_view>

#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "rtl/PackageInfo.h"

namespace {

constexpr std::string_view Requires[] = {"vcl40"};
constexpr TPackageUnit Units[] = {
    {.Name = "SysInit"},
    {.Name = "orbibuttonPRO"},
    {.Name = "ButtonLook"},
    {.Name = "QZorbiButtonPRO", .Initialize = RegisterOrbiButtonPRO, .Finalize = UnregisterOrbiButtonPRO},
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
