// The form text grammar on its own: the tree with its spans, the value writer, and edits that leave
// every other byte as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "rtl/FormText.h"

namespace {

const std::string kForm =
    "object Form1: TForm\n"
    "  Left = -12\n"
    "  Ratio = 2.5\n"
    "  Caption = 'It''s '#65#$42 +\n"
    "    'C'\n"
    "  Font.Style = [fsBold, fsItalic]\n"
    "  Data = {\n"
    "    00FF10}\n"
    "  Color = $FFFFFFFF  // a comment\n"
    "  Lines = (\n"
    "    'a'\n"
    "    1)\n"
    "  Items = <\n"
    "    item\n"
    "      Width = 3\n"
    "    end>\n"
    "  OnClick = Form1Click\n"
    "  object Button1: TQZorbiButtonPRO\n"
    "    Caption = 'Go'\n"
    "  end\n"
    "  inherited Panel1: TPanel [2]\n"
    "  end\n"
    "end\n";

// Begin and End are byte offsets with End exclusive, so a span only makes sense against the very
// text that was parsed.
std::string Span(const std::string& text, const TFormValue& v) { return text.substr(v.Begin, v.End - v.Begin); }

TEST(FormText, TreeHoldsEveryKindOfValueWithItsExactSpan) {
  const TFormObject root = ParseFormText(kForm);
  EXPECT_EQ(root.Name, "Form1");
  EXPECT_EQ(root.ClassName, "TForm");
  EXPECT_EQ(root.Begin, 0u);
  // The root ends just after its closing "end", so the final line break of the text lies outside
  // the span.
  EXPECT_EQ(root.End, kForm.size() - 1);
  // Only the root's own properties count: Width belongs to the collection item and the second
  // Caption to Button1.
  ASSERT_EQ(root.Properties.size(), 9u);
  struct TCase {
    const char* Name;
    TFormValueKind Kind;
    const char* Source;
    int Line;
  } cases[] = {
      {"Left", TFormValueKind::Integer, "-12", 2},
      {"Ratio", TFormValueKind::Float, "2.5", 3},
      {"Caption", TFormValueKind::String, "'It''s '#65#$42 +\n    'C'", 4},
      {"Font.Style", TFormValueKind::Set, "[fsBold, fsItalic]", 6},
      {"Data", TFormValueKind::Binary, "{\n    00FF10}", 7},
      {"Color", TFormValueKind::Integer, "$FFFFFFFF", 9},
      {"Lines", TFormValueKind::List, "(\n    'a'\n    1)", 10},
      {"Items", TFormValueKind::Collection, "<\n    item\n      Width = 3\n    end>", 13},
      {"OnClick", TFormValueKind::Ident, "Form1Click", 17},
  };
  // Source is the raw text of the value, quotes and brackets included. It runs across line breaks
  // for Caption, Data, Lines and Items, but for Color it stops before the trailing comment. Line
  // is where the property begins, not where its value ends.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TFormProperty* p = FindFormProperty(root, c.Name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Value.Kind, c.Kind);
    EXPECT_EQ(Span(kForm, p->Value), c.Source);
    EXPECT_EQ(p->Line, c.Line);
    // A property begins at its name, past the indentation, and a dotted name such as Font.Style is
    // held as one name.
    EXPECT_EQ(kForm.substr(p->Begin, p->Name().size()), c.Name);
  }
  EXPECT_EQ(FindFormProperty(root, "Left")->Value.Int, -12);
  // The lower-case name finds Ratio, so lookup ignores case.
  EXPECT_DOUBLE_EQ(FindFormProperty(root, "ratio")->Value.Float, 2.5);
  // The doubled quote gives one quote, #65 is A, #$42 is hex 42 or 66, which is B, and the plus
  // joins the C from the next line.
  EXPECT_EQ(FindFormProperty(root, "Caption")->Value.Text, "It's ABC");
  EXPECT_EQ(FindFormProperty(root, "Font.Style")->Value.Set, (std::vector<std::string>{"fsBold", "fsItalic"}));
  // The length is given because the first byte is zero; without it the expected string would be
  // empty.
  EXPECT_EQ(FindFormProperty(root, "Data")->Value.Text, std::string("\x00\xFF\x10", 3));
  // Eight hex digits fill 32 bits and are read as a signed number, so $FFFFFFFF is -1 and not
  // 4294967295.
  EXPECT_EQ(FindFormProperty(root, "Color")->Value.Int, -1);
  EXPECT_EQ(FindFormProperty(root, "Lines")->Value.List.size(), 2u);
  const auto& items = FindFormProperty(root, "Items")->Value.Items;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Properties[0].Value.Int, 3);

  ASSERT_EQ(root.Children.size(), 2u);
  const TFormObject* button = FindFormObject(root, "button1");
  // The result points into the tree itself rather than to a copy, so it is valid only as long as
  // root is.
  ASSERT_EQ(button, &root.Children[0]);
  EXPECT_EQ(button->ClassName, "TQZorbiButtonPRO");
  // An object's span runs from its keyword through its own "end", without the indentation before
  // it or the line break after it.
  EXPECT_EQ(kForm.substr(button->Begin, button->End - button->Begin),
            "object Button1: TQZorbiButtonPRO\n    Caption = 'Go'\n  end");
  // HeaderEnd falls after the class name, or after the bracketed index where there is one, as for
  // Panel1 below.
  EXPECT_EQ(kForm.substr(button->Begin, button->HeaderEnd - button->Begin), "object Button1: TQZorbiButtonPRO");
  EXPECT_EQ(root.Children[1].Keyword, "inherited");
  EXPECT_EQ(root.Children[1].Index, 2);
  EXPECT_EQ(kForm.substr(root.Children[1].Begin, root.Children[1].HeaderEnd - root.Children[1].Begin),
            "inherited Panel1: TPanel [2]");
  EXPECT_EQ(FindFormObject(root, "Nobody"), nullptr);
}

