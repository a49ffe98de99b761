/*
 * Turns a parsed form description into live components and writes components back as text. The
 * text is parsed into a whole tree first; one TReader then walks it depth first, making objects
 * through a process-wide, mutex-guarded factory registry and converting, checking and writing each
 * property before it goes on to the children. TReader also keeps running pixel totals and a list
 * of what it made, so a failure at any depth can undo the creations. TWriter goes the other way,
 * comparing objects with fresh instances and writing what differs. The value conversions of the
 * two classes mirror each other, so a change to one usually needs a change to the other.
 */
#include "vcl40/FormReader.h"

#include <QByteArray>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "rtl/FormText.h"
#include "rtl/Graphics.h"
#include "rtl/SysUtils.h"
#include "vcl40/Canvas.h"
#include "vcl40/ComCtrls.h"
#include "vcl40/ExtCtrls.h"
#include "vcl40/ExtDlgs.h"
#include "vcl40/Forms.h"
#include "vcl40/PropertyWrite.h"
#include "vcl40/Published.h"
#include "vcl40/QtConvert.h"
#include "vcl40/StdCtrls.h"

// ---- registry

namespace {

// Mutex guards Classes; lookups copy the factory out, so no reference into the map outlives the
// lock.
struct TRegistry {
  std::mutex Mutex;
  std::map<std::string, TComponentFactory> Classes;
};

// A function-local static is built on first use, so classes can be registered from static
// initialisers of other source files whatever order those run in.
TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

// The standard classes are registered before the lock is taken, because RegisterClass locks the
// same non-recursive mutex and would deadlock inside it. An empty function means the name is
// unknown.
TComponentFactory FindFactory(const std::string& className) {
  RegisterStandardClasses();
  TRegistry& r = Registry();
  std::lock_guard lock(r.Mutex);
  auto it = r.Classes.find(className);
  return it == r.Classes.end() ? TComponentFactory() : it->second;
}

}  // namespace

void RegisterClass(const std::string& className, TComponentFactory factory) {
  // An empty factory is refused since FindFactory uses one to say "not registered".
  if (!factory) throw EInvalidOperation("RegisterClass(" + className + ") without a factory");
  TRegistry& r = Registry();
  std::lock_guard lock(r.Mutex);
  r.Classes[className] = std::move(factory);
}

void UnRegisterClass(const std::string& className) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Mutex);
  r.Classes.erase(className);
}

bool IsClassRegistered(const std::string& className) { return static_cast<bool>(FindFactory(className)); }

TComponent* CreateComponent(const std::string& className, TComponent* owner) {
  // FindFactory has released the registry lock by the time the factory runs, so a constructor may
  // itself look up or register classes.
  TComponentFactory factory = FindFactory(className);
  return factory ? factory(owner) : nullptr;
}

// The once_flag makes this run a single time per process: later calls are cheap, and they neither
// bring back a standard class that was unregistered since nor undo a replacement made since.
void RegisterStandardClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterClass<TForm>("TForm");
    RegisterClass<TPanel>("TPanel");
    RegisterClass<TPaintBox>("TPaintBox");
    RegisterClass<TScrollBar>("TScrollBar");
    RegisterClass<TTrackBar>("TTrackBar");
    RegisterClass<TLabel>("TLabel");
    RegisterClass<TGroupBox>("TGroupBox");
    RegisterClass<TRadioButton>("TRadioButton");
    RegisterClass<TBevel>("TBevel");
    RegisterClass<TOpenPictureDialog>("TOpenPictureDialog");
  });
}

