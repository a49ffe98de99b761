// The design-time interface: property editors, their attributes, and the registry that picks the
// editor for a property of the selected components. Published properties are the Qt meta-object
// properties of a component's QObject (TComponent::AsObject()) that IsPublished accepts
// (vcl40/Published.h); a property's type information is its QMetaType, so the class library's
// String is QMetaType::fromType<std::string>() and a QString property is of another type.
// Everything here belongs to the GUI thread.
#pragma once

#include <QMetaProperty>
#include <QMetaType>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "rtl/ScopeGuard.h"
#include "rtl/SysUtils.h"
#include "vcl40/Component.h"

class QMetaObject;
class QObject;

// A property that cannot be read or written as asked (read-only, wrong value, missing).
class EPropertyError : public Exception {
  using Exception::Exception;
};

enum TPropertyAttribute : unsigned {
  paValueList,      // GetValues offers the values to choose from
  paSubProperties,  // GetProperties gives editors for its parts
  paDialog,         // Edit opens a dialog (the inspector shows an ellipsis button)
  paMultiSelect,    // may be edited on several components at once
  paAutoUpdate,     // SetValue on every change of the typed text
  paSortList,       // the inspector sorts GetValues' list
  paReadOnly,       // the text cannot be typed
  paRevertable,     // the inspector may revert it to the inherited value
};

class TPropertyAttributes {
 public:
  constexpr TPropertyAttributes() = default;
  constexpr TPropertyAttributes(std::initializer_list<TPropertyAttribute> attributes) {
    for (TPropertyAttribute a : attributes) Include(a);
  }
  constexpr bool Contains(TPropertyAttribute a) const noexcept { return (FBits >> a) & 1u; }
  constexpr TPropertyAttributes& Include(TPropertyAttribute a) noexcept {
    FBits |= 1u << a;
    return *this;
  }
  constexpr TPropertyAttributes& Exclude(TPropertyAttribute a) noexcept {
    FBits &= ~(1u << a);
    return *this;
  }
  constexpr bool Empty() const noexcept { return FBits == 0; }
  friend constexpr bool operator==(TPropertyAttributes, TPropertyAttributes) = default;

 private:
  unsigned FBits = 0;
};

// The designer the selection belongs to; told after every change made through an editor.
class IDesigner {
 public:
  virtual ~IDesigner() = default;
  virtual void Modified() = 0;
};

class TPropertyEditor;
using TGetStrProc = std::function<void(const std::string& value)>;
using TGetPropProc = std::function<void(std::unique_ptr<TPropertyEditor> editor)>;

// What a property editor edits: one property of one component. Components whose QObject is gone
// cannot be edited; the QObject is taken from the component when the editor is made.
struct TInstProp {
  TComponent* Component = nullptr;
  QObject* Instance = nullptr;
  QMetaProperty Property;
};

// The editor class a registration names: makes editors of one C++ class. Compared by the C++ type,
// which stays the same across package modules.
class TPropertyEditorClass {
 public:
  using TCreateProc = std::unique_ptr<TPropertyEditor> (*)();

  TPropertyEditorClass() = default;
  TPropertyEditorClass(const std::type_info& type, TCreateProc create) : FType(&type), FCreate(create) {}

  explicit operator bool() const noexcept { return FCreate != nullptr; }
  std::unique_ptr<TPropertyEditor> Create() const;
  // The C++ class name, readable ("TStringProperty").
  std::string ClassName() const;
  template <class T>
  bool Is() const noexcept {
    return FType && *FType == typeid(T);
  }
  friend bool operator==(const TPropertyEditorClass& a, const TPropertyEditorClass& b) noexcept {
    return a.FType == b.FType || (a.FType && b.FType && *a.FType == *b.FType);
  }

 private:
  const std::type_info* FType = nullptr;
  TCreateProc FCreate = nullptr;
};

template <class T>
TPropertyEditorClass EditorClass() {
  return TPropertyEditorClass(typeid(T), [] { return std::unique_ptr<TPropertyEditor>(std::make_unique<T>()); });
}

// The base of every property editor. The design host makes one for a property of a selection of
// components (CreatePropertyEditor), calls Initialize, and then the operations below. The virtual
// operations keep this slot order; derived editors override what they change.
class TPropertyEditor {
 public:
  TPropertyEditor() = default;
  TPropertyEditor(const TPropertyEditor&) = delete;
  TPropertyEditor& operator=(const TPropertyEditor&) = delete;
  virtual ~TPropertyEditor();