TEST(FormText, WrittenValuesParseBackToTheSameValue) {
  // Holds quotes, control characters, line breaks and bytes above 127, which must all survive
  // being written as a quoted string.
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
  std::string binary(100, '\0');
  // The product is cut down to one byte: i = 36 gives 252, and i = 37 gives 259, stored as 3.
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
  // Covers the edges of each kind: the lowest 32-bit integer, a fraction with no exact binary
  // form, a whole number made by Number, empty strings, sets and data, and a string too long for
  // one line.
  const TFormValue values[] = {
      TFormValue::Integer(-2147483648LL),
      TFormValue::Number(0.1),
      TFormValue::Number(3),
      TFormValue::String(""),
      TFormValue::String("a'b"),
      TFormValue::String(everyByte),
      TFormValue::String(std::string(300, 'x')),
      TFormValue::Identifier("clRed"),
      TFormValue::SetOf({}),
      TFormValue::SetOf({"akLeft", "akTop"}),
      TFormValue::BinaryData(binary),
      TFormValue::BinaryData(""),
  };
  for (const TFormValue& v : values) {
    // The writer returns complete lines, with the indentation in front and a line break at the
    // end, so "end" can follow directly.
    const std::string text = "object A: TB\n" + WriteFormProperty("P", v, 2) + "end\n";
    SCOPED_TRACE(text);
    const TFormObject tree = ParseFormText(text);
    ASSERT_EQ(tree.Properties.size(), 1u);
    const TFormValue& back = tree.Properties[0].Value;
    // The kind must survive too, so Number(3) may not be written in a way that reads back as
    // another kind.
    EXPECT_EQ(back.Kind, v.Kind);
    EXPECT_EQ(back.Int, v.Int);
    // Exact equality is meant: the writer has to put out enough digits for 0.1 to come back as the
    // same double.
    EXPECT_EQ(back.Float, v.Float);
    EXPECT_EQ(back.Text, v.Text);
    EXPECT_EQ(back.Set, v.Set);
    // Continuation lines are indented below the property, never at the left margin.
    for (std::size_t at = text.find('\n'); at + 1 < text.size(); at = text.find('\n', at + 1))
      EXPECT_TRUE(text.compare(at + 1, 2, "  ") == 0 || text.compare(at + 1, 3, "end") == 0) << at;
  }
  // A long string starts on its own line, each line about 64 characters.
  const std::string longText = WriteFormProperty("Caption", TFormValue::String(std::string(100, 'y')), 4);
  // With an indentation of 4 the pieces stand at 6, and 100 characters split into 64 and 36. Each
  // piece but the last ends in a plus, which tells the parser that the string goes on.
  EXPECT_EQ(longText, "    Caption =\n      '" + std::string(64, 'y') + "' +\n      '" + std::string(36, 'y') + "'\n");
  EXPECT_EQ(WriteFormProperty("Caption", TFormValue::String("Ok"), 4), "    Caption = 'Ok'\n");
}