namespace {

// Being noreturn, it lets callers use a pointer or optional straight after the check that calls
// it, with no else branch.
[[noreturn]] void Fail(int line, const std::string& what) { throw EReadError("line " + IntToStr(line) + ": " + what); }

// ---- values

std::string Describe(const TFormValue& v) {
  switch (v.Kind) {
    case TFormValueKind::Integer: return IntToStr(v.Int);
    case TFormValueKind::Float: return std::to_string(v.Float);
    case TFormValueKind::String: return "'" + v.Text + "'";
    case TFormValueKind::Ident: return v.Text;
    case TFormValueKind::Set: return "a set";
    case TFormValueKind::Binary: return "binary data";
    case TFormValueKind::List: return "a list";
    case TFormValueKind::Collection: return "a collection";
  }
  return "?";
}

std::string ClassNameOf(QObject* object) { return object ? object->metaObject()->className() : "object"; }

// The published property of object named name, or nothing.
std::optional<QMetaProperty> PublishedProperty(const QObject* object, const std::string& name) {
  // indexOfProperty also searches the base classes and gives -1 for an unknown name. A property
  // that exists but is not published is reported as missing, just like an unknown one.
  const int index = object->metaObject()->indexOfProperty(name.c_str());
  if (index < 0) return std::nullopt;
  const QMetaProperty p = object->metaObject()->property(index);
  if (!IsPublished(p)) return std::nullopt;
  return p;
}

// Tries colours, then cursors, then charsets, and the first match wins. The property being set
// plays no part in the choice, so the three kinds of name must not overlap.
std::optional<std::int64_t> IntegerIdent(const std::string& name) {
  if (auto c = IdentToColor(name)) return *c;
  if (auto c = IdentToCursor(name)) return *c;
  if (auto c = IdentToCharset(name)) return *c;
  return std::nullopt;
}

// ---- reader

class TReader {
 public:
  static constexpr int MaxCoordinate = FormReadLimits::MaxCoordinate;
  static constexpr int MaxControlSize = FormReadLimits::MaxControlSize;
  static constexpr int MaxFontSize = FormReadLimits::MaxFontSize;
  static constexpr std::int64_t MaxFormPicturePixels = FormReadLimits::MaxPicturePixels;
  static constexpr std::int64_t MaxFormPaintedPixels = FormReadLimits::MaxPaintedPixels;

  // Keeps references to the tree and the root, so both must outlive the reader. The pixel totals
  // and FCreated start empty here, which is why each description gets a reader of its own.
  TReader(const TFormObject& tree, TComponent& root) : FTree(tree), FRoot(root), FRootObject(root.AsObject()) {}

  // Marks the root as loading, reads the tree, then clears the flags on all objects before the
  // first Loaded call. Loaded may therefore look at any other object of the form and find it
  // complete and no longer loading. The root's Loaded runs first, then the others in creation
  // order.
  void Read() {
    if (!FRootObject) throw EReadError("line 1: " + std::string("the root component publishes no properties"));
    const std::string oldName = FRoot.Name();
    FRoot.SetState(TComponentStateFlag::csLoading, true);
    FRoot.SetState(TComponentStateFlag::csReading, true);
    try {
      ReadObject(FTree, true, nullptr);
    } catch (...) {
      // Reverse creation order frees a nested control before the container that was created ahead
      // of it.
      for (auto it = FCreated.rbegin(); it != FCreated.rend(); ++it) (*it)->Free();
      FRoot.SetState(TComponentStateFlag::csLoading, false);
      FRoot.SetState(TComponentStateFlag::csReading, false);
      // An error while restoring the name is swallowed so that the rethrow below reports the
      // original failure. Of the root's own state only the name and the two flags are put back;
      // properties already written keep their new values.
      try {
        FRoot.SetName(oldName);
      } catch (...) {
      }
      throw;
    }
    FRoot.SetState(TComponentStateFlag::csLoading, false);
    FRoot.SetState(TComponentStateFlag::csReading, false);
    for (TComponent* c : FCreated) {
      c->SetState(TComponentStateFlag::csLoading, false);
      c->SetState(TComponentStateFlag::csReading, false);
    }
    FRoot.Loaded();
    for (TComponent* c : FCreated) c->Loaded();
  }

 private:
  // Walks up the base classes, so a root of a class derived from TForm accepts a description that
  // says TForm, while a TForm root refuses one written for the derived class.
  static bool Inherits(const QMetaObject* meta, const std::string& className) {
    for (; meta; meta = meta->superClass())
      if (className == meta->className()) return true;
    return false;
  }

