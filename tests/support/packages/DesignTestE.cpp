// Package E: requires B; its second unit registers an editor and then throws from Register.
#include <string>

#include "EventLog.h"
#include "design/DesignIntf.h"
#include "rtl/PackageInfo.h"

namespace {

// Overrides nothing, as only its registration matters here.
class TPackageEEditor : public TPropertyEditor {};

void UnitE1Initialize() { LogEvent("E.UnitE1.Initialize"); }
void UnitE1Finalize() { LogEvent("E.UnitE1.Finalize"); }
// This first unit registers the editor and returns normally; the exception comes from the other
// unit, so a registration already exists when the load fails.
void UnitE1Register() {
  LogEvent("E.UnitE1.Register");
  RegisterPropertyEditor(QMetaType::fromType<std::string>(), nullptr, "PackageProp", EditorClass<TPackageEEditor>());
}
void UnitE2Register() {
  LogEvent("E.UnitE2.Register");
  // Thrown after the log entry, so the log shows that the step was reached.
  throw Exception("the component class TMissing is not registered");
}

constexpr std::string_view Requires[] = {"DesignTestB"};
// UnitE2 has neither Initialize nor Finalize, so only its Register can appear in the log.
constexpr TPackageUnit Units[] = {
    {.Name = "UnitE1", .Initialize = UnitE1Initialize, .Finalize = UnitE1Finalize, .Register = UnitE1Register},
    {.Name = "UnitE2", .Register = UnitE2Register},
};
constexpr TPackageDeclaration Package{
    .Name = "DesignTestE", .Description = "Test package E", .Requires = Requires, .Units = Units};

}  // namespace

RGN_PACKAGE(Package)