TEST(FormText, ReplacingAPropertyChangesOnlyItsBytes) {
  const TFormObject root = ParseFormText(kForm);
  const TFormProperty& caption = *FindFormProperty(root, "Caption");
  const std::string replaced = ReplaceFormProperty(kForm, caption, TFormValue::String("New"));
  // The bytes replaced run from the start of the name to the end of the old value, so the two-line
  // Caption becomes one line while the indentation before it and the line break after it stay.
  const std::string expected = kForm.substr(0, caption.Begin) + "Caption = 'New'" + kForm.substr(caption.Value.End);
  EXPECT_EQ(replaced, expected);
  // A value growing past one line takes the layout of a long string, at the property's indentation.
  const TFormProperty& goCaption = *FindFormObject(root, "Button1")->Properties.data();
  // The spans in root still fit because the earlier replacement returned a new string and left
  // kForm alone. Button1's Caption is indented by 4, so its pieces go to 6, and 70 characters
  // split into 64 and 6.
  const std::string grown = ReplaceFormProperty(kForm, goCaption, TFormValue::String(std::string(70, 'z')));
  EXPECT_EQ(grown, kForm.substr(0, goCaption.Begin) + "Caption =\n      '" + std::string(64, 'z') + "' +\n      '" +
                       std::string(6, 'z') + "'" + kForm.substr(goCaption.Value.End));
  // The parsed tree is a temporary here, so the pointers found in it may be used only within this
  // one expression.
  EXPECT_EQ(FindFormProperty(*FindFormObject(ParseFormText(grown), "Button1"), "Caption")->Value.Text,
            std::string(70, 'z'));
}

