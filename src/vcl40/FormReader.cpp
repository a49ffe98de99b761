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

#include "rtl/Graphics.h"
#include "rtl/SysUtils.h"
#include "vcl40/ComCtrls.h"
#include "vcl40/ExtCtrls.h"
#include "vcl40/ExtDlgs.h"
#include "vcl40/Forms.h"
#include "vcl40/QtConvert.h"
#include "vcl40/StdCtrls.h"

// ---- registry ----

namespace {

struct TRegistry {
  std::mutex Mutex;
  std::map<std::string, TComponentFactory> Classes;
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

TComponentFactory FindFactory(const std::string& className) {
  RegisterStandardClasses();
  TRegistry& r = Registry();
  std::lock_guard lock(r.Mutex);
  auto it = r.Classes.find(className);
  return it == r.Classes.end() ? TComponentFactory() : it->second;
}

}  // namespace

void RegisterClass(const std::string& className, TComponentFactory factory) {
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
  TComponentFactory factory = FindFactory(className);
  return factory ? factory(owner) : nullptr;
}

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

// ---- lexer ----

namespace {

enum class TTokenKind { End, Ident, Integer, Float, String, Binary, Symbol };

struct TToken {
  TTokenKind Kind = TTokenKind::End;
  std::string Text;  // identifier, string bytes, binary bytes, symbol
  std::int64_t Int = 0;
  double Float = 0;
  int Line = 1;
};

[[noreturn]] void Fail(int line, const std::string& what) { throw EReadError("line " + IntToStr(line) + ": " + what); }

class TLexer {
 public:
  explicit TLexer(std::string_view text) : FText(text) { Advance(); }

  const TToken& Peek() const noexcept { return FToken; }
  TToken Next() {
    TToken t = FToken;
    Advance();
    return t;
  }

 private:
  void SkipSpace() {
    while (FPos < FText.size()) {
      const char c = FText[FPos];
      if (c == '\n') {
        ++FLine;
        ++FPos;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++FPos;
      } else if (c == '/' && FPos + 1 < FText.size() && FText[FPos + 1] == '/') {
        while (FPos < FText.size() && FText[FPos] != '\n') ++FPos;
      } else {
        break;
      }
    }
  }

