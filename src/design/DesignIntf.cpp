/*
 * Implements the base property editor, the registry that maps a property to an editor class, and
 * the factory that joins the two. CreatePropertyEditor finds the property in each selected
 * component, lets the first component choose the class through GetEditorClass, binds the entries
 * and then calls Initialize. Typed getters read one entry through GetVarValueAt, while the typed
 * setters all funnel into SetVarValues, which writes the whole selection and then notifies the
 * designer. The registry is a process-wide list whose order matters, and each entry is stamped
 * with the owner current at registration, so that one owner's entries can be withdrawn together.
 */
#include "design/DesignIntf.h"

#include <cxxabi.h>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

#include "design/DesignEditors.h"
#include "design/EditorSupport.h"
#include "vcl40/PropertyWrite.h"
#include "vcl40/QtConvert.h"

namespace {

// An invalid QMetaProperty returns a null name, which must not reach the std::string constructor.
std::string PropName(const QMetaProperty& prop) { return prop.name() ? prop.name() : ""; }

// Label for error messages: the component's name, else the class name of its QObject, else a
// placeholder.
std::string InstanceName(const TInstProp& entry) {
  if (entry.Component && !entry.Component->Name().empty()) return entry.Component->Name();
  if (entry.Instance) return entry.Instance->metaObject()->className();
  return "(none)";
}

// Type is matched exactly. A null Class or an empty Name acts as a wildcard, and a null Owner
// marks an entry that UnregisterPropertyEditors cannot remove.
struct TRegistration {
  QMetaType Type;
  const QMetaObject* Class = nullptr;
  std::string Name;
  TPropertyEditorClass Editor;
  const void* Owner = nullptr;
};

// Built on the first call, so a registration may run during static initialisation of another
// module. Entries stay in registration order, which GetEditorClass uses to break ties.
std::vector<TRegistration>& Registrations() {
  static std::vector<TRegistration> registrations;
  return registrations;
}

// Copied into each new registration; changing it later does not affect entries already in the
// list.
const void* gRegistrationOwner = nullptr;

// Counts the class itself and its ancestors: QObject gives 1, a direct subclass 2, null 0. A
// larger number means a more derived class when two candidates lie on the same inheritance chain.
int ClassDepth(const QMetaObject* mo) {
  int depth = 0;
  for (; mo; mo = mo->superClass()) ++depth;
  return depth;
}

}  // namespace

// ---- TPropertyEditorClass

std::unique_ptr<TPropertyEditor> TPropertyEditorClass::Create() const {
  if (!FCreate) throw EPropertyError("No property editor class");
  return FCreate();
}