TEST(FormText, InsertedPropertyGoesWhereAskedAtTheObjectsIndentation) {
  // Each case pins a layout rule. The new line copies the indentation of a neighbouring property,
  // or of a child object if there are no properties, and goes ahead of the children. A comment
  // stays on the line of its property. Where two properties share a line, inserting before the
  // second splits that line and keeps the space left behind after the first.
  struct TCase {
    const char* Text;
    std::size_t Before;  // SIZE_MAX: after the last
    const char* Expected;
  } cases[] = {
      {"object A: TB\n  X = 1\n  OnClick = H\nend\n", 1, "object A: TB\n  X = 1\n  New = 'v'\n  OnClick = H\nend\n"},
      {"object A: TB\n  X = 1\n  object C: TD\n  end\nend\n", SIZE_MAX,
       "object A: TB\n  X = 1\n  New = 'v'\n  object C: TD\n  end\nend\n"},
      {"object A: TB\n  X = 1 // note\nend\n", SIZE_MAX, "object A: TB\n  X = 1 // note\n  New = 'v'\nend\n"},
      {"object A: TB\n  object C: TD\n  end\nend\n", SIZE_MAX,
       "object A: TB\n  New = 'v'\n  object C: TD\n  end\nend\n"},
      {"object A: TB\r\n    X = 1\r\nend\r\n", SIZE_MAX, "object A: TB\r\n    X = 1\r\n    New = 'v'\r\nend\r\n"},
      {"object A: TB end", SIZE_MAX, "object A: TB\n  New = 'v' end"},
      {"object A: TB\n  X = 1 Y = 2\nend\n", 1, "object A: TB\n  X = 1 \n  New = 'v'\n  Y = 2\nend\n"},
      {"object A: TB\n  X = 1 Y = 2\nend\n", SIZE_MAX, "object A: TB\n  X = 1 Y = 2\n  New = 'v'\nend\n"},
      // The file's own line break and indentation: CR alone, tabs, a byte order mark before it all.
      {"object A: TB\r  X = 1\r  OnClick = H\rend\r", 1, "object A: TB\r  X = 1\r  New = 'v'\r  OnClick = H\rend\r"},
      {"object A: TB\r  X = 1\rend\r", SIZE_MAX, "object A: TB\r  X = 1\r  New = 'v'\rend\r"},
      {"object A: TB\n\tX = 1\n\tobject C: TD\n\tend\nend\n", SIZE_MAX,
       "object A: TB\n\tX = 1\n\tNew = 'v'\n\tobject C: TD\n\tend\nend\n"},
      {"object A: TB\n\tobject C: TD\n\tend\nend\n", SIZE_MAX,
       "object A: TB\n\tNew = 'v'\n\tobject C: TD\n\tend\nend\n"},
      {"\xEF\xBB\xBFobject A: TB\r\n  X = 1\r\nend\r\n", SIZE_MAX,
       "\xEF\xBB\xBFobject A: TB\r\n  X = 1\r\n  New = 'v'\r\nend\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TFormObject root = ParseFormText(c.Text);
    // SIZE_MAX is a marker of this table only. It becomes the property count, one past the last
    // index, which is how InsertFormProperty is asked to append.
    const std::size_t before = c.Before == SIZE_MAX ? root.Properties.size() : c.Before;
    const std::string out = InsertFormProperty(c.Text, root, before, "New", TFormValue::String("v"));
    EXPECT_EQ(out, c.Expected);
    // Parsing the result again shows that the inserted line is valid form text and not merely the
    // expected bytes.
    EXPECT_EQ(FindFormProperty(ParseFormText(out), "New")->Value.Text, "v");
  }
}

// A string long enough for continuation lines keeps the tabs of the line it was inserted at.
TEST(FormText, InsertedLongStringKeepsTheTabsOnEveryLine) {
  const std::string text = "object A: TB\n\tX = 1\nend\n";
  const std::string value(200, 'v');
  const std::string out = InsertFormProperty(text, ParseFormText(text), 1, "New", TFormValue::String(value));
  EXPECT_EQ(FindFormProperty(ParseFormText(out), "New")->Value.Text, value);
  // The last four bytes of the input are "end" and its line break, so this offset, 24 - 4 = 20, is
  // where the insertion begins. The lines read from here are those of the new property and then
  // the closing "end".
  std::istringstream lines(out.substr(text.size() - 4));
  for (std::string line; std::getline(lines, line);)
    if (line != "end") {
      EXPECT_TRUE(line.starts_with("\t")) << line;
    }
}

// Lines end in LF, CRLF or CR alone, and a byte order mark is no part of the text: line numbers
// in messages count every kind of break, and a comment ends at a lone CR.
TEST(FormText, ByteOrderMarkAndEveryKindOfLineBreak) {
  const struct {
    std::string Text;
    int PropertyLine;
  } cases[] = {
      {"object A: TB\n\n  X = 1\nend\n", 3},
      {"object A: TB\r\n\r\n  X = 1\r\nend\r\n", 3},
      {"object A: TB\r\r  X = 1 // note\rend\r", 3},
      {"\xEF\xBB\xBFobject A: TB\n  Y = {\r 00\r }\r  X = 1\nend", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const TFormObject root = ParseFormText(c.Text);
    // Neither a CR after the class name nor the mark before the object keyword may end up in what
    // is parsed.
    EXPECT_EQ(root.ClassName, "TB");
    ASSERT_NE(FindFormProperty(root, "X"), nullptr);
    EXPECT_EQ(FindFormProperty(root, "X")->Line, c.PropertyLine);
    // Replacing a value keeps every other byte, the mark included.
    const std::string out = ReplaceFormProperty(c.Text, *FindFormProperty(root, "X"), TFormValue::Integer(2));
    std::string expected = c.Text;
    expected.replace(expected.find("X = 1"), 5, "X = 2");
    EXPECT_EQ(out, expected);
  }
  try {
    ParseFormText("object A: TB\r  X = 'open\rend\r");
    ADD_FAILURE() << "parsed";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "line 2: unterminated string");
  }
}

// Every object of a name, so an ambiguous name can be refused with both places.
TEST(FormText, FindsEveryObjectOfAName) {
  const TFormObject root =
      ParseFormText("object F: TForm\n object B: TX\n end\n object P: TP\n  object b: TX\n  end\n end\nend\n");
  const auto found = FindFormObjects(root, "B", 5);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->Line, 2);
  EXPECT_EQ(found[1]->Line, 5);
  // The last argument caps the number of results, so a caller that only wants to detect ambiguity
  // can ask for two.
  EXPECT_EQ(FindFormObjects(root, "B", 1).size(), 1u);
  EXPECT_TRUE(FindFormObjects(root, "Q", 5).empty());
}

