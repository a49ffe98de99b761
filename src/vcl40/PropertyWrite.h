// Property writes that come through Qt's meta-object system. Two kinds of caller make them: the
// class library's own (the form reader, the object inspector), which report a refused value as the
// exception the setter raised, and Qt's form tools (QUiLoader, uic-generated code, Qt Designer,
// QObject::setProperty), which catch nothing and are built without exceptions. So a setter that can
// refuse is published through a writer that runs it inside QtPropertyWrite and never lets an
// exception out: a write made through WriteProperty gets the refusal back as that exception,
// rethrown once Qt's call has returned; any other caller gets a qWarning naming the object, the
// property and the value, and the property keeps its old value.
#pragma once

#include <QMetaEnum>
#include <QMetaProperty>
#include <QObject>
#include <QVariant>
#include <exception>
#include <functional>
#include <string>

// Writes value to property of object, rethrowing what a guarded setter refused. False when Qt
// refuses the write itself (no conversion to the property's type, not writable).
bool WriteProperty(QObject* object, const QMetaProperty& property, const QVariant& value);

// True inside WriteProperty: the class library is writing, and a refusal reaches it as an exception.
bool ClassLibraryWriting() noexcept;

// Hands a refusal to the class library's writer, or reports it (qWarning, then the observer).
void RefusePropertyWrite(const QObject* object, const char* property, const QVariant& value,
                         std::exception_ptr error) noexcept;

// Runs set, which may throw to refuse value; see the header comment.
template <class F>
void QtPropertyWrite(const QObject* object, const char* property, const QVariant& value, F&& set) noexcept {
  try {
    std::forward<F>(set)();
  } catch (...) {
    RefusePropertyWrite(object, property, value, std::current_exception());
  }
}

// Whether value is one of E's named values. A number without a name can only come from Qt's form
// tools (the class library's readers take names); it is refused as RefusePropertyWrite says, and the
// setter keeps its old value.
bool AcceptEnumNumber(const QObject* object, const char* property, const QMetaEnum& meta, int value) noexcept;
template <class E>
bool AcceptEnumValue(const QObject* object, const char* property, E value) noexcept {
  return AcceptEnumNumber(object, property, QMetaEnum::fromType<E>(), static_cast<int>(value));
}

// Told of every refusal that was reported rather than rethrown, after its qWarning (Qt Designer's
// plugin shows a message and takes back the undo step). One observer per process; nullptr removes it.
using TPropertyRefusalObserver = std::function<void(QObject* object, const char* property, const QString& message)>;
void SetPropertyRefusalObserver(TPropertyRefusalObserver observer);

// The value as a warning shows it: numbers as written, text quoted and cut at 40 characters.
QString DescribePropertyValue(const QVariant& value);
