#include "rtl/FormText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Never returns, which lets a function such as ParseValue end in a call to it without a return
// statement.
[[noreturn]] void Fail(int line, const std::string& what) { throw EReadError("line " + IntToStr(line) + ": " + what); }

// The cast matters: the cctype functions are undefined for negative arguments, and a char above
// 127 can be negative.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
// The caller must have tested c with IsHexDigit, as other characters give meaningless numbers. 'F'
// is lowered to 'f' and gives 'f' - 'a' + 10 = 15.
int HexValue(char c) { return IsDigit(c) ? c - '0' : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10; }

// ---- lexer

enum class TTokenKind { End, Ident, Integer, Float, String, Binary, Symbol };

// Only the fields that belong to Kind are filled in; the others keep their defaults, because
// Advance starts each token from a fresh TToken.
struct TToken {
  TTokenKind Kind = TTokenKind::End;
  std::string Text;  // identifier, string bytes, binary bytes, symbol
  std::int64_t Int = 0;
  double Float = 0;
  int Line = 1;
  // Byte offsets into the whole text, End being one past the last character. The parser copies
  // them into the tree.
  std::size_t Begin = 0, End = 0;
};

// Holds exactly one token of lookahead: FToken is the next unread token and FPos stands just past
// it. At the end of the text it goes on yielding End tokens, so the parser may keep asking.
class TLexer {
 public:
  explicit TLexer(std::string_view text) : FText(text) {
    // A UTF-8 byte order mark, as some editors save it, is no part of the description.
    if (FText.starts_with("\xEF\xBB\xBF")) FPos = 3;
    // Loads the first token, so that Peek is valid at once. Offsets still count from the first
    // byte of the text, a skipped mark included, and so stay usable on the caller's text.
    Advance();
  }

  // The reference is to the lexer's own token, which Next overwrites; copy what is needed before
  // calling Next.
  const TToken& Peek() const noexcept { return FToken; }
  // Moving out of FToken is harmless because Advance replaces it before anything reads it again.
  TToken Next() {
    TToken t = std::move(FToken);
    Advance();
    return t;
  }

 private:
  void SkipSpace() {
    while (FPos < FText.size()) {
      const char c = FText[FPos];
      if (c == '\n' || c == '\r') {
        SkipLineBreak();
      } else if (c == ' ' || c == '\t') {
        ++FPos;
      } else if (c == '/' && FPos + 1 < FText.size() && FText[FPos + 1] == '/') {
        while (FPos < FText.size() && FText[FPos] != '\n' && FText[FPos] != '\r') ++FPos;
      } else {
        break;
      }
    }
  }

  // LF, CRLF or a lone CR (as old Mac editors end lines): one line break each.
  void SkipLineBreak() {
    // Steps over the \r of a CRLF pair, so the pair raises FLine once and not twice.
    if (FText[FPos] == '\r' && FPos + 1 < FText.size() && FText[FPos + 1] == '\n') ++FPos;
    ++FPos;
    ++FLine;
  }

  // Codes reach at most 0xFFFF, which ReadString enforces, so three UTF-8 bytes are enough. #8364
  // is 0x20AC and becomes E2 82 AC.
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

