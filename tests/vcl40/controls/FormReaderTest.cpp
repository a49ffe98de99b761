// The form reader and writer.
#include <gtest/gtest.h>

#include <QByteArray>

#include "TestForms.h"
#include "vcl40/ExtDlgs.h"
#include "vcl40/FormReader.h"

namespace {

// Gives the hex text of a small BMP for Icon.Data. The picture is wider than high and its one gray
// pixel sits at (1, 2), off centre and in the last row, so swapped axes or flipped rows would show
// when the test reads that pixel back.
std::string IconHex() {
  TBitmap icon(4, 3, TPixelFormat::pf24bit, clSilver);
  icon.SetPixel(1, 2, clGray);
  const std::vector<std::uint8_t> bmp = icon.SaveToMemory();
  // The size is passed explicitly because BMP data holds zero bytes, at which a plain C string
  // would end. Each byte becomes two digits, so the first 40 digits below are 20 bytes.
  const QByteArray hex = QByteArray(reinterpret_cast<const char*>(bmp.data()), qsizetype(bmp.size())).toHex();
  // Split over lines, as descriptions hold it.
  return hex.left(40).toStdString() + "\n    " + hex.mid(40).toStdString();
}

// The description that both the reading and the round-trip test load. The tests compare with
// literal values, so a change here needs the same change there.
std::string Description() {
  // Caption exercises the string syntax: a doubled quote stands for one, # inside quotes is plain
  // text, #65 outside them is A, and + continues on the next line. #233 ends it with the byte E9,
  // giving It's #1 ABC and that byte.
  return R"(object TestForm: TTestForm
  Left = 340
  Top = 196
  Width = 470
  Height = 480
  Caption = 'It''s #1 '#65'B' +
    'C'#233
  Color = clBtnFace
  Constraints.MinWidth = 470
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  Position = poScreenCenter
  Ratio = 2.0943951023931957
  Bytes = #128#255'x'
  Blob = { 00ff10 }
  Icon.Data = {
    )" + IconHex() +
         R"(}
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  OnCreate = FormCreate
  OnCloseQuery = FormCloseQuery
  object Panel1: TPanel
    Left = 8
    Top = 216
    Width = 121
    Height = 25
    Anchors = [akLeft, akBottom]
    Caption = 'RUN calculation'
    Color = 2574332
    Cursor = crHandPoint
    Font.Charset = RUSSIAN_CHARSET
    Font.Color = clYellow
    Font.Height = -11
    Font.Name = 'Times New Roman'
    Font.Style = [fsItalic, fsBold]
    ParentFont = False
    TabOrder = 1
    Visible = False
    OnClick = SomethingChanged
    object PaintBox1: TPaintBox
      Left = 0
      Top = 0
      Width = 50
      Height = 20
      Align = alClient
      OnMouseDown = BoxMouseDown
    end
  end
  object ScrollBar1: TScrollBar
    Left = 0
    Top = 0
    Width = 15
    Height = 300
    Kind = sbVertical
    Max = 300
    Position = 250
    PageSize = 0
    OnChange = SomethingChanged
  end
  object TrackBar1: TTrackBar
    Min = 1
    Max = 100
    Position = 40
    Frequency = 10
    TickMarks = tmTopLeft
    OnChange = SomethingChanged
  end
  object RadioButton1: TRadioButton
    Caption = 'BackGround'
    Checked = True
    TabStop = True
    OnClick = SomethingChanged
  end
  object OpenPictureDialog1: TOpenPictureDialog
    Filter = 'Bitmaps (*.bmp)|*.bmp'
    Left = 96
    Top = 40
  end
end
)";
}

