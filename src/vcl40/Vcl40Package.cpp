// The package identity of the class library, so that the design host's loader can load vcl40
// like any other package and list it. The library has no unit code to run and registers nothing
// with the designer: its classes reach the form reader through RegisterStandardClasses.
#include <string_view>

#include "rtl/PackageInfo.h"

namespace {

constexpr TPackageUnit Units[] = {
    {.Name = "SysInit"},  {.Name = "vcl40"},    {.Name = "VclTypes"},   {.Name = "Component"}, {.Name = "Application"},
    {.Name = "Canvas"},   {.Name = "Controls"}, {.Name = "Forms"},      {.Name = "StdCtrls"},  {.Name = "ExtCtrls"},
    {.Name = "ComCtrls"}, {.Name = "ExtDlgs"},  {.Name = "FormReader"},
};
constexpr TPackageDeclaration Package{
    .Name = "vcl40",
    .Description = "Visual component library",
    .Flags = pfNeverBuild,
    .Units = Units,
};

}  // namespace

RGN_PACKAGE(Package)