  virtual void Activate();
  // True when every selected component holds the same value.
  virtual bool AllEqual();
  virtual bool AutoFill();
  // The ellipsis button or a double click. Here: the next value of a value list, if any.
  virtual void Edit();
  virtual TPropertyAttributes GetAttributes();
  virtual int GetEditLimit();
  virtual std::string GetName();
  virtual void GetProperties(const TGetPropProc& proc);
  virtual std::string GetValue();
  virtual void GetValues(const TGetStrProc& proc);
  virtual void Initialize();
  // The typed text. Here: ignored; the standard editors parse it.
  virtual void SetValue(const std::string& value);

  // The selection. Index 0 is the component whose value is shown.
  int PropCount() const noexcept { return static_cast<int>(FPropList.size()); }
  TComponent* GetComponent(int index) const;
  QObject* GetInstance(int index) const;
  const QMetaProperty& GetProperty(int index = 0) const;
  QMetaType GetPropType() const;
  IDesigner* Designer() const noexcept { return FDesigner; }

  // Values of the property of component index (0: the first). The setters write every selected
  // component, then call Modified once; a value that some component refuses changes none.
  QVariant GetVarValueAt(int index) const;
  QVariant GetVarValue() const { return GetVarValueAt(0); }
  void SetVarValue(const QVariant& value);
  // One value per selected component, in selection order (each component keeps its own).
  void SetVarValues(const std::vector<QVariant>& values);

  std::string GetStrValueAt(int index) const;
  std::string GetStrValue() const { return GetStrValueAt(0); }
  void SetStrValue(const std::string& value);

  std::int64_t GetOrdValueAt(int index) const;
  std::int64_t GetOrdValue() const { return GetOrdValueAt(0); }
  void SetOrdValue(std::int64_t value);

  double GetFloatValueAt(int index) const;
  double GetFloatValue() const { return GetFloatValueAt(0); }
  void SetFloatValue(double value);

  // Tells the designer that the selection changed.
  void Modified();

  // Binds the editor to its selection; done by CreatePropertyEditor before Initialize.
  void SetPropEntries(IDesigner* designer, std::vector<TInstProp> entries);

 private:
  IDesigner* FDesigner = nullptr;
  std::vector<TInstProp> FPropList;
};

// Registers editorClass for properties of exactly type propertyType named propertyName in
// componentClass and its descendants. An empty name means every property of that type in the
// class; a null class means any class. Among the registrations that apply, one naming the property
// beats one that does not, then the more derived class wins, then the later registration. A
// registration made while a package registers belongs to that package (see Packages.h).
void RegisterPropertyEditor(QMetaType propertyType, const QMetaObject* componentClass, const std::string& propertyName,
                            TPropertyEditorClass editorClass);

// The editor class for property prop of class componentClass: a registered one, or the standard
// editor for its type.
TPropertyEditorClass GetEditorClass(const QMetaObject* componentClass, const QMetaProperty& prop);

// The editor for the property propertyName common to every component of the selection, bound and
// initialised. Throws EPropertyError when the selection is empty, a component has no such published
// property, or the components disagree on its type.
std::unique_ptr<TPropertyEditor> CreatePropertyEditor(const std::vector<TComponent*>& components,
                                                      const std::string& propertyName, IDesigner* designer = nullptr);

// The editor for a selection already bound to its property (the entries share its type).
std::unique_ptr<TPropertyEditor> CreatePropertyEditor(std::vector<TInstProp> entries, IDesigner* designer);

// The registrations' owner context: the loader sets it around a package's Register calls.
// nullptr is the host itself, whose registrations are never withdrawn.
const void* CurrentRegistrationOwner() noexcept;
class TRegistrationOwnerScope {
 public:
  explicit TRegistrationOwnerScope(const void* owner) noexcept;

 private:
  TValueRollback<const void*> FOwner;
};
// Withdraws every registration made under owner (non-null); returns how many.
int UnregisterPropertyEditors(const void* owner);

// The type name a property was declared with in its class (for example "TColor", which the
// meta-type system knows only as int).
std::string DeclaredTypeName(const QMetaProperty& prop);