// A writer's check: what the readers would refuse is refused before it is written.
TEST(FormText, WritableCheckRefusesWhatCannotBeReadBack) {
  EXPECT_NO_THROW(CheckFormWritable("f.dfm", "object A: TB\nend\n"));
  const struct {
    std::string Text;
    std::string Reason;
  } cases[] = {
      {"object A: TB\n  X = \nend\n", "it could not be read back (line 4: end expected for object A)"},
      {"object A: TB\n//" + std::string(std::size_t(kMaxFormTextSize), 'x') + "\nend\n",
       "its " + std::to_string(kMaxFormTextSize + 20) +
           " bytes would exceed the limit of 64 MiB for a form, so it could not be read back"},
  };
  for (const auto& c : cases) {
    try {
      CheckFormWritable("f.dfm", c.Text);
      ADD_FAILURE() << "accepted";
    } catch (const EFileError& e) {
      // The parser's own message is carried along in parentheses, under an EFileError that names
      // the file.
      EXPECT_EQ(e.Message(), "Cannot write file \"f.dfm\": " + c.Reason);
    }
  }
}

TEST(FormText, RefusesMalformedTextAndNestingBeyondTheCap) {
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "object A" + std::to_string(i) + ": TB\n";
    for (int i = 0; i < depth; ++i) text += "end\n";
    return text;
  };
  EXPECT_NO_THROW(ParseFormText(nested(kMaxFormDepth)));
  // Nested lists fall under the same cap as nested objects.
  const std::string lists = "object A: TB\n  L = " + std::string(200, '(') + std::string(200, ')') + "\nend\n";
  std::string many = "object A: TB\n";
  for (std::size_t i = 0; i < kMaxFormNodes; ++i) many += "X=1\n";
  struct TCase {
    std::string Text;
    const char* Message;
  } cases[] = {
      {nested(kMaxFormDepth + 1), "nested too deeply at line 65 (more than 64 levels)"},
      {lists, "nested too deeply at line 2 (more than 64 levels)"},
      {many, "line 1000001: more than 1000000 objects and values at line 1000001"},
      {"object A: TB\n  X = 'open\nend\n", "line 2: unterminated string"},
      {"object A: TB\n  X = { 0A0 }\nend\n", "line 2: binary data with an odd number of hex digits"},
      {"object A: TB\n  X = { 0A", "line 2: binary data without a closing }"},
      {"object A: TB\n  X = #\nend\n", "line 2: # without a character code"},
      {"object A: TB\n  X = 'a' +\nend\n", "line 3: a string expected after +"},
      {"object A: TB\n  X = $123456789\nend\n", "line 2: hex number out of range"},
      {"object A: TB\n  X = ]\nend\n", "line 2: a value expected"},
      {"object A: TB\n  X = 1\n", "line 3: end expected for object A"},
      {"object A: TB\nend\nend\n", "line 3: text after the final end"},
      {"A = 1\n", "line 1: object expected"},
  };
  for (const TCase& c : cases) {
    try {
      ParseFormText(c.Text);
      ADD_FAILURE() << "accepted: " << c.Text;
    } catch (const EReadError& e) {
      // Only part of the message is compared, so extra words around the wanted text do not fail
      // the case.
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what() << "\nwanted: " << c.Message;
    }
  }
}

// The bundled form holds a region as the class library writes a long string: rewriting the value
// with itself changes nothing.
TEST(FormText, BundledFormRewritesItsRegionByteForByte) {
  // Binary mode keeps the line breaks as they are in the file, without which a comparison byte for
  // byte would mean nothing.
  std::ifstream in(std::string(RGN_SOURCE_DIR) + "/assets/sample.dfm", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened yields an empty string, which is caught here before the parser
  // sees it.
  ASSERT_FALSE(text.empty());
  const TFormObject root = ParseFormText(text);
  const TFormObject* button = FindFormObject(root, "QZorbiButtonPRO1");
  ASSERT_NE(button, nullptr);
  const TFormProperty* region = FindFormProperty(*button, "StringButtonRegion");
  ASSERT_NE(region, nullptr);
  // The value is written anew from its decoded text, so a different line width or another way of
  // coding characters would show up as a difference.
  EXPECT_EQ(ReplaceFormProperty(text, *region, region->Value), text);
}

}  // namespace
