/*
 * Converts property values to text and typed text back to values, and picks the editor for a
 * property from its meta-type. GetComponentProperties gathers the objects behind a selection and
 * hands them to ForEachCommonProperty; StandardEditorClass maps one property to an editor class.
 * Each SetValue parses the whole text first and throws EPropertyError on a bad one, so a refused
 * text stores nothing. Sets, objects and fonts also break down into sub-properties: a set gives
 * one True/False editor per element, an object the common properties of the parts it points to.
 */
#include "design/DesignEditors.h"

#include <QFontDialog>
#include <QMetaEnum>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>

#include "design/EditorSupport.h"
#include "vcl40/Canvas.h"
#include "vcl40/QtConvert.h"

namespace {

// Strips spaces and tabs only, so a line break stays and makes a number unreadable. A blank text
// returns early, since find_last_not_of would have no position to give either.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Decimal with an optional sign, or hexadecimal as 0x.. or $.. (the whole text must be the number).
std::optional<std::int64_t> ParseInteger(const std::string& input) {
  // s is a view into this copy, so the copy has to outlive the parsing.
  const std::string text = Trim(input);
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  }
  // Refuses a second sign, as in "--5" or "$-1", and a sign with nothing after it.
  if (s.empty() || s[0] == '-' || s[0] == '+') return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  // Stopping short of the end refuses "12a", and also a bare "0x", which is read as 0 with the x
  // left over; ec catches a text without digits and one past 64 bits.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (negative) {
    // The negative side reaches one further than the positive. That last magnitude,
    // 9223372036854775808, does not fit an int64 before it is negated, so INT64_MIN is returned
    // directly.
    if (magnitude > std::uint64_t(INT64_MAX) + 1) return std::nullopt;
    return magnitude == std::uint64_t(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  // Hexadecimal may spell a negative 32-bit value's bits (0xFF000000 for a TColor), so up to 64 bits
  // are taken as they are; the property's range check decides.
  if (magnitude > std::uint64_t(INT64_MAX)) return std::nullopt;
  // "$FF" gives 255, and 0xFF000000 gives the positive 4278190080, not a negative 32-bit number.
  return static_cast<std::int64_t>(magnitude);
}

// Callers pass the text as typed, not the trimmed copy, so the message quotes what the user wrote:
// 'abc' is not a valid integer value for property Width.
std::string InvalidValue(const std::string& value, const std::string& prop, const std::string& what) {
  return "'" + value + "' is not a valid " + what + " for property " + prop;
}

// Colour names in the order the value list gives them (aliases such as clLtGray are accepted
// when typed but never listed).
// Colours are ints to the meta-type system: a property is one when it was declared as TColor, or
// when its name says so (Color, ButtonColor), as the class library publishes some as int.
bool IsColorProperty(const QMetaProperty& prop) {
  if (DeclaredTypeName(prop) == "TColor") return true;
  const std::string_view name = prop.name() ? prop.name() : "";
  // A case-sensitive test of the ending. The length check comes first because size() - 5 would
  // wrap round for a shorter name.
  return name.size() >= 5 && name.substr(name.size() - 5) == "Color";
}

// to_chars without a precision writes the shortest text that reads back as the same number. A
// float must be narrowed first: 0.1f held in a double would otherwise show as 0.10000000149011612
// instead of 0.1.
std::string FormatDouble(double value, bool asFloat) {
  char buffer[64];
  const auto result = asFloat ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value))
                              : std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating zero, so the string is built from the two ends.
  return std::string(buffer, result.ptr);
}

}  // namespace

// ---- TStringProperty

int TStringProperty::GetEditLimit() { return INT_MAX; }

std::string TStringProperty::GetValue() { return GetStrValue(); }

// Stored without trimming, as blanks at either end are part of a string.
void TStringProperty::SetValue(const std::string& value) { SetStrValue(value); }

// ---- TIntegerProperty

std::string TIntegerProperty::GetValue() { return IntToStr(GetOrdValue()); }

void TIntegerProperty::SetValue(const std::string& value) {
  const auto n = ParseInteger(value);
  if (!n) throw EPropertyError(InvalidValue(value, GetName(), "integer value"));
  SetOrdValue(*n);
}

// ---- TFloatProperty