  // Handles one object and recurses into its children. The order matters: create, name, parent,
  // properties, pixel count, children, field. The parent argument is null for the root and for
  // children of an object that is not a TWinControl.
  void ReadObject(const TFormObject& node, bool isRoot, TWinControl* parent) {
    const std::string& name = node.Name;
    const std::string& className = node.ClassName;
    const int line = node.Line;
    TComponent* component = nullptr;
    if (isRoot) {
      if (!Inherits(FRootObject->metaObject(), className))
        Fail(line, "the description is for " + className + ", not for " + ClassNameOf(FRootObject));
      component = &FRoot;
      SetRootName(name, line);
    } else {
      TComponentFactory factory = FindFactory(className);
      if (!factory) Fail(line, "class " + className + " is not registered");
      component = factory(&FRoot);
      // Recorded before anything else can throw, so that Read frees the object if its name, a
      // property or a child is refused.
      FCreated.push_back(component);
      component->SetState(TComponentStateFlag::csLoading, true);
      component->SetState(TComponentStateFlag::csReading, true);
      if (!name.empty()) {
        // A refused name, such as a duplicate, is reported with the line of the object.
        try {
          component->SetName(name);
        } catch (const Exception& e) {
          Fail(line, e.Message());
        }
      }
      // The parent is set before the properties: a control that takes font or colour from its
      // parent starts from those values, and the description's own values then override them.
      if (auto* control = dynamic_cast<TControl*>(component)) {
        if (parent) control->SetParent(parent);
      }
    }

    for (const TFormProperty& property : node.Properties)
      SetProperty(*component, property.Path, property.Value, property.Line);
    // Counted after the properties, when Width and Height have their final values, and before the
    // children, so a container's own area is in the total first.
    if (auto* control = dynamic_cast<TControl*>(component))
      CountPainted(*control, name.empty() ? className : name, line);
    TWinControl* container = dynamic_cast<TWinControl*>(component);
    for (const TFormObject& child : node.Children) {
      // A control that is not a TWinControl refuses children of any kind. A component that is not
      // a control at all may have them; they are read with no parent.
      if (!container && dynamic_cast<TControl*>(component)) Fail(child.Line, className + " cannot hold other controls");
      ReadObject(child, false, container);
    }
    if (!isRoot && !name.empty()) BindField(name, component, line);
  }

  // Checked as each control is read, so a form of many huge controls is refused at the first one
  // past the budget, before the others are made.
  void CountPainted(const TControl& control, const std::string& name, int line) {
    // The first factor is widened to 64 bits before multiplying, and a negative size counts as
    // zero. The limit is 2 x 8192 x 8192 = 134217728: a form of 8192 x 8192 with one child of that
    // size reaches it exactly and passes, and a further control of 1 x 1 fails.
    FPaintedPixels += std::int64_t(std::max(0, control.Width())) * std::max(0, control.Height());
    if (FPaintedPixels > MaxFormPaintedPixels)
      Fail(line, name + ": the controls of this form would cover " + IntToStr(FPaintedPixels) +
                     " pixels, more than the limit of " + IntToStr(MaxFormPaintedPixels) + " (128 megapixels)");
  }

  // An unnamed root object leaves the current name alone. If the owner already has Form1 and
  // Form1_1, a root described as Form1 becomes Form1_2. Finding the root itself under the wanted
  // name is no clash, so reading again into the same root keeps its name.
  void SetRootName(const std::string& name, int line) {
    if (name.empty()) return;
    std::string unique = name;
    if (TComponent* owner = FRoot.Owner()) {
      for (int i = 1;; ++i) {
        TComponent* other = owner->FindComponent(unique);
        if (!other || other == &FRoot) break;
        unique = name + "_" + IntToStr(i);
      }
    }
    try {
      FRoot.SetName(unique);
    } catch (const Exception& e) {
      Fail(line, e.Message());
    }
  }

  // A property of the root with this name and an object pointer type takes precedence; otherwise a
  // TForm root gets the component through its own BindField. For any other root the name is simply
  // not bound, which is no error.
  void BindField(const std::string& name, TComponent* component, int line) {
    const QMetaObject* meta = FRootObject->metaObject();
    const int index = meta->indexOfProperty(name.c_str());
    QObject* object = component->AsObject();
    if (index >= 0 && object) {
      QMetaProperty field = meta->property(index);
      if (field.metaType().flags() & QMetaType::PointerToQObject) {
        // The write fails when the object cannot be converted to the pointer type of the property,
        // that is, when the field is declared with another class.
        if (!field.write(FRootObject, QVariant::fromValue(object)))
          Fail(line, "field " + name + " of " + ClassNameOf(FRootObject) + " is not of class " + ClassNameOf(object));
        return;
      }
    }
    if (auto* form = dynamic_cast<TForm*>(&FRoot)) form->BindField(name, component);
  }