// Falls back to the raw type name when demangling fails. The demangled buffer comes from malloc,
// so it is copied into the string before being freed; free accepts the null left by a failure.
std::string TPropertyEditorClass::ClassName() const {
  if (!FType) return {};
  int status = 0;
  char* demangled = abi::__cxa_demangle(FType->name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : FType->name();
  std::free(demangled);
  return name;
}

// ---- TPropertyEditor

TPropertyEditor::~TPropertyEditor() = default;

void TPropertyEditor::Activate() {}

// Compares every entry with the first, so an empty or single selection counts as equal without
// reading any value.
bool TPropertyEditor::AllEqual() {
  if (PropCount() <= 1) return true;
  const QVariant first = GetVarValueAt(0);
  for (int i = 1; i < PropCount(); ++i)
    if (GetVarValueAt(i) != first) return false;
  return true;
}

bool TPropertyEditor::AutoFill() { return true; }

// Steps through the value list and wraps round: with False, True a current value of True gives
// False. A current value that is not in the list also goes to the first one. The change goes
// through the virtual SetValue, so a derived editor's own parsing applies.
void TPropertyEditor::Edit() {
  if (!GetAttributes().Contains(paValueList)) return;
  std::vector<std::string> values;
  GetValues([&](const std::string& v) { values.push_back(v); });
  if (values.empty()) return;
  const std::string current = GetValue();
  auto it = std::find(values.begin(), values.end(), current);
  SetValue(it == values.end() || std::next(it) == values.end() ? values.front() : *std::next(it));
}

// There is no paValueList here, so the inherited Edit does nothing until a derived editor adds it
// and supplies GetValues.
TPropertyAttributes TPropertyEditor::GetAttributes() { return {paMultiSelect, paRevertable}; }

int TPropertyEditor::GetEditLimit() { return 255; }

std::string TPropertyEditor::GetName() { return FPropList.empty() ? std::string() : PropName(FPropList[0].Property); }

void TPropertyEditor::GetProperties(const TGetPropProc&) {}

std::string TPropertyEditor::GetValue() { return "(unknown)"; }

void TPropertyEditor::GetValues(const TGetStrProc&) {}

void TPropertyEditor::Initialize() {}

void TPropertyEditor::SetValue(const std::string&) {}

// The range check comes before the cast, since a negative index would turn into a huge unsigned
// one.
TComponent* TPropertyEditor::GetComponent(int index) const {
  if (index < 0 || index >= PropCount()) throw EPropertyError("Selection index " + IntToStr(index) + " out of range");
  return FPropList[static_cast<std::size_t>(index)].Component;
}

QObject* TPropertyEditor::GetInstance(int index) const {
  if (index < 0 || index >= PropCount()) throw EPropertyError("Selection index " + IntToStr(index) + " out of range");
  return FPropList[static_cast<std::size_t>(index)].Instance;
}

const QMetaProperty& TPropertyEditor::GetProperty(int index) const {
  if (index < 0 || index >= PropCount()) throw EPropertyError("Selection index " + IntToStr(index) + " out of range");
  return FPropList[static_cast<std::size_t>(index)].Property;
}

// The first entry's type stands for the whole selection; with no entries the result is an invalid
// QMetaType.
QMetaType TPropertyEditor::GetPropType() const {
  return FPropList.empty() ? QMetaType() : FPropList[0].Property.metaType();
}

QVariant TPropertyEditor::GetVarValueAt(int index) const {
  const QMetaProperty& prop = GetProperty(index);
  QObject* instance = GetInstance(index);
  if (!instance || !prop.isReadable()) throw EPropertyError("Property " + PropName(prop) + " cannot be read");
  return prop.read(instance);
}

void TPropertyEditor::SetVarValue(const QVariant& value) {
  SetVarValues(std::vector<QVariant>(FPropList.size(), value));
}

// Works in two passes: the first converts every value into a separate list and touches no
// component, the second writes. Values may arrive in another type than the property's, such as the
// QString from SetStrValue or the qlonglong from SetOrdValue, and are converted here for each
// entry.
void TPropertyEditor::SetVarValues(const std::vector<QVariant>& values) {
  if (values.size() != FPropList.size())
    throw EPropertyError("Property " + GetName() + ": " + IntToStr(static_cast<std::int64_t>(values.size())) +
                         " values for " + IntToStr(PropCount()) + " components");
  // Check every component first, so that a value one of them refuses changes none.
  std::vector<QVariant> converted;
  converted.reserve(FPropList.size());
  for (std::size_t i = 0; i < FPropList.size(); ++i) {
    const TInstProp& entry = FPropList[i];
    const std::string name = PropName(entry.Property);
    if (!entry.Instance || !entry.Property.isWritable())
      throw EPropertyError("Property " + name + " of " + InstanceName(entry) + " is read-only");
    // A copy, because convert changes the variant in place and the caller's list is const.
    QVariant v = values[i];
    if (v.metaType() != entry.Property.metaType() && !v.convert(entry.Property.metaType()))
      throw EPropertyError("Invalid value for property " + name + " of " + InstanceName(entry));
    converted.push_back(std::move(v));
  }
  for (std::size_t i = 0; i < FPropList.size(); ++i) {
    const TInstProp& entry = FPropList[i];
    if (!WriteProperty(entry.Instance, entry.Property, converted[i]))
      throw EPropertyError("Property " + PropName(entry.Property) + " of " + InstanceName(entry) +
                           " refused the value");
  }
  // Called after the loop, so the designer hears once per edit, however many components were
  // written.
  Modified();
}

// A std::string property is unpacked directly, as it is a custom type to QVariant; the other types
// rely on QVariant's own text conversion.
std::string TPropertyEditor::GetStrValueAt(int index) const {
  const QVariant v = GetVarValueAt(index);
  if (v.metaType() == QMetaType::fromType<std::string>()) return v.value<std::string>();
  return FromQString(v.toString());
}

// For any type but std::string the text travels as a QString and SetVarValues converts it: for an
// int property "42" becomes 42, while "abc" fails to convert and throws before anything is
// written.
void TPropertyEditor::SetStrValue(const std::string& value) {
  const QMetaType type = GetPropType();
  if (type == QMetaType::fromType<std::string>())
    SetVarValue(QVariant::fromValue(value));
  else
    SetVarValue(QVariant(ToQString(value)));
}

// Enumerations and flags are read through their raw value; everything else must convert to a
// 64-bit integer, so a text property holding "abc" throws.
std::int64_t TPropertyEditor::GetOrdValueAt(int index) const {
  const QVariant v = GetVarValueAt(index);
  if (IsEnumLike(GetProperty(index))) return RawToInt(v);
  bool ok = false;
  const qlonglong n = v.toLongLong(&ok);
  if (!ok) throw EPropertyError("Property " + PropName(GetProperty(index)) + " has no ordinal value");
  return n;
}

// The order of the cases matters: enumerations and flags are written as raw values of their own
// type, booleans take any non-zero value as true, and only then is an integral range looked up.
// Both ends of that range are allowed, so with 0..255 the value 255 passes and 256 throws.
// Checking here, before the conversion in SetVarValues, lets the message name the limits.
void TPropertyEditor::SetOrdValue(std::int64_t value) {
  const QMetaType type = GetPropType();
  if (!FPropList.empty() && IsEnumLike(FPropList[0].Property)) {
    SetVarValue(RawValue(type, value));
    return;
  }
  if (type.id() == QMetaType::Bool) {
    SetVarValue(QVariant(value != 0));
    return;
  }
  const auto range = IntegralRange(type);
  if (!range) throw EPropertyError("Property " + GetName() + " has no ordinal value");
  if (value < range->first || value > range->second)
    throw EPropertyError("Value " + IntToStr(value) + " out of range for property " + GetName() + " (" +
                         IntToStr(range->first) + ".." + IntToStr(range->second) + ")");
  SetVarValue(QVariant(static_cast<qlonglong>(value)));
}

double TPropertyEditor::GetFloatValueAt(int index) const {
  bool ok = false;
  const double d = GetVarValueAt(index).toDouble(&ok);
  if (!ok) throw EPropertyError("Property " + PropName(GetProperty(index)) + " has no floating point value");
  return d;
}

void TPropertyEditor::SetFloatValue(double value) { SetVarValue(QVariant(value)); }

void TPropertyEditor::Modified() {
  if (FDesigner) FDesigner->Modified();
}

// Replaces the whole binding. The designer pointer is stored without taking ownership, so the
// designer must outlive its use by this editor.
void TPropertyEditor::SetPropEntries(IDesigner* designer, std::vector<TInstProp> entries) {
  FDesigner = designer;
  FPropList = std::move(entries);
}

// ---- registry

void RegisterPropertyEditor(QMetaType propertyType, const QMetaObject* componentClass, const std::string& propertyName,
                            TPropertyEditorClass editorClass) {
  if (!propertyType.isValid()) throw EPropertyError("RegisterPropertyEditor: the property type is not valid");
  if (!editorClass) throw EPropertyError("RegisterPropertyEditor: no editor class for " + propertyName);
  Registrations().push_back({propertyType, componentClass, propertyName, editorClass, gRegistrationOwner});
}

// Filters the registrations by type, class and name, then keeps the highest rank. With no match
// the standard editor for the property is used.
TPropertyEditorClass GetEditorClass(const QMetaObject* componentClass, const QMetaProperty& prop) {
  const TRegistration* best = nullptr;
  // Pairs compare their first member first, so a name outweighs any class depth: a named entry for
  // any class ranks (true, 0) and beats an unnamed one for a class at depth 5, which ranks (false,
  // 5).
  auto rank = [](const TRegistration& r) { return std::pair{!r.Name.empty(), r.Class ? ClassDepth(r.Class) : 0}; };
  const std::string name = PropName(prop);
  for (const TRegistration& r : Registrations()) {
    if (r.Type != prop.metaType()) continue;
    // inherits is also true for the class itself. Without a componentClass only entries for any
    // class can apply.
    if (r.Class && !(componentClass && componentClass->inherits(r.Class))) continue;
    if (!r.Name.empty() && r.Name != name) continue;
    // Later registrations come later in the list: ties go to them.
    if (!best || rank(r) >= rank(*best)) best = &r;
  }
  return best ? best->Editor : StandardEditorClass(prop);
}

std::unique_ptr<TPropertyEditor> CreatePropertyEditor(const std::vector<TComponent*>& components,
                                                      const std::string& propertyName, IDesigner* designer) {
  if (components.empty()) throw EPropertyError("No component selected for property " + propertyName);
  std::vector<TInstProp> entries;
  for (TComponent* component : components) {
    QObject* object = component ? component->AsObject() : nullptr;
    if (!object) throw EPropertyError("A selected component has no published properties");
    const QMetaObject* mo = object->metaObject();
    // Looked up afresh for each component, because the same property name can have a different
    // index in another class.
    const int index = mo->indexOfProperty(propertyName.c_str());
    const std::string who = component->Name().empty() ? std::string(mo->className()) : component->Name();
    if (index < 0) throw EPropertyError(who + " has no property " + propertyName);
    QMetaProperty prop = mo->property(index);
    // The first component sets the type the others must match, since one editor class and one
    // value type serve the whole selection.
    if (!entries.empty() && prop.metaType() != entries.front().Property.metaType())
      throw EPropertyError("Property " + propertyName + " of " + who +
                           " is not of the same type in every selected component");
    entries.push_back({component, object, prop});
  }
  return CreatePropertyEditor(std::move(entries), designer);
}

// The class is chosen while entries is still intact, before it is moved into the editor.
// Initialize comes last so that an override can already read the bound properties.
std::unique_ptr<TPropertyEditor> CreatePropertyEditor(std::vector<TInstProp> entries, IDesigner* designer) {
  if (entries.empty() || !entries.front().Instance) throw EPropertyError("No component selected");
  // The first component decides the editor; the others share its property type.
  TPropertyEditorClass editorClass = GetEditorClass(entries.front().Instance->metaObject(), entries.front().Property);
  std::unique_ptr<TPropertyEditor> editor = editorClass.Create();
  editor->SetPropEntries(designer, std::move(entries));
  editor->Initialize();
  return editor;
}

const void* CurrentRegistrationOwner() noexcept { return gRegistrationOwner; }

TRegistrationOwnerScope::TRegistrationOwnerScope(const void* owner) noexcept : FOwner(gRegistrationOwner, owner) {}

// A null owner returns at once, which keeps the entries registered outside any owner scope. The
// remaining entries keep their relative order, so ties still resolve as before.
int UnregisterPropertyEditors(const void* owner) {
  if (!owner) return 0;
  auto& list = Registrations();
  const auto before = list.size();
  std::erase_if(list, [owner](const TRegistration& r) { return r.Owner == owner; });
  return static_cast<int>(before - list.size());
}

// moc keeps the name a property was declared with (IsUnresolvedType | string index) when it does
// not know the type itself, which is how a typedef such as TColor reaches us; the meta-type alone
// only says int. Layout of moc revisions 10 to 12 (Qt 6): property entries of five uints from
// data[7], strings as (offset, length) pairs from the string data's start.
std::string DeclaredTypeName(const QMetaProperty& prop) {
  // The relative index used below counts within the class that declares the property, so the
  // tables must come from that class, not from a descendant.
  const QMetaObject* mo = prop.enclosingMetaObject();
  const std::string fallback = prop.typeName() ? prop.typeName() : "";
  if (!mo || !mo->d.data || !mo->d.stringdata) return fallback;
  const uint* data = mo->d.data;
  // Any other revision may lay out the tables differently, so the plain type name is returned
  // instead of reading at a wrong position.
  const uint revision = data[0];
  if (revision < 10 || revision > 12) return fallback;
  const int relative = prop.relativePropertyIndex();
  // data[6] is the number of properties the class declares; the check keeps the table read within
  // its entries.
  if (relative < 0 || static_cast<uint>(relative) >= data[6]) return fallback;
  // The type is the second uint of an entry. With the table at 20 and relative index 2 this reads
  // data[20 + 10 + 1], that is data[31].
  const uint typeInfo = data[data[7] + 5u * static_cast<uint>(relative) + 1u];
  constexpr uint IsUnresolved = 0x80000000u;
  if (!(typeInfo & IsUnresolved)) return fallback;
  // Clearing the top bit leaves the string index: 0x80000005 gives 5, whose offset and length are
  // at stringdata[10] and stringdata[11].
  const uint stringIndex = typeInfo & ~IsUnresolved;
  const uint offset = mo->d.stringdata[2 * stringIndex];
  const uint length = mo->d.stringdata[2 * stringIndex + 1];
  // The offset counts bytes, not uints, hence the cast to char before adding it.
  return std::string(reinterpret_cast<const char*>(mo->d.stringdata) + offset, length);
}