std::string TFloatProperty::GetValue() { return FormatDouble(GetFloatValue(), GetPropType().id() == QMetaType::Float); }

// from_chars ignores the locale: the decimal separator is a point whatever the system uses. "1e3"
// is taken, but "+1.5" is refused, since from_chars knows no leading plus.
void TFloatProperty::SetValue(const std::string& value) {
  const std::string text = Trim(value);
  double d = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    throw EPropertyError(InvalidValue(value, GetName(), "floating point value"));
  SetFloatValue(d);
}

// ---- TBoolProperty

TPropertyAttributes TBoolProperty::GetAttributes() { return {paMultiSelect, paValueList, paSortList, paRevertable}; }

std::string TBoolProperty::GetValue() { return GetVarValue().toBool() ? "True" : "False"; }

void TBoolProperty::GetValues(const TGetStrProc& proc) {
  proc("False");
  proc("True");
}

void TBoolProperty::SetValue(const std::string& value) {
  const std::string text = Trim(value);
  if (SameText(text, "True"))
    SetVarValue(QVariant(true));
  else if (SameText(text, "False"))
    SetVarValue(QVariant(false));
  else
    throw EPropertyError(InvalidValue(value, GetName(), "value (False or True)"));
}

// ---- TEnumProperty

TPropertyAttributes TEnumProperty::GetAttributes() { return {paMultiSelect, paValueList, paSortList, paRevertable}; }

// The first key with the value wins when several share it. A value without a key is shown as its
// number.
std::string TEnumProperty::GetValue() {
  const std::int64_t value = GetOrdValue();
  const QMetaEnum e = EnumeratorOf(GetProperty());
  for (int i = 0; i < e.keyCount(); ++i)
    if (e.value(i) == value) return e.key(i);
  return IntToStr(value);
}

void TEnumProperty::GetValues(const TGetStrProc& proc) {
  const QMetaEnum e = EnumeratorOf(GetProperty());
  for (int i = 0; i < e.keyCount(); ++i) proc(e.key(i));
}

// Names are tried before numbers.
void TEnumProperty::SetValue(const std::string& value) {
  const std::string text = Trim(value);
  const QMetaEnum e = EnumeratorOf(GetProperty());
  for (int i = 0; i < e.keyCount(); ++i)
    if (SameText(text, e.key(i))) return SetOrdValue(e.value(i));
  // A number counts only if some key has it: with keys 0, 1 and 2, "0x2" stores 2 and "7" is
  // refused.
  if (const auto n = ParseInteger(text))
    for (int i = 0; i < e.keyCount(); ++i)
      if (e.value(i) == *n) return SetOrdValue(*n);
  throw EPropertyError(
      InvalidValue(value, GetName(), std::string("value of ") + (e.isValid() ? e.name() : "the enumeration")));
}

// ---- TSetProperty

TPropertyAttributes TSetProperty::GetAttributes() { return {paMultiSelect, paSubProperties, paReadOnly, paRevertable}; }

// Every element editor gets the entries of the whole selection on the same set property and
// differs from its siblings only in name and bit. The entries are rebuilt on each pass because
// they are moved into the element.
void TSetProperty::GetProperties(const TGetPropProc& proc) {
  for (const auto& [name, bit] : SetElements(EnumeratorOf(GetProperty()))) {
    auto element = std::make_unique<TSetElementProperty>(name, bit);
    std::vector<TInstProp> entries;
    for (int i = 0; i < PropCount(); ++i) entries.push_back({GetComponent(i), GetInstance(i), GetProperty(i)});
    element->SetPropEntries(Designer(), std::move(entries));
    element->Initialize();
    proc(std::move(element));
  }
}

// With a=1, b=2 and c=4, the value 5 gives "[a,c]" and 0 gives "[]". Bits that no element names do
// not show.
std::string TSetProperty::GetValue() {
  const std::int64_t value = GetOrdValue();
  std::string text = "[";
  for (const auto& [name, bit] : SetElements(EnumeratorOf(GetProperty()))) {
    if (!(value & bit)) continue;
    if (text.size() > 1) text += ',';
    text += name;
  }
  return text + "]";
}