  // Follows all parts of the path but the last to reach the object that holds the property, then
  // converts, checks and writes the value. For Font.Color on a TLabel the loop visits Font, object
  // becomes the font and owner the text "TLabel.Font", and Color is written on it. The path must
  // have at least one part.
  void SetProperty(TComponent& component, const std::vector<std::string>& path, const TFormValue& value, int line) {
    QObject* object = component.AsObject();
    std::string owner = ClassNameOf(object);
    // Written as i + 1 < size() because size() - 1 would wrap round for an empty path.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      const std::optional<QMetaProperty> part = PublishedProperty(object, path[i]);
      if (!part) Fail(line, owner + " has no property " + path[i]);
      const QMetaProperty& p = *part;
      if (!(p.metaType().flags() & QMetaType::PointerToQObject)) Fail(line, owner + "." + path[i] + " has no parts");
      QObject* sub = p.read(object).value<QObject*>();
      if (!sub) Fail(line, owner + "." + path[i] + " is not set");
      object = sub;
      owner += "." + path[i];
    }
    const std::string& name = path.back();
    const std::optional<QMetaProperty> published = PublishedProperty(object, name);
    if (!published) {
      // Events are tried only after the property lookup has failed, so a published property whose
      // name starts with On is still set as a property. An event belongs to the component itself,
      // hence the single-part path; a bare "On" is too short to be one.
      if (path.size() == 1 && name.size() > 2 && name.compare(0, 2, "On") == 0) {
        BindEvent(component, name, value, line);
        return;
      }
      Fail(line, owner + " has no property " + name);
    }
    const QMetaProperty& p = *published;
    if (!p.isWritable()) Fail(line, owner + "." + name + " is read-only");
    // Conversion and range check both come before the write, so a refused value leaves the object
    // untouched.
    const QVariant variant = Convert(p, value, owner + "." + name, line);
    CheckValue(object, path, variant, owner + "." + name, line);
    try {
      if (!WriteProperty(object, p, variant)) Fail(line, "cannot set " + owner + "." + name + " to " + Describe(value));
    } catch (const EReadError&) {
      throw;
    } catch (const Exception& e) {
      Fail(line, owner + "." + name + ": " + e.Message());
    }
  }

  // Values that make no sense for a property are refused before they are set, so the class library
  // never sees a coordinate or size its arithmetic and its pictures cannot hold; the pictures of one
  // form together stay within a memory budget, checked from their headers before they are decoded.
  void CheckValue(QObject* object, const std::vector<std::string>& path, const QVariant& value, const std::string& what,
                  int line) {
    // Adds the picture to the form's running total before the data is assigned. Two pictures of
    // 4096 x 2048 pixels make 16777216, exactly the limit, and pass; any further pixel is refused.
    if (qobject_cast<TPicture*>(object) && path.back() == "Data") {
      std::int64_t pixels = 0;
      try {
        pixels = TPicture::DataPixels(value.toByteArray());
      } catch (const Exception& e) {
        Fail(line, what + ": " + e.Message());
      }
      FPicturePixels += pixels;
      if (FPicturePixels > MaxFormPicturePixels)
        Fail(line, what + ": the pictures of this form would hold " + IntToStr(FPicturePixels) +
                       " pixels, more than the limit of " + IntToStr(MaxFormPicturePixels) + " (16 megapixels)");
      return;
    }
    // Convert gives an Int variant for Int, UInt and Short properties, so those are the ones
    // checked here. Enumerations carry their own type and LongLong stays 64 bits wide; both pass
    // by.
    if (value.typeId() != QMetaType::Int) return;
    // The whole path is compared, not its last part: Font.Size is limited, while a Size property
    // directly on the component is not.
    std::string dotted;
    for (const std::string& part : path) dotted += (dotted.empty() ? "" : ".") + part;
    // Both bounds are inclusive, and a path that is not listed has no limit beyond that of its
    // type. A new integer property that sizes a control or a surface needs a row here.
    const struct {
      const char* Path;
      int Min, Max;
    } ranges[] = {
        {"Left", -MaxCoordinate, MaxCoordinate},
        {"Top", -MaxCoordinate, MaxCoordinate},
        {"Width", 0, MaxControlSize},
        {"Height", 0, MaxControlSize},
        {"ClientWidth", 0, MaxControlSize},
        {"ClientHeight", 0, MaxControlSize},
        {"ButtonWidth", 0, MaxControlSize},
        {"ButtonHeight", 0, MaxControlSize},
        {"Constraints.MinWidth", 0, MaxControlSize},
        {"Constraints.MinHeight", 0, MaxControlSize},
        {"Constraints.MaxWidth", 0, MaxControlSize},
        {"Constraints.MaxHeight", 0, MaxControlSize},
        {"Font.Size", -MaxFontSize, MaxFontSize},
        {"Font.Height", -MaxFontSize, MaxFontSize},
        {"CaptionAngle", -3600, 3600},  // tenths of a degree: one turn either way
    };
    const int n = value.toInt();
    for (const auto& r : ranges)
      if (dotted == r.Path && (n < r.Min || n > r.Max))
        Fail(line, what + " = " + IntToStr(n) + " is outside " + IntToStr(r.Min) + ".." + IntToStr(r.Max));
  }

