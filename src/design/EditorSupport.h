// Helpers the editors share: enumerations found through the meta-type, raw values of
// enumerations and sets, and the published properties common to a selection.
#pragma once

#include <QMetaEnum>
#include <QMetaProperty>
#include <QMetaType>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "design/DesignIntf.h"
#include "vcl40/Published.h"

// The enumeration of an enumeration or set property. moc resolves it only when the property's
// type is spelt qualified (Vcl::TAlign); the meta-type knows it either way.
QMetaEnum EnumeratorOf(const QMetaProperty& prop);
bool IsEnumLike(const QMetaProperty& prop);

// The elements of a set: each identifier of a single bit, with its bit, in declaration order.
std::vector<std::pair<std::string, std::int64_t>> SetElements(const QMetaEnum& e);

// Enumerations and sets are read and written as their raw bytes: not every such variant converts
// to and from an integer.
std::int64_t RawToInt(const QVariant& v);
QVariant RawValue(QMetaType type, std::int64_t value);

bool IsIntegral(QMetaType type);
// The range of an integral meta-type, or nothing for other types.
std::optional<std::pair<std::int64_t, std::int64_t>> IntegralRange(QMetaType type);

// Calls proc with a bound, initialised editor for every published property that every object
// has with the same type, in the first object's order. owners[i] is the component object i
// belongs to (the object itself, or the component that owns a part such as a font).
void ForEachCommonProperty(const std::vector<TComponent*>& owners, const std::vector<QObject*>& objects,
                           IDesigner* designer, const TGetPropProc& proc);