  // 'quoted' and #nn pieces, joined; "+" between pieces continues the string across lines. The
  // string never holds more bytes than its text has characters.
  void ReadString() {
    std::string out;
    for (;;) {
      if (FPos < FText.size() && FText[FPos] == '\'') {
        ++FPos;
        for (;;) {
          // A quoted piece must close on its own line. The error names the line where the string
          // token began, which Advance stored before calling here.
          if (FPos >= FText.size() || FText[FPos] == '\n' || FText[FPos] == '\r')
            Fail(FToken.Line, "unterminated string");
          const char c = FText[FPos++];
          if (c == '\'') {
            // A quote directly after a quote stands for one quote character: 'it''s' yields it's.
            // Any other character after it means the piece has ended.
            if (FPos < FText.size() && FText[FPos] == '\'') {
              out.push_back('\'');
              ++FPos;
              continue;
            }
            break;
          }
          out.push_back(c);
        }
        // The end is recorded after each piece, so blanks or comments looked at later in search of
        // a '+' stay outside the token's span.
        FToken.End = FPos;
      } else if (FPos < FText.size() && FText[FPos] == '#') {
        ++FPos;
        std::uint32_t code = 0;
        int digits = 0;
        const bool hex = FPos < FText.size() && FText[FPos] == '$';
        if (hex) ++FPos;
        while (FPos < FText.size() && (hex ? IsHexDigit(FText[FPos]) : IsDigit(FText[FPos]))) {
          code = code * (hex ? 16 : 10) + std::uint32_t(HexValue(FText[FPos++]));
          // Tested after each digit, so code is at most 0xFFFF before the next multiplication and
          // cannot overflow, however many digits follow.
          if (code > 0xFFFF) Fail(FLine, "character code too large");
          ++digits;
        }
        if (digits == 0) Fail(FLine, "# without a character code");
        AppendCode(out, code);
        FToken.End = FPos;
      } else {
        // A '+' (after blanks, possibly at the end of the line) joins the next piece.
        const std::size_t save = FPos;
        // The line has to be saved along with the position, since SkipSpace may cross line breaks
        // while looking for a '+'.
        const int saveLine = FLine;
        SkipSpace();
        if (FPos < FText.size() && FText[FPos] == '+') {
          ++FPos;
          SkipSpace();
          if (FPos < FText.size() && (FText[FPos] == '\'' || FText[FPos] == '#')) continue;
          Fail(FLine, "a string expected after +");
        }
        FPos = save;
        // Without this, line breaks passed in the lookahead would be counted a second time when
        // Advance skips them again.
        FLine = saveLine;
        break;
      }
    }
    FToken.Kind = TTokenKind::String;
    FToken.Text = std::move(out);
  }

  void ReadBinary() {
    ++FPos;  // '{'
    // Memory follows the text: at most half the characters up to the closing brace.
    const std::size_t close = std::min(FText.find('}', FPos), FText.size());
    std::string bytes;
    bytes.reserve((close - FPos) / 2);
    // The first digit of a pair waiting for its second, or -1 when none waits. It survives blanks
    // and line breaks, so a pair may be split: {4 1} is the single byte 0x41.
    int high = -1;
    for (;;) {
      if (FPos >= FText.size()) Fail(FToken.Line, "binary data without a closing }");
      if (FText[FPos] == '\n' || FText[FPos] == '\r') {
        SkipLineBreak();
        continue;
      }
      const char c = FText[FPos++];
      if (c == '}') break;
      if (c == ' ' || c == '\t') continue;
      // Comments are not recognised between the braces, so the '/' of a "//" ends up here as well.
      if (!IsHexDigit(c)) Fail(FLine, std::string("'") + c + "' in binary data");
      if (high < 0) {
        high = HexValue(c);
      } else {
        bytes.push_back(static_cast<char>(high * 16 + HexValue(c)));
        high = -1;
      }
    }
    if (high >= 0) Fail(FLine, "binary data with an odd number of hex digits");
    FToken.Kind = TTokenKind::Binary;
    FToken.Text = std::move(bytes);
    FToken.End = FPos;
  }

  // Advance calls this only at a digit, a '$', or a sign followed by one of them, so the first
  // character can be read without a bounds check.
  void ReadNumber() {
    const std::size_t start = FPos;
    if (FText[FPos] == '-' || FText[FPos] == '+') ++FPos;
    if (FPos < FText.size() && FText[FPos] == '$') {
      ++FPos;
      const std::size_t digits = FPos;
      while (FPos < FText.size() && IsHexDigit(FText[FPos])) ++FPos;
      if (FPos == digits) Fail(FLine, "$ without hex digits");
      std::uint64_t v = 0;
      const auto r = std::from_chars(FText.data() + digits, FText.data() + FPos, v, 16);
      // The error code catches digit runs too long for 64 bits, the comparison those that fit
      // there but exceed 32 bits. Leading zeros do no harm.
      if (r.ec != std::errc() || v > 0xFFFFFFFFull) Fail(FLine, "hex number out of range");
      // $FFFFFFFF is -1 as a 32-bit value, as the class library writes negative colours.
      std::int64_t value = v > 0x7FFFFFFFull ? std::int64_t(v) - 0x100000000ll : std::int64_t(v);
      // The sign applies after the 32-bit wrap: -$10 is -16, and -$FFFFFFFF is 1.
      if (FText[start] == '-') value = -value;
      FToken.Kind = TTokenKind::Integer;
      FToken.Int = value;
      FToken.End = FPos;
      return;
    }
    bool isFloat = false;
    // This loop only finds where the number stops; whether the characters form a valid number is
    // decided by the conversion below. 1e5e3 is taken whole here and then refused.
    while (FPos < FText.size()) {
      const char c = FText[FPos];
      if (IsDigit(c)) {
        ++FPos;
      } else if (c == '.' && !isFloat) {
        // Only one point is accepted, and none after an exponent, so 1.2.3 ends this token after
        // 1.2.
        isFloat = true;
        ++FPos;
      } else if ((c == 'e' || c == 'E') && FPos + 1 < FText.size()) {
        isFloat = true;
        ++FPos;
        // The index is in range because the branch requires a character after the 'e'.
        if (FText[FPos] == '-' || FText[FPos] == '+') ++FPos;
      } else {
        break;
      }
    }
    FToken.End = FPos;
    const std::string text(FText.substr(start, FPos - start));
    if (isFloat) {
      char* end = nullptr;
      const double v = std::strtod(text.c_str(), &end);
      // strtod must use up the whole text, which refuses an exponent without digits, and the
      // result must be finite, which refuses 1e999.
      if (end != text.c_str() + text.size() || !std::isfinite(v)) Fail(FLine, "bad number " + text);
      FToken.Kind = TTokenKind::Float;
      FToken.Float = v;
    } else {
      std::int64_t v = 0;
      const char* b = text.c_str();
      // from_chars accepts a leading '-' but not a '+', so the plus is stepped over.
      if (*b == '+') ++b;
      const auto r = std::from_chars(b, text.c_str() + text.size(), v);
      if (r.ec != std::errc() || r.ptr != text.c_str() + text.size()) Fail(FLine, "bad number " + text);
      FToken.Kind = TTokenKind::Integer;
      FToken.Int = v;
    }
  }