  // Turns a parsed value into a variant of a type the property can take, or fails with the line.
  // Enumerations and sets are handled first, since their type ids are not among the built-in ones
  // of the switch.
  QVariant Convert(const QMetaProperty& p, const TFormValue& v, const std::string& what, int line) {
    const QMetaType type = p.metaType();
    // It never returns, but is declared to give a QVariant so that each branch can say "return
    // wrong(...)".
    auto wrong = [&](const char* expected) -> QVariant {
      Fail(line, what + " expects " + expected + ", not " + Describe(v));
    };
    if (p.isEnumType()) {
      const QMetaEnum e = p.enumerator();
      int bits = 0;
      if (p.isFlagType()) {
        if (v.Kind != TFormValueKind::Set) return wrong("a set [...]");
        // The elements are or-ed together: elements worth 1 and 4 give 5, and an empty set gives
        // 0. Unlike True and False below, the keys are matched case-sensitively.
        for (const std::string& key : v.Set) {
          bool ok = false;
          const int bit = e.keyToValue(key.c_str(), &ok);
          if (!ok) Fail(line, key + " is not an element of " + e.name() + " (" + what + ")");
          bits |= bit;
        }
      } else {
        if (v.Kind != TFormValueKind::Ident) return wrong("an identifier");
        bool ok = false;
        bits = e.keyToValue(v.Text.c_str(), &ok);
        if (!ok) {
          std::string keys;
          for (int i = 0; i < e.keyCount(); ++i) keys += std::string(i ? ", " : "") + e.key(i);
          Fail(line, v.Text + " is not a value of " + e.name() + " (" + keys + ")");
        }
      }
      // The variant is built by copying the type's size from the address of an int, so an
      // enumeration of another width would read beyond bits or take just a part of it.
      if (type.sizeOf() != sizeof(int)) Fail(line, what + " has an enumeration of unusual size");
      return QVariant(type, &bits);
    }
    switch (type.id()) {
      case QMetaType::Bool:
        if (v.Kind == TFormValueKind::Ident && SameText(v.Text, "True")) return QVariant(true);
        if (v.Kind == TFormValueKind::Ident && SameText(v.Text, "False")) return QVariant(false);
        return wrong("True or False");
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::LongLong:
      case QMetaType::Short: {
        std::int64_t n = 0;
        if (v.Kind == TFormValueKind::Integer) {
          n = v.Int;
        } else if (v.Kind == TFormValueKind::Ident) {
          const std::optional<std::int64_t> ident = IntegerIdent(v.Text);
          if (!ident) Fail(line, v.Text + " is not a known identifier (" + what + ")");
          n = *ident;
        } else {
          return wrong("an integer");
        }
        // A 64-bit property returns before the range check. The others share the signed 32-bit
        // range, so 3000000000 is refused even for a UInt property.
        if (type.id() == QMetaType::LongLong) return QVariant(qlonglong(n));
        if (n < INT32_MIN || n > INT32_MAX) Fail(line, IntToStr(n) + " is out of range for " + what);
        return QVariant(int(n));
      }
      case QMetaType::Double:
      case QMetaType::Float:
        if (v.Kind == TFormValueKind::Float) return QVariant(v.Float);
        // A whole number is accepted for a floating-point property, so 3 is read as 3.0; the
        // reverse, 3.5 for an integer property, is refused above.
        if (v.Kind == TFormValueKind::Integer) return QVariant(double(v.Int));
        return wrong("a number");
      case QMetaType::QString:
        if (v.Kind == TFormValueKind::String) return QVariant(ToQString(v.Text));
        return wrong("a string");
      case QMetaType::QByteArray:
        // The length is passed explicitly, so zero bytes inside the data are kept.
        if (v.Kind == TFormValueKind::Binary || v.Kind == TFormValueKind::String)
          return QVariant(QByteArray(v.Text.data(), qsizetype(v.Text.size())));
        return wrong("binary data {...}");
      default: break;
    }
    // The id of std::string is assigned at run time and cannot be a case label, so the type is
    // compared here instead. The text is passed on byte for byte, without the conversion a QString
    // property gets.
    if (type == QMetaType::fromType<std::string>()) {
      if (v.Kind == TFormValueKind::String) return QVariant::fromValue(v.Text);
      return wrong("a string");
    }
    if (type.flags() & QMetaType::PointerToQObject)
      Fail(line, what + " is an object: set its parts by name (" + what + ".Name = ...)");
    Fail(line, what + " has a type the reader cannot set (" + type.name() + ")");
  }

