// Hostile form descriptions of a few hundred bytes: each is refused with a message naming the line,
// within bounded memory; what the limits let through reads, lays out and paints.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <climits>
#include <string>

#include "AllocationCounter.h"
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "rtl/RegionText.h"
#include "vcl40/Application.h"
#include "vcl40/FormReader.h"
#include "vcl40/Forms.h"
#include "vcl40/PropertyWrite.h"

namespace {

constexpr std::size_t MiB = 1u << 20;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// An 8192 x 8192 RLE8 picture whose stream ends at once: 1078 bytes that decode to 256 MiB.
std::vector<std::uint8_t> TinyHugeRle(int side) {
  std::vector<std::uint8_t> b(14 + 40 + 1024, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(10, 14 + 40 + 1024);
  put32(14, 40);
  put32(18, std::uint32_t(side));
  put32(22, std::uint32_t(side));
  b[26] = 1;
  b[28] = 8;
  put32(30, 1);
  b.push_back(0);  // end of bitmap
  b.push_back(1);
  return b;
}

std::string ButtonForm(const std::string& buttonProperties) {
  return "object F: TForm\n  Width = 300\n  Height = 200\n  object B: TQZorbiButtonPRO\n" + buttonProperties +
         "  end\nend\n";
}

TEST(HostileForm, RefusedWithTheLineInBoundedMemory) {
  const std::string material = "    ButtonMaterial.Data = {" + Hex(TinyHugeRle(8192)) + "}\n";
  const struct {
    const char* Name;
    std::string Text;
    std::string Message;
    std::size_t Decoded = 0;  // bytes of pictures read before the limit was reached
  } cases[] = {
      {"100000 nested ( in a value",
       "object F: TForm\n  Tag = " + Repeat("(", 100000) + Repeat(")", 100000) + "\nend\n",
       "nested too deeply at line 2 (more than 64 levels)"},
      {"nested collections", "object F: TForm\n  X = " + Repeat("< item X = ", 70) + "\nend\n",
       "nested too deeply at line 2 (more than 64 levels)"},
      {"20000 nested objects",
       "object F: TForm\n" + Repeat("object TPanel\n", 20000) + Repeat("end\n", 20000) + "end\n",
       "nested too deeply at line 65 (more than 64 levels)"},
      {"a 20000 x 20000 button", ButtonForm("    Width = 20000\n    Height = 20000\n"),
       "line 5: TQZorbiButtonPRO.Width = 20000 is outside 0..8192"},
      {"Left at INT_MIN", ButtonForm("    Left = -2147483648\n"),
       "line 5: TQZorbiButtonPRO.Left = -2147483648 is outside -32767..32767"},
      {"ClientWidth at INT_MAX", "object F: TForm\n  ClientWidth = 2147483647\nend\n",
       "line 2: TForm.ClientWidth = 2147483647 is outside 0..8192"},
      {"Font.Size at INT_MAX", ButtonForm("    Font.Size = 2147483647\n"),
       "line 5: TQZorbiButtonPRO.Font.Size = 2147483647 is outside -1000..1000"},
      {"Font.Height at INT_MIN", ButtonForm("    Font.Height = -2147483648\n"),
       "line 5: TQZorbiButtonPRO.Font.Height = -2147483648 is outside -1000..1000"},
      {"CaptionAngle at INT_MIN", ButtonForm("    CaptionAngle = -2147483648\n"),
       "line 5: TQZorbiButtonPRO.CaptionAngle = -2147483648 is outside -3600..3600"},
      {"a 60-byte RLE picture of 8192 x 8192", ButtonForm(material),
       "line 5: TQZorbiButtonPRO.ButtonMaterial.Data: the pictures of this form would hold 67108864 pixels, more "
       "than the limit of 16777216 (16 megapixels)"},
      {"two pictures over the budget together",
       "object F: TForm\n  object B: TQZorbiButtonPRO\n    ButtonMaterial.Data = {" + Hex(TinyHugeRle(3000)) +
           "}\n  end\n  object C: TQZorbiButtonPRO\n    ButtonMaterial.Data = {" + Hex(TinyHugeRle(3000)) +
           "}\n  end\nend\n",
       "line 6: TQZorbiButtonPRO.ButtonMaterial.Data: the pictures of this form would hold 18000000 pixels",
       3000 * 3000 * 4},
      // Two kilobytes that would make 40 painting surfaces of 256 MiB each, or 16 buttons' faces.
      {"40 panels of 8192 x 8192",
       "object F: TForm\n" + Repeat("  object TPanel\n    Width = 8192\n    Height = 8192\n  end\n", 40) + "end\n",
       "line 6: TPanel: the controls of this form would cover "},
      {"16 buttons of 8192 x 8192",
       "object F: TForm\n" + Repeat("  object TQZorbiButtonPRO\n    Width = 8192\n    Height = 8192\n  end\n", 16) +
           "end\n",
       "line 6: TQZorbiButtonPRO: the controls of this form would cover "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    AllocationCounter::Reset();
    try {
      TOwned<TComponent> root(ReadComponent(c.Text, nullptr));
      ADD_FAILURE() << "read";
    } catch (const EReadError& e) {
      EXPECT_TRUE(e.Message().starts_with(c.Message)) << e.Message();
    }
    // The text itself and the reader's bookkeeping; never a claimed picture or a deep stack of objects.
    EXPECT_LT(AllocationCounter::Peak(), c.Text.size() * 4 + c.Decoded + 4 * MiB);
  }
}

// Every prefix of a small form with nested objects, strings, sets and a picture is refused with a
// message naming a line, never read past its end; the whole of it reads.
TEST(HostileForm, EveryTruncationIsRefusedWithALine) {
  const std::string text = ButtonForm(
      "    Caption = 'a' + 'b'#65\n    Font.Style = [fsBold, fsItalic]\n"
      "    ButtonMaterial.Data = {" +
      Hex(TinyHugeRle(4)) + "}\n");
  EXPECT_NO_THROW(TOwned<TComponent>(ReadComponent(text, nullptr)));
  for (std::size_t n = 0; n + 1 < text.size(); ++n) {
    SCOPED_TRACE(n);
    try {
      TOwned<TComponent> root(ReadComponent(text.substr(0, n), nullptr));
      ADD_FAILURE() << "read";
    } catch (const EReadError& e) {
      EXPECT_TRUE(e.Message().starts_with("line ")) << e.Message();
    }
  }
}

// At the limits a form reads, lays out and paints, and a picture is written back as it was read.
TEST(HostileForm, AtTheLimitsItPaintsAndPicturesRoundTrip) {
  const std::vector<std::uint8_t> rle = TinyHugeRle(2048);
  const std::string text =
      "object F: TForm\n  Left = -32767\n  Top = 32767\n  ClientWidth = 8192\n  ClientHeight = 16\n"
      "  object B: TQZorbiButtonPRO\n    Left = -32767\n    Width = 8192\n    Height = 16\n    Font.Size = 1000\n"
      "    CaptionAngle = -3600\n    Caption = 'x'\n    ButtonMaterial.Data = {" +
      Hex(rle) +
      "}\n  end\n"
      "  object P: TPanel\n" +
      Repeat("object TPanel\n", 60) + Repeat("end\n", 60) + "  end\nend\n";
  TOwned<TComponent> root(ReadComponent(text, nullptr));
  auto* form = dynamic_cast<TForm*>(root.get());
  ASSERT_NE(form, nullptr);
  form->Show();
  Application->ProcessMessages();
  EXPECT_FALSE(form->grab().isNull());
  const std::string written = WriteComponent(*form);
  std::string compact;
  for (char ch : written)
    if (ch != ' ' && ch != '\n') compact += ch;
  EXPECT_NE(compact.find("{" + Hex(rle) + "}"), std::string::npos) << "the picture's own bytes";
  EXPECT_LT(written.size(), 64 * 1024u) << "not the 2048 x 2048 picture decoded";
  form->Hide();
}

// The class library at the int extremes: no overflow anywhere (the suite runs under UBSan), values
// saturate at what a widget can have, and a paint that cannot be done reaches the application's
// handler instead of ending the process.
TEST(HostileForm, ClassLibraryAtTheIntExtremes) {
  TFont font;
  font.SetSize(INT_MAX);
  EXPECT_EQ(font.Height(), INT_MIN);
  EXPECT_EQ(font.Size(), 1610612736);
  font.SetSize(INT_MIN);
  EXPECT_EQ(font.Height(), INT_MAX);
  EXPECT_EQ(font.ToQFont().pixelSize(), TFont::MaxPixelSize);
  font.SetHeight(INT_MIN);
  EXPECT_EQ(font.ToQFont().pixelSize(), TFont::MaxPixelSize);

  TOwned<TComponent> root(ReadComponent(ButtonForm("    Caption = 'x'\n"), nullptr));
  auto* form = dynamic_cast<TForm*>(root.get());
  auto* button = dynamic_cast<TQZorbiButtonPRO*>(form->FindComponent("B"));
  ASSERT_NE(button, nullptr);
  std::vector<std::string> reported;
  Application->OnException = [&](TObject*, const std::exception& e) { reported.push_back(e.what()); };
  form->Show();

  for (const int v : {INT_MIN, INT_MAX}) {
    SCOPED_TRACE(v);
    button->SetLeft(v);
    button->SetTop(v);
    EXPECT_EQ(button->Left(), v < 0 ? -TControl::MaxExtent : TControl::MaxExtent);
    form->SetClientWidth(v);
    EXPECT_EQ(form->Width(), v < 0 ? 0 : TControl::MaxExtent);
    button->SetCaptionAngle(v);
    button->Font()->SetSize(v);
    Application->ProcessMessages();
  }
  // The form's own paint at 16777215 pixels wide cannot be had either: reported, not fatal.
  EXPECT_NE(std::find(reported.begin(), reported.end(),
                      "Picture of 16777207 x 170 pixels exceeds the limit of 64 megapixels"),
            reported.end());
  reported.clear();
  form->SetBounds(0, 0, 300, 200);
  button->SetBounds(0, 0, 100000, 100000);
  button->Repaint();
  Application->ProcessMessages();
  (void)form->grab();  // the window as a screenshot shows it, the button clipped to it
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.front(), "A button of 100000 x 100000 pixels is too large to paint (the limit is 64 megapixels)");

  // A region from one int extreme to the other as the button's shape: its mask converts.
  button->SetBounds(0, 0, 40, 30);
  TRegion whole(Rect(INT_MIN, INT_MIN, INT_MAX, INT_MAX));
  button->SetStringButtonRegion(RegionToText(whole));
  Application->ProcessMessages();
  EXPECT_TRUE(button->mask().contains(QPoint(39, 29)));
  Application->OnException = nullptr;
  form->Hide();
}

// One setter, two kinds of writer: the class library's get the setter's exception (the form reader
// names the line), Qt's a refusal that leaves the value and lets nothing out; the class library
// still keeps region text it cannot decode, Qt's tools do not.
TEST(HostileForm, TheClassLibrarysWritersKeepTheirMessagesQtsGetNone) {
  try {
    TOwned<TComponent> root(ReadComponent(ButtonForm("    ButtonDepth = 200\n"), nullptr));
    ADD_FAILURE() << "read";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), "line 5: TQZorbiButtonPRO.ButtonDepth: ButtonDepth must be 0 to 100, not 200");
  }
  TOwned<TComponent> root(ReadComponent(ButtonForm("    StringButtonRegion = 'junk'\n"), nullptr));
  auto* button = dynamic_cast<TQZorbiButtonPRO*>(root->FindComponent("B"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->StringButtonRegion(), "junk");

  const QMetaObject* meta = button->metaObject();
  const QMetaProperty depth = meta->property(meta->indexOfProperty("ButtonDepth"));
  try {
    WriteProperty(button, depth, 300);
    ADD_FAILURE() << "written";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "ButtonDepth must be 0 to 100, not 300");
  }
  EXPECT_EQ(button->ButtonDepth(), 2);
  EXPECT_TRUE(button->setProperty("ButtonDepth", 300));  // Qt's write itself went through
  EXPECT_EQ(button->ButtonDepth(), 2);
  EXPECT_TRUE(WriteProperty(button, depth, 7));
  EXPECT_EQ(button->ButtonDepth(), 7);
  button->setProperty("StringButtonRegion", QStringLiteral("more junk"));
  EXPECT_EQ(button->StringButtonRegion(), "junk");
}

}  // namespace