  // Blanks are skipped before the token's start is noted, so Begin lies on its first character.
  // End starts out equal to Begin and is moved by the branch that reads the token; at the end of
  // the text both stay there with Kind End.
  void Advance() {
    SkipSpace();
    FToken = TToken{};
    FToken.Line = FLine;
    FToken.Begin = FToken.End = FPos;
    if (FPos >= FText.size()) return;
    const char c = FText[FPos];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const std::size_t start = FPos;
      while (FPos < FText.size() && (std::isalnum(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '_'))
        ++FPos;
      FToken.Kind = TTokenKind::Ident;
      FToken.Text = std::string(FText.substr(start, FPos - start));
      FToken.End = FPos;
    } else if (IsDigit(c) || c == '$' ||
               ((c == '-' || c == '+') && FPos + 1 < FText.size() &&
                (IsDigit(FText[FPos + 1]) || FText[FPos + 1] == '$'))) {
      ReadNumber();
    } else if (c == '\'' || c == '#') {
      ReadString();
    } else if (c == '{') {
      ReadBinary();
    } else {
      // Any other character becomes a one-character symbol, even one the grammar has no use for;
      // the parser refuses it where it does not fit. A sign with no number behind it also lands
      // here.
      ++FPos;
      FToken.Kind = TTokenKind::Symbol;
      FToken.Text = std::string(1, c);
      FToken.End = FPos;
    }
  }

  // A view, not a copy: the caller's text must outlive the lexer. Tokens own their strings and do
  // not depend on it.
  std::string_view FText;
  std::size_t FPos = 0;
  int FLine = 1;
  TToken FToken;
};

// ---- parser

class TParser {
 public:
  // Constructing the lexer already reads the first token, so a malformed first token throws here,
  // before any Parse call.
  explicit TParser(std::string_view text) : FLex(text) {}

  TFormObject ParseRoot() {
    if (!AtObject()) Fail(FLex.Peek().Line, "object expected");
    TFormObject root = ParseObject(1);
    if (FLex.Peek().Kind != TTokenKind::End) Fail(FLex.Peek().Line, "text after the final end");
    return root;
  }

  TFormValue ParseLoneValue() {
    TFormValue value = ParseValue(1);
    if (FLex.Peek().Kind != TTokenKind::End) Fail(FLex.Peek().Line, "text after the value");
    return value;
  }

 private:
  TToken Expect(TTokenKind kind, const char* what) {
    if (FLex.Peek().Kind != kind) Fail(FLex.Peek().Line, std::string(what) + " expected");
    return FLex.Next();
  }

  bool AtSymbol(char c) const { return FLex.Peek().Kind == TTokenKind::Symbol && FLex.Peek().Text[0] == c; }
  // Matches identifiers only, so a quoted 'end' is a string and never closes an object.
  bool AtWord(std::string_view word) const {
    return FLex.Peek().Kind == TTokenKind::Ident && SameText(FLex.Peek().Text, word);
  }
  bool AtObject() const { return AtWord("object") || AtWord("inherited") || AtWord("inline"); }