  // Connects an event of the control to a method of the root, whichever object the line belongs
  // to. Only a TControl has events here.
  void BindEvent(TComponent& component, const std::string& event, const TFormValue& value, int line) {
    auto* control = dynamic_cast<TControl*>(&component);
    const std::string owner = ClassNameOf(component.AsObject());
    if (!control) Fail(line, owner + " has no event " + event);
    if (value.Kind != TFormValueKind::Ident) Fail(line, event + " expects a method name");
    const QMetaObject* meta = FRootObject->metaObject();
    std::optional<QMetaMethod> found;
    // methodCount includes inherited methods, and the scan runs from the base classes down. It
    // stops at the first method with this name, and only that one is offered to the control.
    for (int i = 0; i < meta->methodCount(); ++i) {
      const QMetaMethod m = meta->method(i);
      if (m.name() == value.Text.c_str()) {
        found = m;
        break;
      }
    }
    if (!found) Fail(line, ClassNameOf(FRootObject) + " has no method " + value.Text + " for " + event);
    switch (control->BindEvent(event, FRootObject, *found)) {
      // The handler's name is noted on success because TWriter takes the event lines from these
      // names.
      case TEventBind::Bound: control->NoteEventName(event, value.Text); return;
      case TEventBind::NoSuchEvent: Fail(line, owner + " has no event " + event);
      case TEventBind::WrongSignature:
        Fail(line, value.Text + "(" + found->parameterTypes().join(", ").constData() + ") does not fit " + event);
    }
  }

  const TFormObject& FTree;
  TComponent& FRoot;
  QObject* FRootObject;
  // Running totals over the whole form, the root included; they only grow, and each is compared
  // with its limit right after an addition.
  std::int64_t FPicturePixels = 0;
  std::int64_t FPaintedPixels = 0;
  // What this reader created, in creation order and without the root, which belongs to the caller.
  std::vector<TComponent*> FCreated;
};

// ---- writer

std::string Indent(int depth) { return std::string(std::size_t(depth) * 2, ' '); }

// Serves a single Write: FOut keeps its text, so a second call would append to the first result.
class TWriter {
 public:
  ~TWriter() {
    // The fresh instances were created without an owner, so they are freed here, also when writing
    // throws.
    for (auto& [name, component] : FDefaults) component->Free();
  }

  std::string Write(TComponent& root) {
    FRoot = &root;
    WriteObject(root, 0);
    return FOut.str();
  }