void TSetProperty::SetValue(const std::string& value) {
  std::string text = Trim(value);
  if (text.size() < 2 || text.front() != '[' || text.back() != ']')
    throw EPropertyError(InvalidValue(value, GetName(), "set (write it as [a,b])"));
  text = text.substr(1, text.size() - 2);
  const auto elements = SetElements(EnumeratorOf(GetProperty()));
  std::int64_t bits = 0;
  std::size_t start = 0;
  // The bound is <= so that a trailing comma yields one more, empty item: in "[a,]" the second
  // pass starts at the end of "a,", finds nothing and is refused. A good list ends because start
  // moves past the end after its last item.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = Trim(text.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) {
      if (comma == text.size() && bits == 0 && Trim(text).empty()) break;  // "[]"
      throw EPropertyError(InvalidValue(value, GetName(), "set (an element is empty)"));
    }
    auto it = std::find_if(elements.begin(), elements.end(), [&](const auto& e) { return SameText(e.first, item); });
    if (it == elements.end()) throw EPropertyError(InvalidValue(value, GetName(), "set (no element " + item + ")"));
    // Naming an element twice does no harm: "[a,a]" equals "[a]".
    bits |= it->second;
  }
  // The new value is built from the names alone, so elements left out are cleared.
  SetOrdValue(bits);
}

// ---- TSetElementProperty

bool TSetElementProperty::AllEqual() {
  // Compares this element's bit alone: sets of 5 and 1 agree on bit 1 and differ on bit 4. Index 0
  // is read unconditionally, so there must be at least one entry.
  const bool first = (GetOrdValueAt(0) & FBit) != 0;
  for (int i = 1; i < PropCount(); ++i)
    if (((GetOrdValueAt(i) & FBit) != 0) != first) return false;
  return true;
}

TPropertyAttributes TSetElementProperty::GetAttributes() { return {paMultiSelect, paValueList, paSortList}; }

// The set property's own name would be the same for all its elements, so the element's name stands
// in for it.
std::string TSetElementProperty::GetName() { return FElement; }

std::string TSetElementProperty::GetValue() { return (GetOrdValue() & FBit) ? "True" : "False"; }

void TSetElementProperty::GetValues(const TGetStrProc& proc) {
  proc("False");
  proc("True");
}

void TSetElementProperty::SetValue(const std::string& value) {
  const std::string text = Trim(value);
  bool on;
  if (SameText(text, "True"))
    on = true;
  else if (SameText(text, "False"))
    on = false;
  else
    throw EPropertyError(InvalidValue(value, FElement, "value (False or True)"));
  // Each component keeps its other elements: the selection may differ in them.
  std::vector<QVariant> values;
  for (int i = 0; i < PropCount(); ++i) {
    const std::int64_t bits = GetOrdValueAt(i);
    // From 5, turning on bit 2 gives 7 and turning off bit 4 gives 1.
    values.push_back(RawValue(GetPropType(), on ? (bits | FBit) : (bits & ~FBit)));
  }
  // One value per component, in index order, handed over in a single call.
  SetVarValues(values);
}

// ---- TColorProperty

TPropertyAttributes TColorProperty::GetAttributes() { return {paMultiSelect, paValueList, paRevertable}; }

std::string TColorProperty::GetValue() { return ColorDisplayName(static_cast<TColor>(GetOrdValue())); }

void TColorProperty::GetValues(const TGetStrProc& proc) { GetColorValues(proc); }

void TColorProperty::SetValue(const std::string& value) {
  const auto color = ParseColor(Trim(value), true);
  if (!color) throw EPropertyError(InvalidValue(value, GetName(), "colour (a name such as clRed, or a number)"));
  SetOrdValue(*color);
}

// ---- TClassProperty

TPropertyAttributes TClassProperty::GetAttributes() { return {paMultiSelect, paSubProperties, paReadOnly}; }

// Shows the object's run-time class in parentheses, such as "(TFont)", or an empty text when the
// property holds no object.
std::string TClassProperty::GetValue() {
  QObject* object = GetVarValue().value<QObject*>();
  return object ? std::string("(") + object->metaObject()->className() + ")" : std::string();
}

void TClassProperty::GetProperties(const TGetPropProc& proc) {
  std::vector<QObject*> parts;
  for (int i = 0; i < PropCount(); ++i) {
    QObject* part = GetVarValueAt(i).value<QObject*>();
    // One missing part hides the sub-properties for the whole selection: parts and owners are
    // matched by index, so neither list may have a gap.
    if (!part) return;
    parts.push_back(part);
  }
  // Sub-properties edit the parts; they answer to the components that own them.
  std::vector<TComponent*> owners;
  for (int i = 0; i < PropCount(); ++i) owners.push_back(GetComponent(i));
  ForEachCommonProperty(owners, parts, Designer(), proc);
}

