// Package S: requires itself.
#include "rtl/PackageInfo.h"

namespace {

// The same string as the package's own Name below, making the shortest possible cycle.
constexpr std::string_view Requires[] = {"DesignTestS"};
constexpr TPackageDeclaration Package{.Name = "DesignTestS", .Description = "Test package S", .Requires = Requires};

}  // namespace

RGN_PACKAGE(Package)