 private:
  // A fresh instance of the nearest registered class, to compare with.
  QObject* DefaultFor(QObject* object) {
    // Starts at the object's own class and climbs: a form class that is not registered itself is
    // compared with a plain TForm. Each class gets one instance, reused for later objects. With no
    // registered class at all the result is null, and the properties are then written without
    // comparison.
    for (const QMetaObject* meta = object->metaObject(); meta; meta = meta->superClass()) {
      const std::string name = meta->className();
      auto it = FDefaults.find(name);
      if (it != FDefaults.end()) return it->second->AsObject();
      if (TComponent* fresh = CreateComponent(name, nullptr)) {
        FDefaults[name] = fresh;
        return fresh->AsObject();
      }
    }
    return nullptr;
  }

  // The counterpart of TReader::Convert: the kind chosen here must be one that Convert takes for
  // the same property type.
  static TFormValue ToFormValue(const QMetaProperty& p, const QVariant& value) {
    const std::string name = p.name();
    if (p.isEnumType()) {
      const QMetaEnum e = p.enumerator();
      int bits = 0;
      // Copies the stored value as an int, the one enumeration size that Convert accepts too.
      std::memcpy(&bits, value.constData(), sizeof(int));
      if (p.isFlagType()) {
        std::vector<std::string> keys;
        // A key worth 0 is skipped, as it would match every value. A key that combines others is
        // listed beside them: with keys worth 1, 2 and 3, the value 3 names all three, and or-ing
        // them on reading gives 3 again.
        for (int i = 0; i < e.keyCount(); ++i)
          if (e.value(i) != 0 && (bits & e.value(i)) == e.value(i)) keys.emplace_back(e.key(i));
        return TFormValue::SetOf(std::move(keys));
      }
      const char* key = e.valueToKey(bits);
      return key ? TFormValue::Identifier(key) : TFormValue::Integer(bits);
    }
    switch (value.metaType().id()) {
      case QMetaType::Bool: return TFormValue::Identifier(value.toBool() ? "True" : "False");
      case QMetaType::Int: {
        const int n = value.toInt();
        std::optional<std::string> ident;
        // Identifiers are looked up by property name, so a Width that happens to equal a colour's
        // number stays a number. The size test keeps the subtraction from wrapping for names
        // shorter than five letters.
        if (name.size() >= 5 && name.compare(name.size() - 5, 5, "Color") == 0) ident = ColorToIdent(n);
        if (name == "Cursor") ident = CursorToIdent(n);
        if (name == "Charset") ident = CharsetToIdent(n);
        return ident ? TFormValue::Identifier(*ident) : TFormValue::Integer(n);
      }
      case QMetaType::Double: return TFormValue::Number(value.toDouble());
      case QMetaType::QString: return TFormValue::String(FromQString(value.toString()));
      case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return TFormValue::BinaryData(std::string(bytes.constData(), std::size_t(bytes.size())));
      }
      default: break;
    }
    if (value.metaType() == QMetaType::fromType<std::string>()) return TFormValue::String(value.value<std::string>());
    return TFormValue::Integer(value.toLongLong());
  }

  // True when object is a parented control whose class takes font or colour (inherit) from the
  // parent by default: the reader then starts it from the parent's, not from a fresh instance's.
  static bool InheritsWhenRead(QObject* object, QObject* defaults, bool (TControl::*inherit)() const noexcept) {
    auto* control = dynamic_cast<TControl*>(object);
    auto* fresh = dynamic_cast<TControl*>(defaults);
    return control && control->Parent() && fresh && (fresh->*inherit)();
  }

  // Recurses into sub-objects with a longer prefix, so Size inside Font comes out as Font.Size.
  // With null defaults nothing is compared and every published, stored and writable property is
  // written.
  void WriteProperties(QObject* object, QObject* defaults, const std::string& prefix) {
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
      const QMetaProperty p = meta->property(i);
      if (!IsPublished(p) || !p.isStored()) continue;
      const std::string name = p.name();
      if (p.metaType().flags() & QMetaType::PointerToQObject) {
        QObject* sub = p.read(object).value<QObject*>();
        if (!sub || dynamic_cast<TComponent*>(sub)) continue;  // a field, not a part
        // A child that keeps its own font is read starting from its parent's when its class
        // inherits by default: then every part is written, not only those unlike a fresh instance.
        bool ownFont = false;
        if (name == "Font") {
          if (auto* control = dynamic_cast<TControl*>(object); control && control->ParentFont()) continue;
          ownFont = InheritsWhenRead(object, defaults, &TControl::ParentFont);
        }
        // Stays null when the font is the control's own or the fresh instance lacks the property,
        // which makes the call below write all parts.
        QObject* subDefault = nullptr;
        if (defaults && !ownFont) {
          const int di = defaults->metaObject()->indexOfProperty(name.c_str());
          if (di >= 0) subDefault = defaults->metaObject()->property(di).read(defaults).value<QObject*>();
        }
        WriteProperties(sub, subDefault, prefix + name + ".");
        continue;
      }
      // The reader refuses a line for a read-only property, so none is written.
      if (!p.isWritable()) continue;
      // A colour taken from the parent is the parent's to write; a child's own colour is written even
      // when a fresh instance has it, if reading would start the child from its parent's.
      bool ownColor = false;
      if (name == "Color") {
        if (auto* control = dynamic_cast<TControl*>(object); control && control->ParentColor()) continue;
        ownColor = InheritsWhenRead(object, defaults, &TControl::ParentColor);
      }
      const QVariant value = p.read(object);
      if (defaults && !ownColor) {
        // Looked up again by name because defaults may be of a base class, where the same index
        // can mean another property. A property that class lacks is always written.
        const int di = defaults->metaObject()->indexOfProperty(name.c_str());
        if (di >= 0 && defaults->metaObject()->property(di).read(defaults) == value) continue;
      }
      FOut << WriteFormProperty(prefix + name, ToFormValue(p, value), 2 * (FDepth + 1));
    }
  }

  void WriteObject(TComponent& component, int depth) {
    // WriteProperties takes its indentation from FDepth: at depth 1 the object line is indented by
    // 2 spaces and its properties by 2 x (1 + 1) = 4.
    FDepth = depth;
    QObject* object = component.AsObject();
    const std::string className = ClassNameOf(object);
    FOut << Indent(depth) << "object " << (component.Name().empty() ? "" : component.Name() + ": ") << className
         << "\n";
    if (object) {
      WriteProperties(object, DefaultFor(object), "");
      FDepth = depth;
    }
    if (auto* control = dynamic_cast<TControl*>(&component))
      for (const auto& [event, handler] : control->EventNames())
        FOut << WriteFormProperty(event, TFormValue::Identifier(handler), 2 * (depth + 1));
    // Children: what the root owns, nested by visual parent, in creation order.
    for (int i = 0; i < FRoot->ComponentCount(); ++i) {
      TComponent* child = FRoot->Components(i);
      auto* childControl = dynamic_cast<TControl*>(child);
      const TComponent* parent = childControl ? childControl->Parent() : nullptr;
      const bool here = parent ? parent == &component : &component == FRoot;
      if (here && child != &component) WriteObject(*child, depth + 1);
    }
    FOut << Indent(depth) << "end\n";
    // Puts the depth back to that of the enclosing object.
    FDepth = depth > 0 ? depth - 1 : 0;
  }

  TComponent* FRoot = nullptr;
  std::ostringstream FOut;
  // Fresh instances by class name, owned by the writer.
  std::map<std::string, TComponent*> FDefaults;
  int FDepth = 0;
};

}  // namespace

namespace {

void ReadTree(const TFormObject& tree, TComponent& root) {
  RegisterStandardClasses();
  TReader reader(tree, root);
  reader.Read();
}

}  // namespace

// The text is parsed completely before the root is touched, so a syntax error leaves the root as
// it was. The temporary tree lives until the call ends, as long as the reader refers to it.
void ReadComponentRes(std::string_view description, TComponent& root) { ReadTree(ParseFormText(description), root); }

TComponent* ReadComponent(std::string_view description, TComponent* owner) {
  const TFormObject tree = ParseFormText(description);
  // The class name comes from the tree, so parsing has to come first; a syntax error creates
  // nothing.
  TComponent* component = CreateComponent(tree.ClassName, owner);
  if (!component) Fail(tree.Line, "class " + tree.ClassName + " is not registered");
  try {
    ReadTree(tree, *component);
  } catch (...) {
    // The reader has already freed the objects it created below this one; the root object is freed
    // here because the caller never receives it.
    component->Free();
    throw;
  }
  return component;
}

std::string WriteComponent(TComponent& component) {
  RegisterStandardClasses();
  TWriter writer;
  return writer.Write(component);
}
