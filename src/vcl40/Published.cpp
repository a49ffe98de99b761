#include "vcl40/Published.h"

#include <QByteArray>
#include <QMetaClassInfo>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

namespace {

// The first property index past Qt's own: Qt's widget and object properties are not published.
int FirstOwnProperty(const QMetaObject& meta) {
  return meta.inherits(&QWidget::staticMetaObject) ? QWidget::staticMetaObject.propertyCount()
                                                   : QObject::staticMetaObject.propertyCount();
}

bool IsQtOnly(const QMetaObject& meta, const char* name) {
  // The declaring class's list (or the nearest base's): a twin is the class's that declares it.
  const int index = meta.indexOfClassInfo(kQtOnlyProperties);
  if (index < 0) return false;
  const QByteArray names = meta.classInfo(index).value();
  for (const QByteArray& listed : names.split(' '))
    if (listed == name) return true;
  return false;
}

}  // namespace

bool IsPublished(const QMetaProperty& prop) {
  const QMetaObject* meta = prop.enclosingMetaObject();
  if (!meta || !prop.isValid()) return false;
  return prop.propertyIndex() >= FirstOwnProperty(*meta) && !IsQtOnly(*meta, prop.name());
}
