// Which properties the class library publishes: the one rule the object inspector, the property
// editors and the form reader and writer go by.
#pragma once

#include <QMetaProperty>

// The class info that names, space-separated, properties a class declares for Qt's own tools alone
// (Qt-typed twins of published properties, Qt's geometry taken over): they are not published.
inline constexpr const char* kQtOnlyProperties = "QtOnlyProperties";

// Published: declared below QWidget (for a widget) or QObject, whatever the declaring class is
// called, and not named in its class's kQtOnlyProperties.
bool IsPublished(const QMetaProperty& prop);