  void ExpectSymbol(char c) {
    if (!AtSymbol(c)) Fail(FLex.Peek().Line, std::string("'") + c + "' expected");
    FLex.Next();
  }

  // Objects, lists and collections share one depth count, starting at 1 for the root. An object at
  // level 64 is accepted and may hold plain values, but a list inside it would be level 65 and is
  // refused. The test comes before descending, which bounds the recursion.
  static void CheckDepth(int depth, int line) {
    if (depth > kMaxFormDepth)
      throw EReadError("nested too deeply at line " + IntToStr(line) + " (more than " + IntToStr(kMaxFormDepth) +
                       " levels)");
  }

  // A property and its value count once, and list elements count on top: L = (1 2 3) adds four.
  // The millionth node passes, the next one fails.
  void CountNode(int line) {
    if (++FNodes > kMaxFormNodes)
      Fail(line, "more than " + IntToStr(static_cast<std::int64_t>(kMaxFormNodes)) + " objects and values at line " +
                     IntToStr(line));
  }

  // Entered with an object keyword as the next token. The order inside is fixed: header, then
  // properties, then child objects, then end; a property after the first child is reported as a
  // missing end.
  TFormObject ParseObject(int depth) {
    TFormObject object;
    const TToken keyword = FLex.Next();
    CheckDepth(depth, keyword.Line);
    CountNode(keyword.Line);
    object.Keyword = keyword.Text;
    object.Line = keyword.Line;
    object.Begin = keyword.Begin;
    TToken last = Expect(TTokenKind::Ident, "a name");
    object.Name = last.Text;
    if (AtSymbol(':')) {
      FLex.Next();
      last = Expect(TTokenKind::Ident, "a class name");
      object.ClassName = last.Text;
    } else {
      // Without a colon the one name read is the class: "object TPanel" gives an empty Name and
      // ClassName TPanel. The clear is needed because a moved-from string has no specified
      // content.
      object.ClassName = std::move(object.Name);
      object.Name.clear();
    }
    object.HeaderEnd = last.End;
    if (AtSymbol('[')) {  // an index in inherited descriptions
      FLex.Next();
      object.Index = Expect(TTokenKind::Integer, "an index").Int;
      // Read before ExpectSymbol consumes the ']', whose end is the end of the header.
      object.HeaderEnd = FLex.Peek().End;
      ExpectSymbol(']');
    }
    const std::string& shownName = object.Name.empty() ? object.ClassName : object.Name;
    while (!AtObject()) {
      const TToken& t = FLex.Peek();
      // Because end and the object keywords are tested first, none of them can begin a property
      // name here.
      if (AtWord("end")) break;
      if (t.Kind == TTokenKind::End) Fail(t.Line, "end expected for object " + shownName);
      object.Properties.push_back(ParseProperty(depth));
    }
    while (AtObject()) object.Children.push_back(ParseObject(depth + 1));
    const TToken end = FLex.Next();
    if (end.Kind != TTokenKind::Ident || !SameText(end.Text, "end"))
      Fail(end.Line, "end expected for object " + shownName);
    object.EndLine = end.Line;
    object.End = end.End;
    return object;
  }

  TFormProperty ParseProperty(int depth) {
    const TToken first = Expect(TTokenKind::Ident, "a property name");
    CountNode(first.Line);
    TFormProperty property;
    property.Line = first.Line;
    property.Begin = first.Begin;
    // Path keeps the parts as written but not the blanks between them, so "Font . Color" has the
    // same path as "Font.Color".
    property.Path.push_back(first.Text);
    while (AtSymbol('.')) {
      FLex.Next();
      property.Path.push_back(Expect(TTokenKind::Ident, "a property name").Text);
    }
    ExpectSymbol('=');
    property.Value = ParseValue(depth);
    return property;
  }

