// The form text grammar on any input: it either refuses with EReadError or gives a tree whose spans
// lie in the text. Every property's value written back parses to the same value, and replacing or
// inserting a property keeps every byte outside the edit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rtl/FormText.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "form text: %s\n", what);
    std::abort();
  }
}

bool SameValue(const TFormValue& a, const TFormValue& b) {
  if (a.Kind != b.Kind || a.Int != b.Int || a.Text != b.Text || a.Set != b.Set || a.List.size() != b.List.size() ||
      a.Items.size() != b.Items.size())
    return false;
  if (a.Kind == TFormValueKind::Float && a.Float != b.Float) return false;
  for (std::size_t i = 0; i < a.List.size(); ++i)
    if (!SameValue(a.List[i], b.List[i])) return false;
  for (std::size_t i = 0; i < a.Items.size(); ++i) {
    if (a.Items[i].Properties.size() != b.Items[i].Properties.size()) return false;
    for (std::size_t j = 0; j < a.Items[i].Properties.size(); ++j)
      if (a.Items[i].Properties[j].Name() != b.Items[i].Properties[j].Name() ||
          !SameValue(a.Items[i].Properties[j].Value, b.Items[i].Properties[j].Value))
        return false;
  }
  return true;
}

void Walk(std::string_view text, const TFormObject& object) {
  Check(object.Begin < object.HeaderEnd && object.HeaderEnd <= object.End && object.End <= text.size(),
        "object span outside the text");
  for (const TFormProperty& p : object.Properties) {
    Check(p.Begin < p.Value.Begin && p.Value.Begin < p.Value.End && p.Value.End <= object.End, "property span");
    const std::string written = "object A: TB\n" + WriteFormProperty(p.Name(), p.Value, 2) + "end\n";
    const TFormObject back = ParseFormText(written);
    Check(back.Properties.size() == 1 && SameValue(back.Properties[0].Value, p.Value), "written value differs");
    // Replacing a value by itself rewrites only its span.
    const std::string replaced = ReplaceFormProperty(text, p, p.Value);
    Check(replaced.compare(0, p.Begin, text.substr(0, p.Begin)) == 0, "bytes before a replacement changed");
    const std::size_t tail = text.size() - p.Value.End;
    Check(replaced.size() >= tail && replaced.compare(replaced.size() - tail, tail, text.substr(p.Value.End)) == 0,
          "bytes after a replacement changed");
  }
  for (const TFormObject& child : object.Children) Walk(text, child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TFormObject root;
  try {
    root = ParseFormText(text);
  } catch (const EReadError&) {
    return 0;
  }
  Walk(text, root);
  const std::string inserted =
      InsertFormProperty(text, root, root.Properties.size(), "AddedByFuzzer", TFormValue::String("x\x80y"));
  const TFormObject again = ParseFormText(inserted);
  Check(again.Properties.size() == root.Properties.size() + 1, "insertion lost or added a property");
  const TFormProperty* added = FindFormProperty(again, "AddedByFuzzer");
  Check(added && added->Value.Text == "x\x80y", "inserted property reads back differently");
  Check(inserted.size() > text.size() && inserted.compare(0, root.Begin, text.substr(0, root.Begin)) == 0,
        "bytes before the object changed");
  // The insertion takes the file's own line breaks: no LF into a CR-only text, no CR into an LF one.
  const bool hasLf = text.find('\n') != std::string_view::npos, hasCr = text.find('\r') != std::string_view::npos;
  if (hasCr && !hasLf) Check(inserted.find('\n') == std::string::npos, "an LF went into a CR-only text");
  if (hasLf && !hasCr) Check(inserted.find('\r') == std::string::npos, "a CR went into an LF-only text");
  // What a writer's check lets through reads back.
  try {
    CheckFormWritable("fuzz.dfm", inserted);
  } catch (const EFileError&) {
    Check(false, "a text that parses was refused as unreadable");
  }
  // The first of every object of the root's name is the one FindFormObject finds.
  if (!root.Name.empty()) {
    const auto all = FindFormObjects(root, root.Name, 2);
    Check(!all.empty() && all.front() == FindFormObject(root, root.Name), "FindFormObjects disagrees");
  }
  return 0;
}
