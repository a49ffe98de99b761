// Package A: requires B; two units with code and one without, a registration, a description with
// characters outside ASCII and outside the basic plane.
#include <string>

#include "EventLog.h"
#include "design/DesignIntf.h"
#include "rtl/PackageInfo.h"

namespace {

// The fixed text lets a test tell that this package's editor was the one chosen.
class TPackageAEditor : public TPropertyEditor {
 public:
  std::string GetValue() override { return "edited by A"; }
};

void UnitA1Initialize() { LogEvent("A.UnitA1.Initialize"); }
void UnitA1Finalize() { LogEvent("A.UnitA1.Finalize"); }
void UnitA2Initialize() { LogEvent("A.UnitA2.Initialize"); }
void UnitA2Finalize() { LogEvent("A.UnitA2.Finalize"); }
// Logs before registering, so the event is there even if the registration throws.
void UnitA2Register() {
  LogEvent("A.UnitA2.Register");
  RegisterPropertyEditor(QMetaType::fromType<std::string>(), nullptr, "PackageProp", EditorClass<TPackageAEditor>());
}

constexpr std::string_view Requires[] = {"DesignTestB"};
// The arrays have static storage, so the declaration can refer to them for as long as the library
// is loaded. SysInit names no functions and so leaves no events in the log.
constexpr TPackageUnit Units[] = {
    {.Name = "SysInit"},
    {.Name = "UnitA1", .Initialize = UnitA1Initialize, .Finalize = UnitA1Finalize},
    {.Name = "UnitA2", .Initialize = UnitA2Initialize, .Finalize = UnitA2Finalize, .Register = UnitA2Register},
};
constexpr auto Options = TextBytes("-$D- -$L-");
constexpr TPackageDeclaration Package{
    .Name = "DesignTestA",
    .Description = "Test package A ä€𝄞",
    .Flags = pfNeverBuild,
    .Requires = Requires,
    .Units = Units,
};

}  // namespace

// Passes an extra PACKAGEOPTIONS resource along with the declaration, which the other packages do
// not.
RGN_PACKAGE(Package, {.Name = "PACKAGEOPTIONS", .Type = "RCDATA", .Data = Options})
