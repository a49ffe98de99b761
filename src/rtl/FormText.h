// The text form description (object Name: TClass ... end) as a tree of objects, properties and
// values, each with the exact span of text it came from, and the writer of values in the same
// format. It is the one grammar of the product: the class library's form reader builds components
// from the tree and its writer writes values here; rgnedit edits a form file with it, replacing one
// value or adding one property while every other byte stays as it was.
//
// Values: integers (decimal or $hex, $80000000.. as negative 32-bit values), floats, strings in single
// quotes ('' for a quote, #nn and #$hh for a character, + joining pieces across lines), identifiers,
// sets [a, b], binary data { hex }, lists ( v v ) and collections < item Name = v end >.
// "//" starts a comment that runs to the end of the line. Lines end in LF, CRLF or a lone CR; a
// UTF-8 byte order mark before the text is skipped (and, as every byte outside an edit, kept).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/FileLimits.h"
#include "rtl/SysUtils.h"

// A description that cannot be read; the message starts with "line N: ".
class EReadError : public Exception {
  using Exception::Exception;
};

// Objects, lists and collections nested deeper than this are refused ("nested too deeply at line N
// (more than 64 levels)"): no form needs it, and the tree, its readers and the controls built from it
// recurse once per level.
constexpr int kMaxFormDepth = 64;
// A description holds at most this many objects, properties, list elements and items together
// ("more than N objects and values at line L"): the tree costs a few hundred bytes for each, so its
// memory stays bounded even for text made of nothing but tiny properties.
constexpr std::size_t kMaxFormNodes = 1'000'000;
// The most a form file may hold (64 MiB, rtl/FileLimits.h); its readers refuse a larger file before
// reading it and its writers refuse to write one.
constexpr std::int64_t kMaxFormTextSize = FileLimits::Form.MaxBytes;

enum class TFormValueKind { Integer, Float, String, Ident, Set, Binary, List, Collection };

struct TFormProperty;

// One item of a collection: item Name = value ... end.
struct TFormItem {
  std::vector<TFormProperty> Properties;
  int Line = 0;
};

// Every member has an initialiser, so a value is built by naming only what its kind uses.
struct TFormValue {
  TFormValueKind Kind = TFormValueKind::Integer;
  std::int64_t Int = 0;
  double Float = 0;
  std::string Text{};              // String: its bytes; Ident: the name; Binary: the bytes
  std::vector<std::string> Set{};  // Set: the elements
  std::vector<TFormValue> List{};  // List: the elements
  std::vector<TFormItem> Items{};  // Collection: the items
  int Line = 0;                    // where the value starts
  std::size_t Begin = 0, End = 0;  // its span in the text

  static TFormValue Integer(std::int64_t value);
  static TFormValue Number(double value);
  static TFormValue String(std::string bytes);
  static TFormValue Identifier(std::string name);
  static TFormValue SetOf(std::vector<std::string> elements);
  static TFormValue BinaryData(std::string bytes);
};

struct TFormProperty {
  std::vector<std::string> Path;  // Font.Color is {"Font", "Color"}
  TFormValue Value;
  int Line = 0;
  std::size_t Begin = 0;  // the first character of the name; the property ends where its value does

  std::string Name() const;  // the path joined with dots
};

struct TFormObject {
  std::string Keyword;  // object, inherited or inline, as written
  std::string Name;     // empty when the header names only the class
  std::string ClassName;
  std::optional<std::int64_t> Index;  // object Name: TClass [n]
  std::vector<TFormProperty> Properties;
  std::vector<TFormObject> Children;
  int Line = 0;               // of the header
  int EndLine = 0;            // of its end
  std::size_t Begin = 0;      // the keyword
  std::size_t HeaderEnd = 0;  // just past the header
  std::size_t End = 0;        // just past its end
};

// Parses a whole description: one object, then nothing but blanks and comments. Throws EReadError.
TFormObject ParseFormText(std::string_view text);

// Refuses (EFileError "Cannot write file "PATH": ...") a description its readers would refuse: more
// than kMaxFormTextSize bytes, or text the grammar cannot read back (too many values, too deep).
// Every writer of a form checks its result so before it replaces anything.
void CheckFormWritable(const std::string& path, std::string_view text);

// One value standing alone, as a property holds it (the value rgnedit --format dfm writes), with
// blanks and comments around it. Throws EReadError.
TFormValue ParseFormValue(std::string_view text);

// The first object named name (compared without regard to case), the root included, depth first;
// nullptr when there is none.
const TFormObject* FindFormObject(const TFormObject& root, std::string_view name);
// Up to most objects named name, in the same order: more than one is a name the form holds twice.
std::vector<const TFormObject*> FindFormObjects(const TFormObject& root, std::string_view name, std::size_t most);
// The object's own property of that dotted name (without regard to case); nullptr when absent.
const TFormProperty* FindFormProperty(const TFormObject& object, std::string_view name);

// A value as the description holds it. Continuation lines (a long string, binary data, list and
// collection elements) are indented by indent spaces and end in newline.
std::string WriteFormValue(const TFormValue& value, int indent, std::string_view newline = "\n");
// "Name = value" at indent spaces, ending in newline. A string that does not fit on one line starts
// on the next one, indented two more, as do its continuation lines.
std::string WriteFormProperty(std::string_view name, const TFormValue& value, int indent,
                              std::string_view newline = "\n");

// text with property (parsed from text) set to value, laid out at the property's own indentation;
// every byte outside the property's span is unchanged.
std::string ReplaceFormProperty(std::string_view text, const TFormProperty& property, const TFormValue& value);
// text with the property name = value added to object (parsed from text) before its property at
// index before, or after its last property when before is the count (directly below the header when
// it has none), at the indentation of its properties; every other byte is unchanged.
std::string InsertFormProperty(std::string_view text, const TFormObject& object, std::size_t before,
                               std::string_view name, const TFormValue& value);
