// The standard property editors: the ones a property gets when no registration applies.
#pragma once

#include <QFont>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "design/DesignIntf.h"
#include "rtl/Graphics.h"

// String (std::string) and QString properties: the text itself.
class TStringProperty : public TPropertyEditor {
 public:
  int GetEditLimit() override;
  std::string GetValue() override;
  void SetValue(const std::string& value) override;
};

// Integral properties: decimal, or hexadecimal as 0x.. or $...
class TIntegerProperty : public TPropertyEditor {
 public:
  std::string GetValue() override;
  void SetValue(const std::string& value) override;
};

class TFloatProperty : public TPropertyEditor {
 public:
  std::string GetValue() override;
  void SetValue(const std::string& value) override;
};

// Booleans: the value list False, True.
class TBoolProperty : public TPropertyEditor {
 public:
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  void GetValues(const TGetStrProc& proc) override;
  void SetValue(const std::string& value) override;
};

// Enumerations: the value list of the enumeration's identifiers, in declaration order.
class TEnumProperty : public TPropertyEditor {
 public:
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  void GetValues(const TGetStrProc& proc) override;
  void SetValue(const std::string& value) override;
};

// Sets (Qt flags): shown as "[akLeft,akTop]", one True/False sub-property per element.
class TSetProperty : public TPropertyEditor {
 public:
  TPropertyAttributes GetAttributes() override;
  void GetProperties(const TGetPropProc& proc) override;
  std::string GetValue() override;
  void SetValue(const std::string& value) override;
};

// One element of a set: True when the set holds it. Writing changes only that element, in every
// selected component.
class TSetElementProperty : public TPropertyEditor {
 public:
  TSetElementProperty(std::string element, std::int64_t bit) : FElement(std::move(element)), FBit(bit) {}
  bool AllEqual() override;
  TPropertyAttributes GetAttributes() override;
  std::string GetName() override;
  std::string GetValue() override;
  void GetValues(const TGetStrProc& proc) override;
  void SetValue(const std::string& value) override;

 private:
  std::string FElement;
  std::int64_t FBit;
};

// Colours (TColor): a colour's name where it has one (clPurple), else 0x00BBGGRR; typed values may
// be names, decimal or hexadecimal (0x.. or $..). The value list gives the names.
class TColorProperty : public TIntegerProperty {
 public:
  TPropertyAttributes GetAttributes() override;
  std::string GetValue() override;
  void GetValues(const TGetStrProc& proc) override;
  void SetValue(const std::string& value) override;
};

// Object-valued properties (a QObject* such as a font): "(TFont)" and the object's own published
// properties as sub-properties.
class TClassProperty : public TPropertyEditor {
 public:
  TPropertyAttributes GetAttributes() override;
  void GetProperties(const TGetPropProc& proc) override;
  std::string GetValue() override;
};

// Fonts (TFont*): the font's fields as sub-properties, and a font dialog whose choice of face,
// size and style is written back to every selected component's font.
class TFontProperty : public TClassProperty {
 public:
  TPropertyAttributes GetAttributes() override;
  void Edit() override;
};
// The font dialog TFontProperty::Edit shows: given the current font, the chosen one or nothing
// when cancelled. The default is QFontDialog; nullptr restores it.
using TFontDialogFunc = std::function<std::optional<QFont>(const QFont& initial)>;
void SetFontDialog(TFontDialogFunc dialog);

// The editor a property of that type gets when no registration applies.
TPropertyEditorClass StandardEditorClass(const QMetaProperty& prop);

// The editors of the published properties of the selection, those every component has, in the
// first component's declaration order. Published is IsPublished's rule (vcl40/Published.h).
void GetComponentProperties(const std::vector<TComponent*>& components, IDesigner* designer, const TGetPropProc& proc);