// Loads the full description once, then checks the values, the object tree and the bound events in
// turn. The event part relies on the log being untouched by the loading, apart from OnCreate.
TEST(FormReader, ReadsEveryKindOfValueAndBindsFieldsAndEvents) {
  TOwned<TTestForm> form(new TTestForm());
  form->LoadForm(Description());
  EXPECT_EQ(form->Name(), "TestForm");
  EXPECT_EQ(form->Caption(), "It's #1 ABC\xE9");
  EXPECT_EQ(form->Width(), 470);
  // The description gives Height = 480; the client area comes out 30 less.
  EXPECT_EQ(form->ClientHeight(), 450);
  EXPECT_EQ(form->Constraints()->MinWidth(), 470);
  EXPECT_EQ(form->Color(), clBtnFace);
  EXPECT_EQ(form->Position(), poScreenCenter);
  EXPECT_DOUBLE_EQ(form->Ratio, 2.0943951023931957);
  // #128#255'x' is three raw bytes, 80 FF 78, kept as they are and not turned into UTF-8. In the
  // C++ literal the hex escape ends before x, which is no hex digit.
  EXPECT_EQ(form->Bytes, "\x80\xFFx");
  // The length is needed because the first byte is zero; without it the expected array would be
  // empty.
  EXPECT_EQ(form->Blob, QByteArray("\x00\xff\x10", 3));
  ASSERT_EQ(form->Icon()->Width(), 4);
  EXPECT_EQ(form->Icon()->Bitmap().Pixel(1, 2), clGray);

  // Fields point at the objects of their name.
  ASSERT_NE(form->Panel1, nullptr);
  EXPECT_EQ(form->Panel1, form->FindComponent("Panel1"));
  ASSERT_NE(form->PaintBox1, nullptr);
  // Nesting in the text becomes the parent: PaintBox1 stands inside Panel1, and Panel1 directly
  // inside the form.
  EXPECT_EQ(form->PaintBox1->Parent(), form->Panel1);
  EXPECT_EQ(form->Panel1->Parent(), form.get());

  TPanel& panel = *form->Panel1;
  EXPECT_EQ(panel.Anchors(), TAnchors(akLeft) | akBottom);
  EXPECT_EQ(panel.Cursor(), crHandPoint);
  // A colour may be given as a plain number as well as by a name such as clBtnFace.
  EXPECT_EQ(panel.Color(), 2574332);
  EXPECT_FALSE(panel.Visible());
  EXPECT_EQ(panel.Font()->Style(), TFontStyles(fsItalic) | fsBold);
  EXPECT_EQ(panel.Font()->Charset(), RUSSIAN_CHARSET);
  EXPECT_EQ(panel.Font()->Color(), clYellow);
  EXPECT_EQ(form->ScrollBar1->Kind(), sbVertical);
  EXPECT_EQ(form->ScrollBar1->Position(), 250);
  // A dialog is no control on the form, yet it is read as a component and found by name.
  auto* dialog = dynamic_cast<TOpenPictureDialog*>(form->FindComponent("OpenPictureDialog1"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->Filter(), "Bitmaps (*.bmp)|*.bmp");
  EXPECT_EQ(dialog->NameFilters(), QStringList{"Bitmaps (*.bmp)"});
  struct TCase {
    std::string Filter;
    QStringList Shown;
  };
  // Patterns are added to the description in brackets, with semicolons turned into spaces, unless
  // it already names the same ones: "Bitmaps|*.bmp" gains "(*.bmp)", while "All files (*.*)|*.*"
  // stays as it is. An empty description leaves the bare pattern, and an empty filter gives no
  // entries.
  for (const TCase& c :
       {TCase{"Bitmaps|*.bmp", {"Bitmaps (*.bmp)"}},
        TCase{"Pictures (*.bmp;*.dib)|*.bmp;*.dib|All files (*.*)|*.*", {"Pictures (*.bmp *.dib)", "All files (*.*)"}},
        TCase{"Old (*.dib)|*.bmp", {"Old (*.dib) (*.bmp)"}},  // names other patterns: kept
        TCase{"|*.bmp", {"*.bmp"}}, TCase{"", {}}}) {
    dialog->SetFilter(c.Filter);
    EXPECT_EQ(dialog->NameFilters(), c.Shown) << c.Filter;
  }

  // While reading nothing fired; OnCreate ran once, after everything was in place.
  EXPECT_EQ(form->Calls, (std::vector<std::string>{"FormCreate:TestForm"}));
  // Drops the FormCreate entry, so that the next comparison sees only what the calls below cause.
  form->Calls.clear();
  // Both new positions differ from the ones read, 250 to 10 here and 40 to 2 for the track bar, so
  // each is a real change.
  form->ScrollBar1->SetPosition(10);
  dynamic_cast<TTrackBar*>(form->FindComponent("TrackBar1"))->SetPosition(2);
  // The panel was read with Visible = False; a click made from code reaches its handler all the
  // same.
  panel.Click();
  // The two coordinates differ, so a handler that received them swapped would leave 3 in LastY
  // instead of 4.
  form->PaintBox1->MouseDown(mbRight, TShiftState(ssCtrl), 3, 4);
  EXPECT_EQ(form->Calls, (std::vector<std::string>{"SomethingChanged:ScrollBar1", "SomethingChanged:TrackBar1",
                                                   "SomethingChanged:Panel1", "BoxMouseDown:PaintBox1"}));
  EXPECT_EQ(form->LastButton, mbRight);
  EXPECT_EQ(form->LastShift, TShiftState(ssCtrl));
  EXPECT_EQ(form->LastY, 4);
  // A handler with a reference parameter answers through it.
  form->AllowClose = false;
  // Shown first, since a form that was never shown would not be visible whatever the query
  // answered.
  form->Show();
  form->Close();
  EXPECT_TRUE(form->isVisible());
}

// Each text breaks one rule, some only after a child has been created. The reader must report it
// with EReadError and put the form back as it was.
TEST(FormReader, ErrorsNameTheLineAndLeaveNothingBehind) {
  // Message is only a part of the expected text, so it may stop early, as the one about picture
  // data does.
  struct TCase {
    const char* Text;
    const char* Message;
  };
  const TCase cases[] = {
      {"object F: TTestForm\n  object X: TNoSuchClass\n  end\nend\n", "line 2: class TNoSuchClass is not registered"},
      {"object F: TTestForm\n  Left = 1\n  Colour = clRed\nend\n", "line 3: TTestForm has no property Colour"},
      {"object F: TTestForm\n  object P: TPanel\n    Align = alMiddle\n  end\nend\n",
       "line 3: alMiddle is not a value of TAlign (alNone, alTop, alBottom, alLeft, alRight, alClient)"},
      {"object F: TTestForm\n  object P: TPanel\n\n    OnClick = NoSuchHandler\n  end\nend\n",
       "line 4: TTestForm has no method NoSuchHandler for OnClick"},
      {"object F: TTestForm\n  object P: TPanel\n    OnMouseDown = TooFewArguments\n  end\nend\n",
       "line 3: TooFewArguments(TObject*, int) does not fit OnMouseDown"},
      {"object F: TTestForm\n  object P: TPanel\n    OnWobble = FormCreate\n  end\nend\n",
       "line 3: TPanel has no event OnWobble"},
      {"object F: TTestForm\n  object P: TPanel\n    Anchors = [akLeft, akMiddle]\n  end\nend\n",
       "line 3: akMiddle is not an element of TAnchors"},
      {"object F: TTestForm\n  Left = 'ten'\nend\n", "line 2: TTestForm.Left expects an integer"},
      {"object F: TTestForm\n  Font.Color = clNoSuchColour\nend\n", "line 2: clNoSuchColour is not a known identifier"},
      {"object F: TTestForm\n  Left = 99999999999\nend\n", "line 2: 99999999999 is out of range"},
      {"object F: TTestForm\n  Caption = 'open\nend\n", "line 2: unterminated string"},
      {"object F: TTestForm\n  Icon.Data = { 0A0 }\nend\n", "line 2: binary data with an odd number"},
      {"object F: TTestForm\n  Icon.Data = { 00112233 }\nend\n",
       "line 2: TTestForm.Icon.Data: Picture data is neither"},
      {"object F: TTestForm\n  object P: TPanel\n    BorderStyle = bsSizeable\n  end\nend\n",
       "line 3: TPanel.BorderStyle: A panel's BorderStyle is bsNone or bsSingle"},
      {"object F: TTestForm\n  object P: TPanel\n  end\n", "line 4: end expected for object F"},
      {"object F: TPanel\nend\n", "line 1: the description is for TPanel, not for TTestForm"},
      {"object F: TTestForm\n  object P: TPanel\n  end\n  object P: TPanel\n  end\nend\n",
       "line 4: A component named P already exists"},
      {"object F: TTestForm\n  object L: TLabel\n    object P: TPanel\n    end\n  end\nend\n",
       "line 3: TLabel cannot hold other controls"},
  };
  for (const TCase& c : cases) {
    // A new form for each case, so that leftovers of one failure cannot affect the next.
    TOwned<TTestForm> form(new TTestForm());
    // The texts call their root F or another name than this, so a root renamed before the failure
    // would be noticed below.
    form->SetName("Before");
    try {
      // A text that is accepted is recorded as a failure without leaving the loop, so the state
      // checks and the other cases still run. An exception of another type is not caught here and
      // would end the test.
      ReadComponentRes(c.Text, *form);
      ADD_FAILURE() << "accepted: " << c.Text;
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what() << "\nwanted: " << c.Message;
    }
    // Children made before the error must be gone again: in the duplicate case the first P was
    // complete when the second was refused.
    EXPECT_EQ(form->ComponentCount(), 0) << c.Text;
    EXPECT_EQ(form->Name(), "Before");
    // The loading mark has to be cleared on the error path as well, not just after a successful
    // read.
    EXPECT_FALSE(form->Loading());
  }
}

// A form gives Hint before ShowHint; the hint shows the same in either order, Latin-1 or UTF-8.
TEST(FormReader, HintShowsAsTextWhicheverOfHintAndShowHintComesFirst) {
  // The same word in both encodings: #233 is the Latin-1 byte for é, and #195#169 are its two
  // UTF-8 bytes.
  const char* hints[] = {"'Caf'#233", "'Caf'#195#169"};
  for (const char* hint : hints)
    for (const bool hintFirst : {true, false}) {
      // Two hints in two orders make four forms, which must all show the same text.
      const std::string hintLine = std::string("  Hint = ") + hint + "\n", showLine = "  ShowHint = True\n";
      TOwned<TTestForm> form(new TTestForm());
      ReadComponentRes("object F: TTestForm\n" + (hintFirst ? hintLine + showLine : showLine + hintLine) + "end\n",
                       *form);
      EXPECT_EQ(form->toolTip(), QString::fromUtf16(u"Caf\u00E9")) << hint << (hintFirst ? " first" : " last");
    }
}

// Only a root gets a new name when its own is taken; a child with a taken name is an error, as the
// duplicate P above shows.
TEST(FormReader, SecondRootOfTheSameNameGetsAFreeName) {
  // Both forms need the same owner, for it is among the components of one owner that the names
  // clash.
  TComponent owner(nullptr);
  auto* first = new TTestForm(&owner);
  auto* second = new TTestForm(&owner);
  ReadComponentRes("object TestForm: TTestForm\nend\n", *first);
  ReadComponentRes("object TestForm: TTestForm\nend\n", *second);
  EXPECT_EQ(first->Name(), "TestForm");
  EXPECT_EQ(second->Name(), "TestForm_1");
}

// Compares the text of the form with the text of a copy read from it, so any property that is lost
// or altered on the way shows as a difference.
TEST(FormWriter, WriteThenReadGivesTheSameState) {
  TOwned<TTestForm> form(new TTestForm());
  form->LoadForm(Description());
  // A quote would end the string and a control character cannot stand in it plainly, so the writer
  // has to escape both. The space after \x01 matters in C++: a letter c right there would be read
  // as another hex digit.
  form->Panel1->SetCaption("quote ' and \x01 control");
  const std::string text = WriteComponent(*form);

  TOwned<TTestForm> copy(new TTestForm());
  copy->LoadForm(text);
  EXPECT_EQ(WriteComponent(*copy), text);
  // A few values checked by hand, so the comparison above is not only the writer agreeing with itself.
  EXPECT_EQ(copy->Caption(), form->Caption());
  EXPECT_EQ(copy->Panel1->Caption(), "quote ' and \x01 control");
  EXPECT_EQ(copy->Panel1->Font()->Style(), TFontStyles(fsItalic) | fsBold);
  EXPECT_EQ(copy->Panel1->Anchors(), TAnchors(akLeft) | akBottom);
  EXPECT_EQ(copy->ScrollBar1->Position(), 250);
  EXPECT_EQ(copy->Bytes, form->Bytes);
  // The ratio must be written with enough digits, for this comparison allows a difference of only
  // a few units in the last place.
  EXPECT_DOUBLE_EQ(copy->Ratio, form->Ratio);
  EXPECT_TRUE(copy->Icon()->Bitmap().SamePixels(form->Icon()->Bitmap()));
  EXPECT_EQ(copy->PaintBox1->Parent(), copy->Panel1);
  // Defaults are left out; events are written by handler name.
  EXPECT_EQ(text.find("BevelInner"), std::string::npos);
  EXPECT_NE(text.find("OnMouseDown = BoxMouseDown"), std::string::npos);
  // Loading the copy has already logged its own OnCreate.
  copy->Calls.clear();
  // The entry must appear in the copy's log, which shows that the handler was bound to the new
  // form and not to the one written.
  copy->PaintBox1->MouseDown(mbLeft, {}, 1, 1);
  EXPECT_EQ(copy->Calls, (std::vector<std::string>{"BoxMouseDown:PaintBox1"}));
}

}  // namespace