  TFormValue ParseValue(int depth) {
    TFormValue v;
    // Refers to the lexer's current token, so its line and start are copied now; after a Next it
    // describes a later token.
    const TToken& t = FLex.Peek();
    v.Line = t.Line;
    v.Begin = t.Begin;
    // Consumes a one-token value. All payload fields are copied whatever the kind, since those the
    // token does not use hold defaults.
    auto take = [&](TFormValueKind kind) {
      TToken token = FLex.Next();
      v.Kind = kind;
      v.Int = token.Int;
      v.Float = token.Float;
      v.Text = std::move(token.Text);
      v.End = token.End;
      return v;
    };
    switch (t.Kind) {
      case TTokenKind::Integer: return take(TFormValueKind::Integer);
      case TTokenKind::Float: return take(TFormValueKind::Float);
      case TTokenKind::String: return take(TFormValueKind::String);
      case TTokenKind::Binary: return take(TFormValueKind::Binary);
      case TTokenKind::Ident: return take(TFormValueKind::Ident);
      case TTokenKind::Symbol:
        if (AtSymbol('[')) {
          FLex.Next();
          v.Kind = TFormValueKind::Set;
          // Allows an empty set and a comma before the bracket: [a, b,] has two elements, while [a
          // b] is refused.
          while (!AtSymbol(']')) {
            v.Set.push_back(Expect(TTokenKind::Ident, "a set element").Text);
            if (AtSymbol(','))
              FLex.Next();
            else if (!AtSymbol(']'))
              Fail(FLex.Peek().Line, "',' or ']' expected");
          }
          v.End = FLex.Next().End;
          return v;
        }
        if (AtSymbol('(')) {
          CheckDepth(depth + 1, v.Line);
          FLex.Next();
          v.Kind = TFormValueKind::List;
          while (!AtSymbol(')')) {
            // Reports the line of the opening parenthesis; otherwise ParseValue would complain
            // about the last line of the text, far from the unclosed list.
            if (FLex.Peek().Kind == TTokenKind::End) Fail(v.Line, "')' expected");
            CountNode(FLex.Peek().Line);
            v.List.push_back(ParseValue(depth + 1));
          }
          v.End = FLex.Next().End;
          return v;
        }
        if (AtSymbol('<')) {
          CheckDepth(depth + 1, v.Line);
          FLex.Next();
          v.Kind = TFormValueKind::Collection;
          while (!AtSymbol('>')) {
            const TToken item = Expect(TTokenKind::Ident, "item");
            if (!SameText(item.Text, "item")) Fail(item.Line, "item expected");
            CountNode(item.Line);
            TFormItem parsed;
            parsed.Line = item.Line;
            while (!AtWord("end")) {
              if (FLex.Peek().Kind == TTokenKind::End) Fail(item.Line, "end expected for item");
              // Properties of an item count as one level below the value that holds the
              // collection, so a list inside an item is checked one level deeper still.
              parsed.Properties.push_back(ParseProperty(depth + 1));
            }
            FLex.Next();
            v.Items.push_back(std::move(parsed));
          }
          v.End = FLex.Next().End;
          return v;
        }
        break;
      case TTokenKind::End: break;
    }
    // Reached without having consumed anything, so t is still the token that could not start a
    // value.
    Fail(t.Line, "a value expected");
  }

  TLexer FLex;
  std::size_t FNodes = 0;
};

// ---- writer

std::string Spaces(int count) { return std::string(static_cast<std::size_t>(std::max(count, 0)), ' '); }

// Printable ASCII in quoted runs, every other byte as #n; a line holds about 64 characters, then
// " +" and the next line.
std::string QuoteString(std::string_view s, int indent, std::string_view newline) {
  // The loop below would write nothing for an empty string, leaving a property without a value.
  if (s.empty()) return "''";
  std::string out;
  out.reserve(s.size() * 2 + 2);
  bool inQuotes = false;
  std::size_t lineStart = 0;
  for (unsigned char c : s) {
    // Tested before a byte is written, so a doubled quote or a #n code is never split and no " +"
    // follows the last piece. For 100 letters, the opening quote and 64 letters make 65, so the
    // first line holds 64 letters and the second 36.
    if (out.size() - lineStart > 64) {
      if (inQuotes) out += '\'';
      inQuotes = false;
      out += " +";
      out += newline;
      out += Spaces(indent);
      lineStart = out.size();
    }
    if (c >= 32 && c < 127) {
      if (!inQuotes) out += '\'';
      inQuotes = true;
      if (c == '\'') out += '\'';
      out += static_cast<char>(c);
    } else {
      if (inQuotes) out += '\'';
      inQuotes = false;
      out += '#';
      out += std::to_string(c);
    }
  }
  if (inQuotes) out += '\'';
  return out;
}

