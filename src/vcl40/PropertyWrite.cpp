/*
 * Routes a refused property write either back to WriteProperty as the setter's own exception or
 * out as a warning. WriteProperty puts the address of a local exception_ptr in a thread-local;
 * RefusePropertyWrite, reached while Qt's write is still running, fills that slot if there is one,
 * and otherwise logs and tells the observer. AcceptEnumNumber sends unnamed enum numbers down the
 * same path.
 */
#include "vcl40/PropertyWrite.h"

#include <QRect>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

#include "rtl/ScopeGuard.h"
#include "rtl/SysUtils.h"
#include "vcl40/Component.h"
#include "vcl40/QtConvert.h"
#include "vcl40/VclTypes.h"

namespace {

// Null outside WriteProperty. Inside, it points at a local of the innermost call on this thread,
// so it must not outlive that call.
thread_local std::exception_ptr* CapturedRefusal = nullptr;

TPropertyRefusalObserver& Observer() {
  static TPropertyRefusalObserver observer;
  return observer;
}

// An exception_ptr cannot be inspected directly, so it is rethrown here to find its type.
QString Reason(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return ToQString(e.Message());
  } catch (const std::exception& e) {
    return ToQString(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace

bool WriteProperty(QObject* object, const QMetaProperty& property, const QVariant& value) {
  std::exception_ptr refusal;
  const TValueRollback<std::exception_ptr*> capture(CapturedRefusal, &refusal);
  const bool written = property.write(object, value);
  // Qt's frames are gone by now, so the throw does not unwind through them. The refusal is tested
  // before the result, because Qt knows only that it called the setter.
  if (refusal) std::rethrow_exception(refusal);
  return written;
}

bool ClassLibraryWriting() noexcept { return CapturedRefusal != nullptr; }

void RefusePropertyWrite(const QObject* object, const char* property, const QVariant& value,
                         std::exception_ptr error) noexcept {
  // A second refusal during the same write replaces the first.
  if (CapturedRefusal) {
    *CapturedRefusal = std::move(error);
    return;
  }
  // Building the message may allocate and the observer may throw, while this function is noexcept:
  // without the catch-all either would end the process.
  try {
    QString name = object ? object->objectName() : QString();
    if (const auto* component = dynamic_cast<const TComponent*>(object); component && name.isEmpty())
      name = ToQString(component->Name());
    const QString message = QStringLiteral("%1%2: %3 = %4 refused, it keeps its value: %5")
                                .arg(ToQString(object ? object->metaObject()->className() : "object"),
                                     name.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(name),
                                     ToQString(property), DescribePropertyValue(value), Reason(error));
    qWarning("%s", qPrintable(message));
    if (Observer()) Observer()(const_cast<QObject*>(object), property, message);
  } catch (...) {
    // Out of memory while reporting: the value is refused all the same.
  }
}

bool AcceptEnumNumber(const QObject* object, const char* property, const QMetaEnum& meta, int value) noexcept {
  // valueToKey gives null for a number that has no key of its own.
  if (meta.valueToKey(value)) return true;
  std::exception_ptr error;
  // Thrown and caught on the spot, so the refusal has the same form as one from a throwing setter.
  try {
    throw EInvalidOperation(std::string(property) + " must be one of the names of " + meta.name() + ", not " +
                            std::to_string(value));
  } catch (...) {
    error = std::current_exception();
  }
  RefusePropertyWrite(object, property, QVariant(value), error);
  return false;
}

void SetPropertyRefusalObserver(TPropertyRefusalObserver observer) { Observer() = std::move(observer); }

QString DescribePropertyValue(const QVariant& value) {
  const QMetaType type = value.metaType();
  if (type.id() == QMetaType::Double || type.id() == QMetaType::Float) {
    const double d = value.toDouble();
    if (std::isnan(d)) return QStringLiteral("nan");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // Seventeen significant digits identify a double exactly: 0.1 shows as 0.10000000000000001.
    return QString::number(d, 'g', 17);
  }
  QString text;
  bool quoted = false;
  if (type == QMetaType::fromType<std::string>()) {
    const std::string& bytes = *static_cast<const std::string*>(value.constData());
    // One byte more than the limit of 40, so the cut below still sees that the text was longer: 50
    // bytes give 41 characters here, then 40 and an ellipsis.
    text = BytesToLatin1(std::string_view(bytes).substr(0, 41));
    quoted = true;
  } else if (type.id() == QMetaType::QString) {
    text = value.toString();
    quoted = true;
  } else if (type.id() == QMetaType::QRect) {
    const QRect r = value.toRect();
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
  } else if (type.flags() & QMetaType::IsEnumeration) {
    return QString::number(value.toLongLong());
  } else if (value.canConvert<QString>()) {
    text = value.toString();
  } else {
    return QStringLiteral("(%1)").arg(ToQString(type.name()));
  }
  if (text.size() > 40) text = text.left(40) + QStringLiteral("…");
  return quoted ? QLatin1Char('"') + text + QLatin1Char('"') : text;
}
