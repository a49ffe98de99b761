/*
 * Bridges Qt's meta-object data and the property editors. One group finds the enumerator behind a
 * property and lists its single-bit keys; another moves enumeration and set values between a
 * QVariant and a 64-bit integer by storage size; the last walks a selection, gathers one entry per
 * object for each shared published property and hands the resulting editor to a callback. The
 * functions keep no state between calls, and unsupported storage sizes raise EPropertyError.
 */
#include "design/EditorSupport.h"

#include <QMetaObject>
#include <QObject>

#include <climits>
#include <limits>

namespace {

// "Vcl::TAlign" -> "TAlign"; "QFlags<Vcl::TAnchorKind>" -> "TAnchorKind".
std::string EnumShortName(const char* typeName) {
  std::string name = typeName ? typeName : "";
  // Seven characters of prefix and the closing bracket make the 8: the 24 characters of
  // "QFlags<Vcl::TAnchorKind>" leave the 16 of "Vcl::TAnchorKind". An empty name fails the prefix
  // test first, so back() is never called on it.
  if (name.rfind("QFlags<", 0) == 0 && name.back() == '>') name = name.substr(7, name.size() - 8);
  if (const auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
  return name;
}

}  // namespace

QMetaEnum EnumeratorOf(const QMetaProperty& prop) {
  if (prop.isEnumType() || prop.isFlagType()) return prop.enumerator();
  const QMetaType type = prop.metaType();
  const QMetaObject* mo = type.metaObject();
  if (!mo || !(type.flags() & QMetaType::IsEnumeration)) return {};
  const std::string name = EnumShortName(type.name());
  for (int i = 0; i < mo->enumeratorCount(); ++i) {
    const QMetaEnum e = mo->enumerator(i);
    // For a set, name() is the flags type's name and enumName() the enumeration's; the short name
    // taken out of QFlags<...> is the latter, so both are compared.
    if (name == e.name() || name == e.enumName()) return e;
  }
  return {};
}

// True does not promise an enumerator: EnumeratorOf still returns an invalid one when the type has
// no meta-object or no name matches.
bool IsEnumLike(const QMetaProperty& prop) {
  return prop.isEnumType() || prop.isFlagType() || (prop.metaType().flags() & QMetaType::IsEnumeration);
}

std::vector<std::pair<std::string, std::int64_t>> SetElements(const QMetaEnum& e) {
  std::vector<std::pair<std::string, std::int64_t>> elements;
  for (int i = 0; i < e.keyCount(); ++i) {
    const auto bits = static_cast<std::uint32_t>(e.value(i));
    // A single bit shares nothing with the number below it: 4 & 3 is 0, so 4 is kept, while 6 & 5
    // is 4, so the combination 6 is skipped. Zero needs its own test.
    if (bits != 0 && (bits & (bits - 1)) == 0) elements.emplace_back(e.key(i), static_cast<std::int64_t>(bits));
  }
  return elements;
}

std::int64_t RawToInt(const QVariant& v) {
  const void* data = v.constData();
  // Signedness decides how narrow values widen: the byte 0xFF becomes -1 or 255.
  const bool isSigned = !(v.metaType().flags() & QMetaType::IsUnsignedEnumeration);
  switch (v.metaType().sizeOf()) {
    case 1: return isSigned ? *static_cast<const std::int8_t*>(data) : *static_cast<const std::uint8_t*>(data);
    case 2: return isSigned ? *static_cast<const std::int16_t*>(data) : *static_cast<const std::uint16_t*>(data);
    case 4: return isSigned ? *static_cast<const std::int32_t*>(data) : *static_cast<const std::uint32_t*>(data);
    case 8: return *static_cast<const std::int64_t*>(data);
    default: throw EPropertyError(std::string("Cannot read a value of type ") + v.metaType().name());
  }
}

QVariant RawValue(QMetaType type, std::int64_t value) {
  switch (type.sizeOf()) {
    case 1: {
      // Only the low byte is kept, so 255 is stored as 0xFF and reads back as 255 from an unsigned
      // enumeration. QVariant copies the bytes, so the local may go out of scope.
      const auto v = static_cast<std::int8_t>(value);
      return QVariant(type, &v);
    }
    case 2: {
      const auto v = static_cast<std::int16_t>(value);
      return QVariant(type, &v);
    }
    case 4: {
      const auto v = static_cast<std::int32_t>(value);
      return QVariant(type, &v);
    }
    case 8: return QVariant(type, &value);
    default: throw EPropertyError(std::string("Cannot write a value of type ") + type.name());
  }
}

bool IsIntegral(QMetaType type) { return IntegralRange(type).has_value(); }

std::optional<std::pair<std::int64_t, std::int64_t>> IntegralRange(QMetaType type) {
  using TRange = std::pair<std::int64_t, std::int64_t>;
  constexpr std::int64_t Min64 = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t Max64 = std::numeric_limits<std::int64_t>::max();
  switch (type.id()) {
    case QMetaType::Char:
    case QMetaType::SChar: return TRange{-128, 127};
    case QMetaType::UChar: return TRange{0, 255};
    case QMetaType::Short: return TRange{-32768, 32767};
    case QMetaType::UShort:
    case QMetaType::Char16: return TRange{0, 65535};
    case QMetaType::Int: return TRange{INT32_MIN, INT32_MAX};
    case QMetaType::UInt:
    case QMetaType::Char32: return TRange{0, UINT32_MAX};
    case QMetaType::Long: return sizeof(long) == 4 ? TRange{INT32_MIN, INT32_MAX} : TRange{Min64, Max64};
    // The pair holds signed 64-bit bounds, so a 64-bit unsigned type is capped at Max64.
    case QMetaType::ULong: return sizeof(long) == 4 ? TRange{0, UINT32_MAX} : TRange{0, Max64};
    case QMetaType::LongLong: return TRange{Min64, Max64};
    case QMetaType::ULongLong: return TRange{0, Max64};
    default: return std::nullopt;
  }
}

void ForEachCommonProperty(const std::vector<TComponent*>& owners, const std::vector<QObject*>& objects,
                           IDesigner* designer, const TGetPropProc& proc) {
  if (objects.empty()) return;
  const QMetaObject* first = objects.front()->metaObject();
  for (int p = 0; p < first->propertyCount(); ++p) {
    const QMetaProperty prop = first->property(p);
    if (!IsPublished(prop)) continue;
    std::vector<TInstProp> entries;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      const QMetaObject* mo = objects[i]->metaObject();
      // Looked up by name, since the same property can have a different index in another class.
      const int index = mo->indexOfProperty(prop.name());
      if (index < 0) break;
      const QMetaProperty other = mo->property(index);
      if (other.metaType() != prop.metaType() || !IsPublished(other)) break;
      entries.push_back({owners.at(i), objects[i], other});
    }
    // A break above leaves the list short: if the second of three objects lacks the property, one
    // entry is not three and the property is dropped.
    if (entries.size() != objects.size()) continue;
    proc(CreatePropertyEditor(std::move(entries), designer));
  }
}