// Seventeen significant digits bring back the same double. A whole number such as 3 prints without
// point or exponent and gets ".0", or the lexer would read it back as an integer.
std::string FormatFloat(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  std::string s = buffer;
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// Visits an object before its children, in text order, and stops collecting once most are found.
// Unnamed objects never match, even for an empty name.
void FindObjects(const TFormObject& object, std::string_view name, std::vector<const TFormObject*>& found,
                 std::size_t most) {
  if (found.size() >= most) return;
  if (!object.Name.empty() && SameText(object.Name, name)) found.push_back(&object);
  for (const TFormObject& child : object.Children) FindObjects(child, name, found, most);
}

// Searches from at - 1, so a position on a line break belongs to the line that break ends. In
// "ab\ncd", position 4 gives 3.
std::size_t LineStart(std::string_view text, std::size_t at) {
  const std::size_t nl = at == 0 ? std::string_view::npos : text.find_last_of("\r\n", at - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

// The line break at pos (which holds \r or \n): CRLF, LF or a lone CR.
std::string_view BreakAt(std::string_view text, std::size_t pos) {
  if (text[pos] == '\n') return "\n";
  return pos + 1 < text.size() && text[pos + 1] == '\n' ? std::string_view("\r\n") : std::string_view("\r");
}

// The line break the text uses where at lies: that line's own, else the text's first, else LF.
std::string_view NewlineAt(std::string_view text, std::size_t at) {
  std::size_t nl = text.find_first_of("\r\n", at);
  if (nl == std::string_view::npos) nl = text.find_first_of("\r\n");
  return nl == std::string_view::npos ? std::string_view("\n") : BreakAt(text, nl);
}

// Counts bytes, so a tab is one column.
int ColumnOf(std::string_view text, std::size_t at) { return static_cast<int>(at - LineStart(text, at)); }

// The blanks that open the line holding at.
std::string_view IndentOf(std::string_view text, std::size_t at) {
  const std::size_t start = LineStart(text, at);
  std::size_t end = start;
  while (end < at && (text[end] == ' ' || text[end] == '\t')) ++end;
  return text.substr(start, end - start);
}

// written was laid out at indent spaces; lines that open with them open with prefix instead, so a
// file indented with tabs keeps its tabs.
std::string Reindent(std::string written, std::size_t indent, std::string_view prefix, std::string_view newline) {
  // An indentation of spaces alone, or none, already matches what the writer laid out.
  if (prefix.find_first_not_of(' ') == std::string_view::npos) return written;
  const std::string spaces(indent, ' ');
  std::string out;
  out.reserve(written.size() + prefix.size() * 4);
  std::size_t pos = 0;
  while (pos < written.size()) {
    std::size_t end = written.find(newline, pos);
    end = end == std::string::npos ? written.size() : end + newline.size();
    const std::string_view line = std::string_view(written).substr(pos, end - pos);
    // Only the first indent spaces are exchanged. With a one-tab prefix, a continuation line
    // written at three spaces becomes the tab and two spaces. This relies on indent being the
    // prefix's length in bytes.
    if (line.starts_with(spaces)) {
      out += prefix;
      out += line.substr(indent);
    } else {
      out += line;
    }
    pos = end;
  }
  return out;
}

}  // namespace

// Values built by these functions carry no source span: Line, Begin and End stay 0, which the
// writers never look at.
TFormValue TFormValue::Integer(std::int64_t value) { return {.Kind = TFormValueKind::Integer, .Int = value}; }

TFormValue TFormValue::Number(double value) { return {.Kind = TFormValueKind::Float, .Float = value}; }

TFormValue TFormValue::String(std::string bytes) { return {.Kind = TFormValueKind::String, .Text = std::move(bytes)}; }

// The name is later written exactly as given, without quoting, so it must be something the lexer
// reads as one identifier.
TFormValue TFormValue::Identifier(std::string name) { return {.Kind = TFormValueKind::Ident, .Text = std::move(name)}; }

TFormValue TFormValue::SetOf(std::vector<std::string> elements) {
  return {.Kind = TFormValueKind::Set, .Set = std::move(elements)};
}

// Takes the raw bytes, not hex digits; WriteFormValue does the conversion to hex.
TFormValue TFormValue::BinaryData(std::string bytes) {
  return {.Kind = TFormValueKind::Binary, .Text = std::move(bytes)};
}

std::string TFormProperty::Name() const {
  std::string name;
  for (const std::string& part : Path) {
    if (!name.empty()) name += '.';
    name += part;
  }
  return name;
}

// The returned tree owns its strings and outlives text, but its offsets mean something only
// together with that same text.
TFormObject ParseFormText(std::string_view text) {
  TParser parser(text);
  return parser.ParseRoot();
}

void CheckFormWritable(const std::string& path, std::string_view text) {
  // The size is tested first, so an oversized text is never parsed. Exactly the limit is still
  // allowed.
  if (std::int64_t(text.size()) > kMaxFormTextSize)
    throw EFileError("Cannot write file \"" + path + "\": its " + IntToStr(std::int64_t(text.size())) +
                     " bytes would exceed the limit of " + IntToStr(kMaxFormTextSize >> 20) + " MiB for " +
                     FileLimits::Form.What + ", so it could not be read back");
  try {
    ParseFormText(text);
  } catch (const EReadError& e) {
    // Turned into EFileError so that a caller writing a file gets the path and one kind of error
    // for both refusals.
    throw EFileError("Cannot write file \"" + path + "\": it could not be read back (" + e.Message() + ")");
  }
}

TFormValue ParseFormValue(std::string_view text) {
  TParser parser(text);
  return parser.ParseLoneValue();
}

// The pointer leads into root's own tree, so it is valid only while that tree exists and its child
// lists are not changed.
const TFormObject* FindFormObject(const TFormObject& root, std::string_view name) {
  std::vector<const TFormObject*> found;
  FindObjects(root, name, found, 1);
  return found.empty() ? nullptr : found.front();
}

std::vector<const TFormObject*> FindFormObjects(const TFormObject& root, std::string_view name, std::size_t most) {
  std::vector<const TFormObject*> found;
  FindObjects(root, name, found, most);
  return found;
}

// Compares the full dotted name, so "Color" does not find Font.Color. If a name occurs twice, the
// first one wins.
const TFormProperty* FindFormProperty(const TFormObject& object, std::string_view name) {
  for (const TFormProperty& p : object.Properties)
    if (SameText(p.Name(), name)) return &p;
  return nullptr;
}

std::string WriteFormValue(const TFormValue& value, int indent, std::string_view newline) {
  switch (value.Kind) {
    // The notation read is not kept: a value given as $10 comes back as 16.
    case TFormValueKind::Integer: return IntToStr(value.Int);
    case TFormValueKind::Float: return FormatFloat(value.Float);
    case TFormValueKind::String: return QuoteString(value.Text, indent, newline);
    case TFormValueKind::Ident: return value.Text;
    case TFormValueKind::Set: {
      std::string out = "[";
      for (std::size_t i = 0; i < value.Set.size(); ++i) out += (i ? ", " : "") + value.Set[i];
      return out + "]";
    }
    case TFormValueKind::Binary: {
      static constexpr char kHex[] = "0123456789ABCDEF";
      constexpr std::size_t kPerLine = 32;  // bytes: 64 hex digits
      // Rounds up: 33 bytes need (33 + 31) / 32 = 2 lines. It serves only to size the reservation.
      const std::size_t lines = (value.Text.size() + kPerLine - 1) / kPerLine;
      std::string out;
      out.reserve(2 + value.Text.size() * 2 + lines * (newline.size() + std::size_t(std::max(indent, 0))));
      out += '{';
      for (std::size_t i = 0; i < value.Text.size(); ++i) {
        // Also true for the first byte, so the data starts on the line below the brace, while
        // empty data gives just {}.
        if (i % kPerLine == 0) {
          out += newline;
          out += Spaces(indent);
        }
        const auto b = static_cast<unsigned char>(value.Text[i]);
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
      return out + "}";
    }
    case TFormValueKind::List: {
      std::string out = "(";
      for (const TFormValue& element : value.List) {
        out += newline;
        out += Spaces(indent);
        out += WriteFormValue(element, indent + 2, newline);
      }
      return out + ")";
    }
    case TFormValueKind::Collection: {
      std::string out = "<";
      for (const TFormItem& item : value.Items) {
        out += newline;
        out += Spaces(indent) + "item" + std::string(newline);
        // Each property ends in a line break of its own, so the end that follows starts a new
        // line.
        for (const TFormProperty& p : item.Properties) out += WriteFormProperty(p.Name(), p.Value, indent + 2, newline);
        out += Spaces(indent) + "end";
      }
      return out + ">";
    }
  }
  return {};
}

std::string WriteFormProperty(std::string_view name, const TFormValue& value, int indent, std::string_view newline) {
  std::string out = Spaces(indent);
  out += name;
  if (value.Kind == TFormValueKind::String) {
    std::string quoted = WriteFormValue(value, indent + 2, newline);
    if (quoted.find('\n') != std::string::npos) {
      out += " =";
      out += newline;
      out += Spaces(indent + 2);
    } else {
      out += " = ";
    }
    out += quoted;
  } else {
    out += " = ";
    // The opening bracket stays beside the name, and the elements go on the lines below, two
    // spaces further in than the property.
    out += WriteFormValue(value, indent + 2, newline);
  }
  out += newline;
  return out;
}

std::string ReplaceFormProperty(std::string_view text, const TFormProperty& property, const TFormValue& value) {
  // Protects the offset arithmetic below. Only ranges are compared, so the caller must pass the
  // very text the property was parsed from.
  if (property.Begin > property.Value.End || property.Value.End > text.size())
    throw Exception("the property does not lie in this text");
  const std::string_view newline = NewlineAt(text, property.Begin);
  std::string written = WriteFormProperty(property.Name(), value, ColumnOf(text, property.Begin), newline);
  // The line's own indentation and its line break stay as they are.
  written.erase(0, static_cast<std::size_t>(ColumnOf(text, property.Begin)));
  // Cuts the writer's indentation and final line break, leaving just what replaces the span. For "
  // Left = 10" set to 20, "  Left = 20" and its break shrink to "Left = 20".
  written.resize(written.size() - newline.size());
  std::string out;
  out.reserve(text.size() - (property.Value.End - property.Begin) + written.size());
  out.append(text.substr(0, property.Begin));
  out += written;
  out.append(text.substr(property.Value.End));
  return out;
}

std::string InsertFormProperty(std::string_view text, const TFormObject& object, std::size_t before,
                               std::string_view name, const TFormValue& value) {
  // before may equal the number of properties, meaning after the last one; anything larger must be
  // stopped before it is used as an index.
  if (object.End > text.size() || before > object.Properties.size())
    throw Exception("the object does not lie in this text");
  const bool hasNext = before < object.Properties.size();
  std::size_t anchor;
  std::string prefix;  // the indentation of the new line, as the file writes it
  if (hasNext) {
    // The anchor is the place the new line is put next to, and the indentation comes from the
    // nearest neighbour: the following property, the last property, the first child, or else the
    // object itself plus one step.
    anchor = object.Properties[before].Begin;
    prefix = IndentOf(text, anchor);
  } else if (!object.Properties.empty()) {
    anchor = object.Properties.back().Value.End;
    prefix = IndentOf(text, object.Properties.back().Begin);
  } else if (!object.Children.empty()) {
    anchor = object.HeaderEnd;
    prefix = IndentOf(text, object.Children.front().Begin);
  } else {
    anchor = object.HeaderEnd;
    prefix = IndentOf(text, object.Begin);
    // One step deeper than the object, in its own style: a tab if its indentation contains one,
    // otherwise two spaces.
    prefix += prefix.find('\t') == std::string::npos ? "  " : "\t";
  }
  // The length in bytes, as Reindent needs to swap exactly these spaces for the prefix.
  const int indent = static_cast<int>(prefix.size());
  const std::string_view newline = NewlineAt(text, anchor);
  const std::string line = Reindent(WriteFormProperty(name, value, indent, newline), prefix.size(), prefix, newline);
  std::size_t at = anchor;
  std::string insertion;
  if (hasNext) {
    // Above the next property; when something stands before it on its line, the next property moves
    // to a line of its own below the new one.
    const std::size_t start = LineStart(text, anchor);
    if (text.substr(start, anchor - start).find_first_not_of(" \t") == std::string_view::npos) {
      at = start;
      insertion = line;
    } else {
      // Inserted at the anchor itself. Putting Width before Top in "Left = 1 Top = 2" leaves Left
      // on its line, adds Width below it, and the trailing prefix indents Top on the third line.
      insertion = std::string(newline) + line + prefix;
    }
  } else {
    // Below the anchor's line when only blanks or a comment follow it there; else on a line of its own
    // right after the anchor.
    const std::size_t nl = text.find_first_of("\r\n", anchor);
    const std::string_view rest = text.substr(anchor, (nl == std::string_view::npos ? text.size() : nl) - anchor);
    const std::size_t other = rest.find_first_not_of(" \t");
    // Skipping past a trailing comment keeps it with the line it describes. If the text ends
    // without a line break, there is no next line to insert at, so the other branch supplies the
    // break.
    if (nl != std::string_view::npos && (other == std::string_view::npos || rest.substr(other).starts_with("//"))) {
      at = nl + BreakAt(text, nl).size();
      insertion = line;
    } else {
      // The new line's own break is dropped, since whatever followed the anchor, such as " end",
      // now follows the new property.
      insertion = std::string(newline) + line.substr(0, line.size() - newline.size());
    }
  }
  std::string out;
  out.reserve(text.size() + insertion.size());
  out.append(text.substr(0, at));
  out += insertion;
  out.append(text.substr(at));
  return out;
}