  static void AppendCode(std::string& out, std::uint32_t code) {
    // Up to 255 a byte of the 8-bit text; above, the character as UTF-8.
    if (code < 0x100) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | ((code >> 12) & 0x0F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  // 'quoted' and #nn pieces, joined; "+" between pieces continues the string across lines.
  void ReadString() {
    std::string out;
    for (;;) {
      if (FPos < FText.size() && FText[FPos] == '\'') {
        ++FPos;
        for (;;) {
          if (FPos >= FText.size() || FText[FPos] == '\n') Fail(FToken.Line, "unterminated string");
          const char c = FText[FPos++];
          if (c == '\'') {
            if (FPos < FText.size() && FText[FPos] == '\'') {
              out.push_back('\'');
              ++FPos;
              continue;
            }
            break;
          }
          out.push_back(c);
        }
      } else if (FPos < FText.size() && FText[FPos] == '#') {
        ++FPos;
        std::uint32_t code = 0;
        int digits = 0;
        const bool hex = FPos < FText.size() && FText[FPos] == '$';
        if (hex) ++FPos;
        while (FPos < FText.size() && (hex ? std::isxdigit(static_cast<unsigned char>(FText[FPos]))
                                           : std::isdigit(static_cast<unsigned char>(FText[FPos])))) {
          const char c = FText[FPos++];
          const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
          code = code * (hex ? 16 : 10) + std::uint32_t(d);
          if (code > 0xFFFF) Fail(FLine, "character code too large");
          ++digits;
        }
        if (digits == 0) Fail(FLine, "# without a character code");
        AppendCode(out, code);
      } else {
        // A '+' (after blanks, possibly at the end of the line) joins the next piece.
        const std::size_t save = FPos;
        const int saveLine = FLine;
        SkipSpace();
        if (FPos < FText.size() && FText[FPos] == '+') {
          ++FPos;
          SkipSpace();
          if (FPos < FText.size() && (FText[FPos] == '\'' || FText[FPos] == '#')) continue;
          Fail(FLine, "a string expected after +");
        }
        FPos = save;
        FLine = saveLine;
        break;
      }
    }
    FToken.Kind = TTokenKind::String;
    FToken.Text = std::move(out);
  }

  void ReadBinary() {
    ++FPos;  // '{'
    std::string bytes;
    int high = -1;
    for (;;) {
      if (FPos >= FText.size()) Fail(FToken.Line, "binary data without a closing }");
      const char c = FText[FPos++];
      if (c == '}') break;
      if (c == '\n') {
        ++FLine;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r') continue;
      if (!std::isxdigit(static_cast<unsigned char>(c))) Fail(FLine, std::string("'") + c + "' in binary data");
      const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
      if (high < 0) {
        high = d;
      } else {
        bytes.push_back(static_cast<char>(high * 16 + d));
        high = -1;
      }
    }
    if (high >= 0) Fail(FLine, "binary data with an odd number of hex digits");
    FToken.Kind = TTokenKind::Binary;
    FToken.Text = std::move(bytes);
  }

  void ReadNumber() {
    const std::size_t start = FPos;
    if (FText[FPos] == '-' || FText[FPos] == '+') ++FPos;
    if (FPos < FText.size() && FText[FPos] == '$') {
      ++FPos;
      const std::size_t digits = FPos;
      while (FPos < FText.size() && std::isxdigit(static_cast<unsigned char>(FText[FPos]))) ++FPos;
      if (FPos == digits) Fail(FLine, "$ without hex digits");
      std::uint64_t v = 0;
      const auto r = std::from_chars(FText.data() + digits, FText.data() + FPos, v, 16);
      if (r.ec != std::errc() || v > 0xFFFFFFFFull) Fail(FLine, "hex number out of range");
      // $FFFFFFFF is -1 as a 32-bit value, as the class library writes negative colours.
      std::int64_t value = v > 0x7FFFFFFFull ? std::int64_t(v) - 0x100000000ll : std::int64_t(v);
      if (FText[start] == '-') value = -value;
      FToken.Kind = TTokenKind::Integer;
      FToken.Int = value;
      return;
    }
    bool isFloat = false;
    while (FPos < FText.size()) {
      const char c = FText[FPos];
      if (std::isdigit(static_cast<unsigned char>(c))) {
        ++FPos;
      } else if (c == '.' && !isFloat) {
        isFloat = true;
        ++FPos;
      } else if ((c == 'e' || c == 'E') && FPos + 1 < FText.size()) {
        isFloat = true;
        ++FPos;
        if (FText[FPos] == '-' || FText[FPos] == '+') ++FPos;
      } else {
        break;
      }
    }
    const std::string text(FText.substr(start, FPos - start));
    if (isFloat) {
      char* end = nullptr;
      const double v = std::strtod(text.c_str(), &end);
      if (end != text.c_str() + text.size() || !std::isfinite(v)) Fail(FLine, "bad number " + text);
      FToken.Kind = TTokenKind::Float;
      FToken.Float = v;
    } else {
      std::int64_t v = 0;
      const char* b = text.c_str();
      if (*b == '+') ++b;
      const auto r = std::from_chars(b, text.c_str() + text.size(), v);
      if (r.ec != std::errc() || r.ptr != text.c_str() + text.size()) Fail(FLine, "bad number " + text);
      FToken.Kind = TTokenKind::Integer;
      FToken.Int = v;
    }
  }

  void Advance() {
    SkipSpace();
    FToken = TToken{};
    FToken.Line = FLine;
    if (FPos >= FText.size()) return;
    const char c = FText[FPos];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const std::size_t start = FPos;
      while (FPos < FText.size() && (std::isalnum(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '_'))
        ++FPos;
      FToken.Kind = TTokenKind::Ident;
      FToken.Text = std::string(FText.substr(start, FPos - start));
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '$' ||
               ((c == '-' || c == '+') && FPos + 1 < FText.size() &&
                (std::isdigit(static_cast<unsigned char>(FText[FPos + 1])) || FText[FPos + 1] == '$'))) {
      ReadNumber();
    } else if (c == '\'' || c == '#') {
      ReadString();
    } else if (c == '{') {
      ReadBinary();
    } else {
      ++FPos;
      FToken.Kind = TTokenKind::Symbol;
      FToken.Text = std::string(1, c);
    }
  }

  std::string_view FText;
  std::size_t FPos = 0;
  int FLine = 1;
  TToken FToken;
};

// ---- values ----

enum class TValueKind { Integer, Float, String, Ident, Set, Binary, List, Collection };

struct TValue {
  TValueKind Kind = TValueKind::Integer;
  std::int64_t Int = 0;
  double Float = 0;
  std::string Text;
  std::vector<std::string> Set;
  int Line = 0;
};

std::string Describe(const TValue& v) {
  switch (v.Kind) {
    case TValueKind::Integer: return IntToStr(v.Int);
    case TValueKind::Float: return std::to_string(v.Float);
    case TValueKind::String: return "'" + v.Text + "'";
    case TValueKind::Ident: return v.Text;
    case TValueKind::Set: return "a set";
    case TValueKind::Binary: return "binary data";
    case TValueKind::List: return "a list";
    case TValueKind::Collection: return "a collection";
  }
  return "?";
}

std::string ClassNameOf(QObject* object) { return object ? object->metaObject()->className() : "object"; }

// The first property index that is ours (Qt's own widget properties are not published).
int FirstOwnProperty(const QObject* object) {
  if (object->isWidgetType()) return QWidget::staticMetaObject.propertyCount();
  return QObject::staticMetaObject.propertyCount();
}

std::optional<std::int64_t> IntegerIdent(const std::string& name) {
  if (auto c = IdentToColor(name)) return *c;
  if (auto c = IdentToCursor(name)) return *c;
  if (auto c = IdentToCharset(name)) return *c;
  return std::nullopt;
}

// ---- reader ----

class TReader {
 public:
  TReader(std::string_view text, TComponent& root) : FLex(text), FRoot(root), FRootObject(root.AsObject()) {}

  void Read() {
    if (!FRootObject) throw EReadError("line 1: " + std::string("the root component publishes no properties"));
    const std::string oldName = FRoot.Name();
    FRoot.SetState(TComponentStateFlag::csLoading, true);
    FRoot.SetState(TComponentStateFlag::csReading, true);
    try {
      ReadObject(true, nullptr, nullptr);
      if (FLex.Peek().Kind != TTokenKind::End) Fail(FLex.Peek().Line, "text after the final end");
    } catch (...) {
      for (auto it = FCreated.rbegin(); it != FCreated.rend(); ++it) (*it)->Free();
      FRoot.SetState(TComponentStateFlag::csLoading, false);
      FRoot.SetState(TComponentStateFlag::csReading, false);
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
  TToken Expect(TTokenKind kind, const char* what) {
    if (FLex.Peek().Kind != kind) Fail(FLex.Peek().Line, std::string(what) + " expected");
    return FLex.Next();
  }

  bool AtSymbol(char c) const { return FLex.Peek().Kind == TTokenKind::Symbol && FLex.Peek().Text[0] == c; }

  void ExpectSymbol(char c) {
    if (!AtSymbol(c)) Fail(FLex.Peek().Line, std::string("'") + c + "' expected");
    FLex.Next();
  }

  bool AtObject() const {
    const TToken& t = FLex.Peek();
    return t.Kind == TTokenKind::Ident &&
           (SameText(t.Text, "object") || SameText(t.Text, "inherited") || SameText(t.Text, "inline"));
  }

  static bool Inherits(const QMetaObject* meta, const std::string& className) {
    for (; meta; meta = meta->superClass())
      if (className == meta->className()) return true;
    return false;
  }

  void ReadObject(bool isRoot, TComponent* /*enclosing*/, TWinControl* parent) {
    if (!AtObject()) Fail(FLex.Peek().Line, "object expected");
    const int line = FLex.Next().Line;
    std::string name = Expect(TTokenKind::Ident, "a name").Text;
    std::string className;
    if (AtSymbol(':')) {
      FLex.Next();
      className = Expect(TTokenKind::Ident, "a class name").Text;
    } else {
      className = name;
      name.clear();
    }
    if (AtSymbol('[')) {  // an index in inherited descriptions: not needed here
      FLex.Next();
      Expect(TTokenKind::Integer, "an index");
      ExpectSymbol(']');
    }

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
      FCreated.push_back(component);
      component->SetState(TComponentStateFlag::csLoading, true);
      component->SetState(TComponentStateFlag::csReading, true);
      if (!name.empty()) {
        try {
          component->SetName(name);
        } catch (const Exception& e) {
          Fail(line, e.Message());
        }
      }
      if (auto* control = dynamic_cast<TControl*>(component)) {
        if (parent) control->SetParent(parent);
      }
    }

    while (!AtObject()) {
      const TToken& t = FLex.Peek();
      if (t.Kind == TTokenKind::Ident && SameText(t.Text, "end")) break;
      if (t.Kind == TTokenKind::End) Fail(t.Line, "end expected for object " + (name.empty() ? className : name));
      ReadProperty(*component);
    }
    TWinControl* container = dynamic_cast<TWinControl*>(component);
    while (AtObject()) {
      if (!container && dynamic_cast<TControl*>(component))
        Fail(FLex.Peek().Line, className + " cannot hold other controls");
      ReadObject(false, component, container);
    }
    const TToken end = FLex.Next();
    if (end.Kind != TTokenKind::Ident || !SameText(end.Text, "end"))
      Fail(end.Line, "end expected for object " + (name.empty() ? className : name));
    if (!isRoot && !name.empty()) BindField(name, component, line);
  }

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

  void BindField(const std::string& name, TComponent* component, int line) {
    const QMetaObject* meta = FRootObject->metaObject();
    const int index = meta->indexOfProperty(name.c_str());
    QObject* object = component->AsObject();
    if (index >= 0 && object) {
      QMetaProperty field = meta->property(index);
      if (field.metaType().flags() & QMetaType::PointerToQObject) {
        if (!field.write(FRootObject, QVariant::fromValue(object)))
          Fail(line, "field " + name + " of " + ClassNameOf(FRootObject) + " is not of class " + ClassNameOf(object));
        return;
      }
    }
    if (auto* form = dynamic_cast<TForm*>(&FRoot)) form->BindField(name, component);
  }

  TValue ReadValue() {
    TValue v;
    const TToken& t = FLex.Peek();
    v.Line = t.Line;
    switch (t.Kind) {
      case TTokenKind::Integer:
        v.Kind = TValueKind::Integer;
        v.Int = FLex.Next().Int;
        return v;
      case TTokenKind::Float:
        v.Kind = TValueKind::Float;
        v.Float = FLex.Next().Float;
        return v;
      case TTokenKind::String:
        v.Kind = TValueKind::String;
        v.Text = FLex.Next().Text;
        return v;
      case TTokenKind::Binary:
        v.Kind = TValueKind::Binary;
        v.Text = FLex.Next().Text;
        return v;
      case TTokenKind::Ident:
        v.Kind = TValueKind::Ident;
        v.Text = FLex.Next().Text;
        return v;
      case TTokenKind::Symbol:
        if (AtSymbol('[')) {
          FLex.Next();
          v.Kind = TValueKind::Set;
          while (!AtSymbol(']')) {
            v.Set.push_back(Expect(TTokenKind::Ident, "a set element").Text);
            if (AtSymbol(','))
              FLex.Next();
            else if (!AtSymbol(']'))
              Fail(FLex.Peek().Line, "',' or ']' expected");
          }
          FLex.Next();
          return v;
        }
        if (AtSymbol('(')) {
          FLex.Next();
          v.Kind = TValueKind::List;
          while (!AtSymbol(')')) {
            if (FLex.Peek().Kind == TTokenKind::End) Fail(v.Line, "')' expected");
            ReadValue();
          }
          FLex.Next();
          return v;
        }
        if (AtSymbol('<')) {
          FLex.Next();
          v.Kind = TValueKind::Collection;
          while (!AtSymbol('>')) {
            const TToken item = Expect(TTokenKind::Ident, "item");
            if (!SameText(item.Text, "item")) Fail(item.Line, "item expected");
            while (!(FLex.Peek().Kind == TTokenKind::Ident && SameText(FLex.Peek().Text, "end"))) {
              if (FLex.Peek().Kind == TTokenKind::End) Fail(item.Line, "end expected for item");
              Expect(TTokenKind::Ident, "a property name");
              ExpectSymbol('=');
              ReadValue();
            }
            FLex.Next();
          }
          FLex.Next();
          return v;
        }
        break;
      case TTokenKind::End: break;
    }
    Fail(t.Line, "a value expected");
  }

  void ReadProperty(TComponent& component) {
    const TToken first = Expect(TTokenKind::Ident, "a property name");
    std::vector<std::string> path{first.Text};
    while (AtSymbol('.')) {
      FLex.Next();
      path.push_back(Expect(TTokenKind::Ident, "a property name").Text);
    }
    ExpectSymbol('=');
    const TValue value = ReadValue();
    SetProperty(component, path, value, first.Line);
  }

  void SetProperty(TComponent& component, const std::vector<std::string>& path, const TValue& value, int line) {
    QObject* object = component.AsObject();
    std::string owner = ClassNameOf(object);
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      const int index = object->metaObject()->indexOfProperty(path[i].c_str());
      if (index < FirstOwnProperty(object)) Fail(line, owner + " has no property " + path[i]);
      const QMetaProperty p = object->metaObject()->property(index);
      if (!(p.metaType().flags() & QMetaType::PointerToQObject)) Fail(line, owner + "." + path[i] + " has no parts");
      QObject* sub = p.read(object).value<QObject*>();
      if (!sub) Fail(line, owner + "." + path[i] + " is not set");
      object = sub;
      owner += "." + path[i];
    }
    const std::string& name = path.back();
    const int index = object->metaObject()->indexOfProperty(name.c_str());
    if (index < FirstOwnProperty(object)) {
      if (path.size() == 1 && name.size() > 2 && name.compare(0, 2, "On") == 0) {
        BindEvent(component, name, value, line);
        return;
      }
      Fail(line, owner + " has no property " + name);
    }
    const QMetaProperty p = object->metaObject()->property(index);
    if (!p.isWritable()) Fail(line, owner + "." + name + " is read-only");
    const QVariant variant = Convert(p, value, owner + "." + name, line);
    try {
      if (!p.write(object, variant)) Fail(line, "cannot set " + owner + "." + name + " to " + Describe(value));
    } catch (const EReadError&) {
      throw;
    } catch (const Exception& e) {
      Fail(line, owner + "." + name + ": " + e.Message());
    }
  }

  QVariant Convert(const QMetaProperty& p, const TValue& v, const std::string& what, int line) {
    const QMetaType type = p.metaType();
    auto wrong = [&](const char* expected) -> QVariant {
      Fail(line, what + " expects " + expected + ", not " + Describe(v));
    };
    if (p.isEnumType()) {
      const QMetaEnum e = p.enumerator();
      int bits = 0;
      if (p.isFlagType()) {
        if (v.Kind != TValueKind::Set) return wrong("a set [...]");
        for (const std::string& key : v.Set) {
          bool ok = false;
          const int bit = e.keyToValue(key.c_str(), &ok);
          if (!ok) Fail(line, key + " is not an element of " + e.name() + " (" + what + ")");
          bits |= bit;
        }
      } else {
        if (v.Kind != TValueKind::Ident) return wrong("an identifier");
        bool ok = false;
        bits = e.keyToValue(v.Text.c_str(), &ok);
        if (!ok) {
          std::string keys;
          for (int i = 0; i < e.keyCount(); ++i) keys += std::string(i ? ", " : "") + e.key(i);
          Fail(line, v.Text + " is not a value of " + e.name() + " (" + keys + ")");
        }
      }
      if (type.sizeOf() != sizeof(int)) Fail(line, what + " has an enumeration of unusual size");
      return QVariant(type, &bits);
    }
    switch (type.id()) {
      case QMetaType::Bool:
        if (v.Kind == TValueKind::Ident && SameText(v.Text, "True")) return QVariant(true);
        if (v.Kind == TValueKind::Ident && SameText(v.Text, "False")) return QVariant(false);
        return wrong("True or False");
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::LongLong:
      case QMetaType::Short: {
        std::int64_t n = 0;
        if (v.Kind == TValueKind::Integer) {
          n = v.Int;
        } else if (v.Kind == TValueKind::Ident) {
          const std::optional<std::int64_t> ident = IntegerIdent(v.Text);
          if (!ident) Fail(line, v.Text + " is not a known identifier (" + what + ")");
          n = *ident;
        } else {
          return wrong("an integer");
        }
        if (type.id() == QMetaType::LongLong) return QVariant(qlonglong(n));
        if (n < INT32_MIN || n > INT32_MAX) Fail(line, IntToStr(n) + " is out of range for " + what);
        return QVariant(int(n));
      }
      case QMetaType::Double:
      case QMetaType::Float:
        if (v.Kind == TValueKind::Float) return QVariant(v.Float);
        if (v.Kind == TValueKind::Integer) return QVariant(double(v.Int));
        return wrong("a number");
      case QMetaType::QString:
        if (v.Kind == TValueKind::String) return QVariant(ToQString(v.Text));
        return wrong("a string");
      case QMetaType::QByteArray:
        if (v.Kind == TValueKind::Binary || v.Kind == TValueKind::String)
          return QVariant(QByteArray(v.Text.data(), qsizetype(v.Text.size())));
        return wrong("binary data {...}");
      default: break;
    }
    if (type == QMetaType::fromType<std::string>()) {
      if (v.Kind == TValueKind::String) return QVariant::fromValue(v.Text);
      return wrong("a string");
    }
    if (type.flags() & QMetaType::PointerToQObject)
      Fail(line, what + " is an object: set its parts by name (" + what + ".Name = ...)");
    Fail(line, what + " has a type the reader cannot set (" + type.name() + ")");
  }

  void BindEvent(TComponent& component, const std::string& event, const TValue& value, int line) {
    auto* control = dynamic_cast<TControl*>(&component);
    const std::string owner = ClassNameOf(component.AsObject());
    if (!control) Fail(line, owner + " has no event " + event);
    if (value.Kind != TValueKind::Ident) Fail(line, event + " expects a method name");
    const QMetaObject* meta = FRootObject->metaObject();
    std::optional<QMetaMethod> found;
    for (int i = 0; i < meta->methodCount(); ++i) {
      const QMetaMethod m = meta->method(i);
      if (m.name() == QByteArray::fromStdString(value.Text)) {
        found = m;
        break;
      }
    }
    if (!found) Fail(line, ClassNameOf(FRootObject) + " has no method " + value.Text + " for " + event);
    switch (control->BindEvent(event, FRootObject, *found)) {
      case TEventBind::Bound: control->NoteEventName(event, value.Text); return;
      case TEventBind::NoSuchEvent: Fail(line, owner + " has no event " + event);
      case TEventBind::WrongSignature:
        Fail(line, value.Text + "(" + found->parameterTypes().join(", ").toStdString() + ") does not fit " + event);
    }
  }

  TLexer FLex;
  TComponent& FRoot;
  QObject* FRootObject;
  std::vector<TComponent*> FCreated;
};

// ---- writer ----

std::string Quote(const std::string& s) {
  if (s.empty()) return "''";
  std::string out;
  bool inQuotes = false;
  std::size_t lineStart = 0;
  for (unsigned char c : s) {
    if (out.size() - lineStart > 64) {
      if (inQuotes) out += '\'';
      inQuotes = false;
      out += " +\n";
      lineStart = out.size();
    }
    if (c >= 32 && c < 127) {
      if (!inQuotes) out += '\'';
      inQuotes = true;
      out += c == '\'' ? std::string("''") : std::string(1, char(c));
    } else {
      if (inQuotes) out += '\'';
      inQuotes = false;
      out += "#" + std::to_string(c);
    }
  }
  if (inQuotes) out += '\'';
  return out;
}

std::string Indent(int depth) { return std::string(std::size_t(depth) * 2, ' '); }

class TWriter {
 public:
  ~TWriter() {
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

  std::string Format(const QMetaProperty& p, const QVariant& value) {
    const std::string name = p.name();
    if (p.isEnumType()) {
      const QMetaEnum e = p.enumerator();
      int bits = 0;
      std::memcpy(&bits, value.constData(), sizeof(int));
      if (p.isFlagType()) {
        std::string out = "[";
        bool firstKey = true;
        for (int i = 0; i < e.keyCount(); ++i) {
          if (e.value(i) != 0 && (bits & e.value(i)) == e.value(i)) {
            out += (firstKey ? "" : ", ") + std::string(e.key(i));
            firstKey = false;
          }
        }
        return out + "]";
      }
      const char* key = e.valueToKey(bits);
      return key ? key : IntToStr(bits);
    }
    switch (value.metaType().id()) {
      case QMetaType::Bool: return value.toBool() ? "True" : "False";
      case QMetaType::Int: {
        const int n = value.toInt();
        std::optional<std::string> ident;
        if (name.size() >= 5 && name.compare(name.size() - 5, 5, "Color") == 0) ident = ColorToIdent(n);
        if (name == "Cursor") ident = CursorToIdent(n);
        if (name == "Charset") ident = CharsetToIdent(n);
        return ident ? *ident : IntToStr(n);
      }
      case QMetaType::Double: {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", value.toDouble());
        std::string s = buffer;
        if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
        return s;
      }
      case QMetaType::QString: return Quote(value.toString().toStdString());
      case QMetaType::QByteArray: {
        const QByteArray hex = value.toByteArray().toHex().toUpper();
        std::string out = "{";
        for (qsizetype i = 0; i < hex.size(); i += 64) out += "\n" + Indent(FDepth + 2) + hex.mid(i, 64).toStdString();
        return out + "}";
      }
      default: break;
    }
    if (value.metaType() == QMetaType::fromType<std::string>()) return Quote(value.value<std::string>());
    return IntToStr(value.toLongLong());
  }

  // True when object is a parented control whose class takes font or colour (inherit) from the
  // parent by default: the reader then starts it from the parent's, not from a fresh instance's.
  static bool InheritsWhenRead(QObject* object, QObject* defaults, bool (TControl::*inherit)() const noexcept) {
    auto* control = dynamic_cast<TControl*>(object);
    auto* fresh = dynamic_cast<TControl*>(defaults);
    return control && control->Parent() && fresh && (fresh->*inherit)();
  }

  void WriteProperties(QObject* object, QObject* defaults, const std::string& prefix) {
    const QMetaObject* meta = object->metaObject();
    for (int i = FirstOwnProperty(object); i < meta->propertyCount(); ++i) {
      const QMetaProperty p = meta->property(i);
      // Twins for Qt's form tools are not scriptable and not ours to write.
      if (!p.isStored() || !p.isScriptable()) continue;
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
        QObject* subDefault = nullptr;
        if (defaults && !ownFont) {
          const int di = defaults->metaObject()->indexOfProperty(name.c_str());
          if (di >= 0) subDefault = defaults->metaObject()->property(di).read(defaults).value<QObject*>();
        }
        WriteProperties(sub, subDefault, prefix + name + ".");
        continue;
      }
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
        const int di = defaults->metaObject()->indexOfProperty(name.c_str());
        if (di >= 0 && defaults->metaObject()->property(di).read(defaults) == value) continue;
      }
      FOut << Indent(FDepth + 1) << prefix << name << " = " << Format(p, value) << "\n";
    }
  }

  void WriteObject(TComponent& component, int depth) {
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
        FOut << Indent(depth + 1) << event << " = " << handler << "\n";
    // Children: what the root owns, nested by visual parent, in creation order.
    for (int i = 0; i < FRoot->ComponentCount(); ++i) {
      TComponent* child = FRoot->Components(i);
      auto* childControl = dynamic_cast<TControl*>(child);
      const TComponent* parent = childControl ? childControl->Parent() : nullptr;
      const bool here = parent ? parent == &component : &component == FRoot;
      if (here && child != &component) WriteObject(*child, depth + 1);
    }
    FOut << Indent(depth) << "end\n";
    FDepth = depth > 0 ? depth - 1 : 0;
  }

  TComponent* FRoot = nullptr;
  std::ostringstream FOut;
  std::map<std::string, TComponent*> FDefaults;
  int FDepth = 0;
};

}  // namespace

void ReadComponentRes(std::string_view description, TComponent& root) {
  RegisterStandardClasses();
  TReader reader(description, root);
  reader.Read();
}

TComponent* ReadComponent(std::string_view description, TComponent* owner) {
  TLexer lexer(description);
  if (!(lexer.Peek().Kind == TTokenKind::Ident && SameText(lexer.Peek().Text, "object")))
    Fail(lexer.Peek().Line, "object expected");
  const int line = lexer.Next().Line;
  if (lexer.Peek().Kind != TTokenKind::Ident) Fail(line, "a name expected");
  std::string className = lexer.Next().Text;
  if (lexer.Peek().Kind == TTokenKind::Symbol && lexer.Peek().Text == ":") {
    lexer.Next();
    if (lexer.Peek().Kind != TTokenKind::Ident) Fail(line, "a class name expected");
    className = lexer.Next().Text;
  }
  TComponent* component = CreateComponent(className, owner);
  if (!component) Fail(line, "class " + className + " is not registered");
  try {
    ReadComponentRes(description, *component);
  } catch (...) {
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