// ---- TFontProperty

namespace {
// A local static is made on first use, so the hook can be set at any point of start-up. While it
// is empty, Edit shows QFontDialog.
TFontDialogFunc& FontDialog() {
  static TFontDialogFunc dialog;
  return dialog;
}
}  // namespace

void SetFontDialog(TFontDialogFunc dialog) { FontDialog() = std::move(dialog); }

TPropertyAttributes TFontProperty::GetAttributes() { return {paMultiSelect, paSubProperties, paDialog, paReadOnly}; }

// All fonts are collected before the dialog opens, so a property without a font throws with
// nothing changed. The dialog starts from the first component's font.
void TFontProperty::Edit() {
  std::vector<TFont*> fonts;
  for (int i = 0; i < PropCount(); ++i) {
    auto* font = qobject_cast<TFont*>(GetVarValueAt(i).value<QObject*>());
    if (!font) throw EPropertyError("Property " + GetName() + " holds no font");
    fonts.push_back(font);
  }
  const QFont initial = fonts.front()->ToQFont();
  std::optional<QFont> chosen;
  if (FontDialog()) {
    chosen = FontDialog()(initial);
  } else {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial);
    if (ok) chosen = font;
  }
  // Cancelled: no font is touched and Modified is not called.
  if (!chosen) return;
  TFontStyles style;
  if (chosen->bold()) style |= fsBold;
  if (chosen->italic()) style |= fsItalic;
  if (chosen->underline()) style |= fsUnderline;
  if (chosen->strikeOut()) style |= fsStrikeOut;
  // Qt reports a point size of -1 for a font sized in pixels; the first font's size then goes to
  // all of them.
  const int points = chosen->pointSize() > 0 ? chosen->pointSize() : fonts.front()->Size();
  // Each font takes name, size and style together, so fonts that differed in these end up alike.
  for (TFont* font : fonts) {
    font->SetName(FromQString(chosen->family()));
    font->SetSize(points);
    font->SetStyle(style);
  }
  // The fonts were written directly rather than through a value setter of this editor, so the
  // change is reported here, once for the whole selection.
  Modified();
}

// ---- selection of the standard editor

TPropertyEditorClass StandardEditorClass(const QMetaProperty& prop) {
  // The first match wins, so narrow tests stand before broad ones: an int colour would otherwise
  // get the integer editor, and a TFont, itself a QObject, the plain object editor.
  const QMetaType type = prop.metaType();
  if (type == QMetaType::fromType<std::string>() || type.id() == QMetaType::QString)
    return EditorClass<TStringProperty>();
  if (type.id() == QMetaType::Bool) return EditorClass<TBoolProperty>();
  // A flag type holds a combination of keys and gets the set editor; a plain enumeration holds
  // one.
  if (const QMetaEnum e = EnumeratorOf(prop); e.isValid())
    return e.isFlag() ? EditorClass<TSetProperty>() : EditorClass<TEnumProperty>();
  if (type.id() == QMetaType::Double || type.id() == QMetaType::Float) return EditorClass<TFloatProperty>();
  if (type.id() == QMetaType::Int && IsColorProperty(prop)) return EditorClass<TColorProperty>();
  if (IsIntegral(type)) return EditorClass<TIntegerProperty>();
  if (type == QMetaType::fromType<TFont*>()) return EditorClass<TFontProperty>();
  if (type.flags() & QMetaType::PointerToQObject) return EditorClass<TClassProperty>();
  return EditorClass<TPropertyEditor>();
}

// objects runs parallel to components. A null component, or one without a QObject, throws before
// proc has been given anything.
void GetComponentProperties(const std::vector<TComponent*>& components, IDesigner* designer, const TGetPropProc& proc) {
  std::vector<QObject*> objects;
  for (TComponent* component : components) {
    QObject* object = component ? component->AsObject() : nullptr;
    if (!object) throw EPropertyError("A selected component has no published properties");
    objects.push_back(object);
  }
  ForEachCommonProperty(components, objects, designer, proc);
}
