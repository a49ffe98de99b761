// The dialog as its form description builds it: every control with its values, fonts, bindings and
// fields; the layout at the designed size, the minimum size and growth; the state after creation.
#include <QFontMetrics>
#include <QMetaObject>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWindow>
#include <functional>

#include "DialogTestUtil.h"
#include "rtl/Raster.h"
#include "vcl40/Application.h"

namespace {

// One expected control: the test finds it twice, through the form's field and by Name, and
// compares the rest with what it reports. Left and Top count from the parent's client area, so
// RadioButton1 at 16, 16 lies inside GroupBox1, not at that point of the form.
struct TControlRow {
  const char* Name;
  const char* Class;
  const char* Parent;
  std::function<TControl*(TRgnEditorForm&)> Field;
  // The test reads these in order and stops at the first -1. A negative Left skips the whole
  // geometry, while a negative Width still has Left and Top checked, so the 0 heights in the label
  // rows are never compared.
  int Left, Top, Width, Height;  // Width -1: sized by its caption; Left -1: hidden, not laid out
  bool Visible;
  // Counted anew within each parent: UpDesignPanel is 2 inside PicturePanel1, and its own sliders
  // start again at 0.
  int TabOrder;  // -1: none
};

const std::vector<TControlRow>& Controls() {
  using F = TRgnEditorForm;
  // Built once, on the first call. The numbers hang together: 320 + 142 gives the client width
  // 462, and 72 + 378 gives the client height 450. Some neighbours overlap by design values:
  // TrackBar1 ends at 8 + 33 = 41 while TrackBar2 starts at 32, and QZorbiButtonPRO5 ends at 73
  // while QZorbiButtonPRO6 starts at 64. A change to one row usually needs matching changes in
  // DesignedSizeMinimumAndGrowth, which repeats many of these numbers.
  static const std::vector<TControlRow> rows = {
      {"PicturePanel1", "TPanel", "RgnEditorForm", [](F& f) { return f.PicturePanel1; }, 0, 0, 320, 450, true, 0},
      {"PaintBox1", "TPaintBox", "PicturePanel1", [](F& f) { return f.PaintBox1; }, 0, 72, 320, 378, true, -1},
      {"ScrollBar1", "TScrollBar", "PicturePanel1", [](F& f) { return f.ScrollBar1; }, -1, 0, 0, 0, false, 0},
      {"ScrollBar2", "TScrollBar", "PicturePanel1", [](F& f) { return f.ScrollBar2; }, -1, 0, 0, 0, false, 1},
      {"UpDesignPanel", "TPanel", "PicturePanel1", [](F& f) { return f.UpDesignPanel; }, 0, 0, 320, 72, true, 2},
      {"Label2", "TLabel", "UpDesignPanel", [](F& f) { return f.Label2; }, 8, 14, -1, 0, true, -1},
      {"Label1", "TLabel", "UpDesignPanel", [](F& f) { return f.Label1; }, 224, 14, -1, 0, true, -1},
      {"Label3", "TLabel", "UpDesignPanel", [](F& f) { return f.Label3; }, 8, 38, -1, 0, true, -1},
      {"Label4", "TLabel", "UpDesignPanel", [](F& f) { return f.Label4; }, 224, 38, -1, 0, true, -1},
      {"TrackBar1", "TTrackBar", "UpDesignPanel", [](F& f) { return f.TrackBar1; }, 88, 8, 118, 33, true, 0},
      {"TrackBar2", "TTrackBar", "UpDesignPanel", [](F& f) { return f.TrackBar2; }, 88, 32, 118, 33, true, 1},
      {"InterfacePanel", "TPanel", "RgnEditorForm", [](F& f) { return f.InterfacePanel; }, 320, 0, 142, 450, true, 1},
      {"Bevel1", "TBevel", "InterfacePanel", [](F& f) { return f.Bevel1; }, 8, 8, 121, 201, true, -1},
      {"GroupBox1", "TGroupBox", "InterfacePanel", [](F& f) { return f.GroupBox1; }, 8, 292, 121, 73, true, 0},
      {"RadioButton1", "TRadioButton", "GroupBox1", [](F& f) { return f.RadioButton1; }, 16, 16, 80, 17, true, 0},
      {"RadioButton2", "TRadioButton", "GroupBox1", [](F& f) { return f.RadioButton2; }, 16, 40, 80, 17, true, 1},
      {"Panel1", "TPanel", "InterfacePanel", [](F& f) { return f.Panel1; }, 8, 216, 121, 25, false, 1},
      {"QZorbiButtonPRO1", "TQZorbiButtonPRO", "InterfacePanel", [](F& f) { return f.QZorbiButtonPRO1; }, 16, 24, 100,
       25, true, 2},
      {"QZorbiButtonPRO2", "TQZorbiButtonPRO", "InterfacePanel", [](F& f) { return f.QZorbiButtonPRO2; }, 16, 56, 100,
       25, true, 3},
      {"QZorbiButtonPRO3", "TQZorbiButtonPRO", "InterfacePanel", [](F& f) { return f.QZorbiButtonPRO3; }, 16, 88, 100,
       25, true, 4},
      {"QZorbiButtonPRO4", "TQZorbiButtonPRO", "InterfacePanel", [](F& f) { return f.QZorbiButtonPRO4; }, 16, 120, 100,
       25, true, 5},
      {"QZorbiButtonPRO5", "TQZorbiButtonPRO", "InterfacePanel", [](F& f) { return f.QZorbiButtonPRO5; }, 8, 384, 65,
       57, true, 6},
      {"QZorbiButtonPRO6", "TQZorbiButtonPRO", "InterfacePanel", [](F& f) { return f.QZorbiButtonPRO6; }, 64, 384, 65,
       57, true, 7},
  };
  return rows;
}

// The font one control should report once the form is built. Name only labels the failure trace;
// the control itself is paired with the row where the table is filled.
struct TFontRow {
  const char* Name;
  const char* Face;
  // Negative as in the VCL: the character height in pixels without internal leading. At 96 pixels
  // per inch, -11 is 8 points and -16 is 12 points.
  int Height;
  TColor Color;
  bool Italic;
  TFontCharset Charset;
};

// Gives each test its own form, already opened, so a test may resize, repaint or recaption it
// without affecting the next one.
class DialogLayout : public TDialogTest {
 protected:
  void SetUp() override {
    // GoogleTest calls just the most derived SetUp, so the base one has to be called here, and
    // before Open, which builds on the fixture's state.
    TDialogTest::SetUp();
    Open();
  }
};

TEST_F(DialogLayout, FormValues) {
  EXPECT_EQ(Form->Name(), "RgnEditorForm");
  EXPECT_STREQ(Form->metaObject()->className(), "TRgnEditorForm");
  EXPECT_EQ(Form->Caption(), "PRO RGN Editor v 1.2");
  // A Qt widget has no window handle until its native window exists; the fatal check keeps the
  // title test below from dereferencing null.
  ASSERT_NE(Form->windowHandle(), nullptr);
  EXPECT_EQ(Form->windowHandle()->title(), "PRO RGN Editor v 1.2");
  // Outer size, frame included. The client area is 8 pixels narrower and 30 lower, and the minimum
  // constraints are set on the outer size, so the form cannot shrink below its design.
  EXPECT_EQ(Form->Width(), 470);
  EXPECT_EQ(Form->Height(), 480);
  EXPECT_EQ(Form->ClientWidth(), 462);
  EXPECT_EQ(Form->ClientHeight(), 450);
  EXPECT_EQ(Form->Constraints()->MinWidth(), 470);
  EXPECT_EQ(Form->Constraints()->MinHeight(), 480);
  EXPECT_EQ(Form->Position(), poScreenCenter);
  EXPECT_EQ(Form->BorderStyle(), bsSizeable);
  EXPECT_EQ(Form->Color(), clBtnFace);
  EXPECT_EQ(Form->Font()->Name(), "MS Sans Serif");
  EXPECT_EQ(Form->Font()->Height(), -11);
  EXPECT_EQ(Form->Font()->Color(), clWindowText);
  EXPECT_EQ(Form->Font()->Charset(), DEFAULT_CHARSET);
  EXPECT_EQ(Form->Font()->Style(), TFontStyles());
  EXPECT_EQ(Form->PixelsPerInch(), 96);
  EXPECT_EQ(Form->TextHeight(), 13);
  EXPECT_FALSE(Form->OldCreateOrder());
  // The icon: 32 x 32, silver and grey stone, transparent around it.
  const TBitmap& icon = Form->Icon()->Bitmap();
  // Fatal, because the pixel reads below assume a picture that reaches at least to (16, 16).
  ASSERT_EQ(icon.Width(), 32);
  ASSERT_EQ(icon.Height(), 32);
  EXPECT_FALSE(Form->windowIcon().isNull());
  // Converted to plain ARGB so that the alpha of the corner and the colour of the centre can be
  // read whatever format the platform's pixmap uses.
  const QImage image = Form->windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  EXPECT_EQ(image.pixelColor(16, 16), QColor(192, 192, 192));
  // Bitmaps first and chosen by default; pictures of the other kinds the reader takes, and any file.
  EXPECT_EQ(Form->OpenPictureDialog1->Filter(),
            "Bitmaps (*.bmp)|*.bmp|Pictures (*.png *.jpg *.jpeg *.bmp)|*.png;*.jpg;*.jpeg;*.bmp|All files|*");
  // Derived from Filter, whose parts alternate between description and pattern. A description that
  // already shows its pattern stays as it is, while "All files" gets "(*)" appended, the form in
  // which Qt expects a name filter.
  EXPECT_EQ(Form->OpenPictureDialog1->NameFilters(),
            (QStringList{"Bitmaps (*.bmp)", "Pictures (*.png *.jpg *.jpeg *.bmp)", "All files (*)"}));
  // Counted from 1, so this is the bitmap entry, not the second one.
  EXPECT_EQ(Form->OpenPictureDialog1->FilterIndex(), 1);
  EXPECT_EQ(Form->OpenPictureDialog1, Form->FindComponent("OpenPictureDialog1"));
}

// Compares the opened form with the table row by row. A null control or parent ends the whole
// test, since the lines after it dereference the pointer; other mismatches are reported under the
// row's name and the loop goes on.
TEST_F(DialogLayout, EveryControlInItsPlace) {
  for (const TControlRow& row : Controls()) {
    SCOPED_TRACE(row.Name);
    TControl* control = row.Field(*Form);
    ASSERT_NE(control, nullptr);
    // The field and the lookup by name must lead to the same object, otherwise code using the
    // field and code using the name would work on different controls.
    EXPECT_EQ(control, Form->FindComponent(row.Name));
    // The form owns nested controls too; Parent, checked below, is the container a control is
    // drawn in and may be another panel.
    EXPECT_EQ(control->Owner(), Form.get());
    EXPECT_STREQ(control->metaObject()->className(), row.Class);
    ASSERT_NE(control->Parent(), nullptr);
    EXPECT_EQ(control->Parent()->Name(), row.Parent);
    EXPECT_EQ(control->Visible(), row.Visible);
    EXPECT_EQ(control->TabOrder(), row.TabOrder);
    if (row.Left < 0) continue;
    EXPECT_EQ(control->Left(), row.Left);
    EXPECT_EQ(control->Top(), row.Top);
    // Labels take their size from the caption in whatever font the system resolves, so a fixed
    // width would fail on another machine.
    if (row.Width < 0) continue;
    EXPECT_EQ(control->Width(), row.Width);
    EXPECT_EQ(control->Height(), row.Height);
  }
}

// Every caption fits where the description puts it, in the font the class library resolves: its
// ink (an italic leans past its advance) within the room the control leaves for text.
TEST_F(DialogLayout, EveryCaptionFitsInItsResolvedFont) {
  // Width in pixels from the text origin to the last inked column or to the advance, whichever is
  // larger. QRect::right() is the last column inside the rectangle, hence the + 1: an advance of
  // 40 with ink up to column 41 gives 42.
  auto ink = [](const TFont& font, const std::string& text) {
    const QFontMetrics metrics(font.ToQFont());
    const QString s = QString::fromStdString(text);
    return std::max(metrics.horizontalAdvance(s), metrics.boundingRect(s).right() + 1);
  };
  struct TRoom {
    const char* Name;
    TControl* Control;
    int Room;   // pixels the control has for its caption
    int Limit;  // where the next control starts (the control's right edge must stay left of it)
  };
  // Room leaves out the margins: GroupBox1 has 121 - 16 = 105 pixels for its caption and the first
  // four buttons 100 - 6 = 94. Those buttons must also end within Bevel1, whose right edge is 8 +
  // 121 = 129; at their designed place they end at 116. A label's room is its own width, so its
  // check catches an italic that leans out of a label sized to its text.
  const std::vector<TRoom> rooms = {
      {"Label2", Form->Label2, Form->Label2->Width(), Form->TrackBar1->Left()},
      {"Label3", Form->Label3, Form->Label3->Width(), Form->TrackBar2->Left()},
      {"Label1", Form->Label1, Form->Label1->Width(), Form->UpDesignPanel->ClientWidth()},
      {"GroupBox1", Form->GroupBox1, Form->GroupBox1->Width() - 2 * 8, Form->InterfacePanel->ClientWidth()},
      {"Panel1", Form->Panel1, Form->Panel1->ClientWidth(), Form->InterfacePanel->ClientWidth()},
      {"Ok", Form->QZorbiButtonPRO1, Form->QZorbiButtonPRO1->Width() - 2 * 3,
       Form->Bevel1->Left() + Form->Bevel1->Width()},
      {"Cancel", Form->QZorbiButtonPRO2, Form->QZorbiButtonPRO2->Width() - 2 * 3,
       Form->Bevel1->Left() + Form->Bevel1->Width()},
      {"LoadBitmap", Form->QZorbiButtonPRO3, Form->QZorbiButtonPRO3->Width() - 2 * 3,
       Form->Bevel1->Left() + Form->Bevel1->Width()},
      {"RealTime", Form->QZorbiButtonPRO4, Form->QZorbiButtonPRO4->Width() - 2 * 3,
       Form->Bevel1->Left() + Form->Bevel1->Width()},
      {"ForeColor", Form->QZorbiButtonPRO6, Form->QZorbiButtonPRO6->Width(), Form->InterfacePanel->ClientWidth()},
  };
  for (const TRoom& r : rooms) {
    SCOPED_TRACE(r.Name);
    EXPECT_LE(ink(*r.Control->Font(), r.Control->Caption()), r.Room);
    EXPECT_LE(r.Control->Left() + r.Control->Width(), r.Limit);
  }
  // Label1 shows up to "255".
  Form->Label1->SetCaption("255");
  // 255 is the maximum of TrackBar1, so this is the longest number the label has to hold. The
  // label sizes itself to the new caption, so both its ink and its right edge are measured again.
  EXPECT_LE(ink(*Form->Label1->Font(), "255"), Form->Label1->Width());
  EXPECT_LE(Form->Label1->Left() + Form->Label1->Width(), Form->UpDesignPanel->ClientWidth());
  // A radio button's text goes where its style puts it, beside the indicator.
  for (TRadioButton* radio : {Form->RadioButton1, Form->RadioButton2}) {
    SCOPED_TRACE(radio->Caption());
    QRadioButton& native = *radio->Native();
    // initFrom copies the widget's state, rectangle and font metrics but not its text, which is
    // therefore set separately before the style is asked for the contents rectangle.
    QStyleOptionButton option;
    option.initFrom(&native);
    option.text = native.text();
    const QRect text = native.style()->subElementRect(QStyle::SE_RadioButtonContents, &option, &native);
    EXPECT_EQ(native.width(), 80);
    EXPECT_LE(ink(*radio->Font(), radio->Caption()), text.width());
    // right() is the last column inside the rectangle, so in an 80 pixel button it may be at most
    // 79.
    EXPECT_LE(text.right(), native.width() - 1);
  }
}

TEST_F(DialogLayout, ValuesColoursAndFonts) {
  EXPECT_EQ(Form->PicturePanel1->BevelOuter(), bvNone);
  EXPECT_EQ(Form->UpDesignPanel->BorderStyle(), bsSingle);
  EXPECT_EQ(Form->InterfacePanel->BorderStyle(), bsSingle);
  EXPECT_EQ(Form->Panel1->BorderStyle(), bsSingle);
  // The vector spells out TControl* because a plain braced list of different pointer types has no
  // common type to deduce.
  for (TControl* c : std::vector<TControl*>{Form->PicturePanel1, Form->UpDesignPanel, Form->InterfacePanel,
                                            Form->GroupBox1, Form->RadioButton1, Form->RadioButton2})
    EXPECT_EQ(c->Color(), 16512) << c->Name();
  // A TColor holds red in its lowest byte: 33023 is 0x0080FF, so red 255, green 128, blue 0. This
  // is the orange that the paint tests below look for.
  EXPECT_EQ(Form->PaintBox1->Color(), 33023);
  // The box has to keep its own colour; taking over the parent's would give 16512 instead.
  EXPECT_FALSE(Form->PaintBox1->ParentColor());
  EXPECT_EQ(Form->Panel1->Color(), 2574332);
  EXPECT_EQ(Form->ScrollBar1->Kind(), sbVertical);
  EXPECT_EQ(Form->ScrollBar2->Kind(), sbHorizontal);
  for (TScrollBar* bar : {Form->ScrollBar1, Form->ScrollBar2}) {
    EXPECT_EQ(bar->PageSize(), 0);
    EXPECT_EQ(bar->Min(), 0);
    EXPECT_EQ(bar->Position(), 0);
  }
  struct TTrackRow {
    TTrackBar* Bar;
    int Min, Max, Position, Frequency;
  };
  // TrackBar2 starts at 1, not 0, so its first position is 1 and Label4 shows "1" where Label1
  // shows "0".
  for (const TTrackRow& t : {TTrackRow{Form->TrackBar1, 0, 255, 0, 16}, TTrackRow{Form->TrackBar2, 1, 100, 1, 10}}) {
    SCOPED_TRACE(t.Bar->Name());
    EXPECT_EQ(t.Bar->Min(), t.Min);
    EXPECT_EQ(t.Bar->Max(), t.Max);
    EXPECT_EQ(t.Bar->Position(), t.Position);
    EXPECT_EQ(t.Bar->Frequency(), t.Frequency);
    EXPECT_EQ(t.Bar->Orientation(), trHorizontal);
    EXPECT_EQ(t.Bar->ThumbLength(), 12);
    EXPECT_EQ(t.Bar->TickMarks(), tmTopLeft);
    EXPECT_EQ(t.Bar->TickStyle(), tsAuto);
    EXPECT_EQ(t.Bar->SelStart(), 0);
    EXPECT_EQ(t.Bar->SelEnd(), 0);
  }
  EXPECT_TRUE(Form->RadioButton1->Checked());
  EXPECT_TRUE(Form->RadioButton1->TabStop());
  EXPECT_FALSE(Form->RadioButton2->Checked());
  EXPECT_EQ(Form->Label2->Caption(), "Accuracy");
  EXPECT_EQ(Form->Label3->Caption(), "Smooth");
  EXPECT_EQ(Form->Label1->Caption(), "0");
  EXPECT_EQ(Form->Label4->Caption(), "1");
  EXPECT_EQ(Form->GroupBox1->Caption(), "Select Rgn at");
  EXPECT_EQ(Form->RadioButton1->Caption(), "BackGround");
  EXPECT_EQ(Form->RadioButton2->Caption(), "ForeGround");
  EXPECT_EQ(Form->Panel1->Caption(), "RUN calculation");
  const std::vector<std::pair<TControl*, TFontRow>> fonts = {
      {Form->Label2, {"Label2", "Times New Roman", -16, 2574332, true, DEFAULT_CHARSET}},
      {Form->Label1, {"Label1", "Times New Roman", -16, clLime, true, DEFAULT_CHARSET}},
      {Form->Label3, {"Label3", "Times New Roman", -16, 2574332, true, DEFAULT_CHARSET}},
      {Form->Label4, {"Label4", "Times New Roman", -16, clLime, true, DEFAULT_CHARSET}},
      {Form->GroupBox1, {"GroupBox1", "MS Sans Serif", -11, 2574332, true, DEFAULT_CHARSET}},
      {Form->RadioButton1, {"RadioButton1", "MS Sans Serif", -11, 2574332, true, DEFAULT_CHARSET}},
      {Form->RadioButton2, {"RadioButton2", "MS Sans Serif", -11, 2574332, true, DEFAULT_CHARSET}},
      {Form->Panel1, {"Panel1", "Times New Roman", -11, clYellow, true, RUSSIAN_CHARSET}},
  };
  // The controls have different classes, so they are held as TControl* and their fonts read
  // through the common base.
  for (const auto& [control, want] : fonts) {
    SCOPED_TRACE(want.Name);
    EXPECT_EQ(control->Font()->Name(), want.Face);
    EXPECT_EQ(control->Font()->Height(), want.Height);
    EXPECT_EQ(control->Font()->Color(), want.Color);
    EXPECT_EQ(control->Font()->Style().testFlag(fsItalic), want.Italic);
    EXPECT_EQ(control->Font()->Charset(), want.Charset);
  }
  // The wood texture: one picture on the first four buttons, none on the colour buttons.
  const TBitmap& wood = Form->QZorbiButtonPRO1->ButtonMaterial()->Bitmap();
  // As wide as the buttons it is drawn on but taller, 63 rows against 25, so the material mode
  // decides how it is fitted.
  EXPECT_EQ(wood.Width(), 100);
  EXPECT_EQ(wood.Height(), 63);
  for (TQZorbiButtonPRO* b : {Form->QZorbiButtonPRO2, Form->QZorbiButtonPRO3, Form->QZorbiButtonPRO4})
    EXPECT_TRUE(b->ButtonMaterial()->Bitmap().SamePixels(wood)) << b->Name();
  EXPECT_TRUE(Form->QZorbiButtonPRO5->ButtonMaterial()->Empty());
  EXPECT_TRUE(Form->QZorbiButtonPRO6->ButtonMaterial()->Empty());
  EXPECT_EQ(Form->QZorbiButtonPRO1->ButtonMaterialMode(), mmTile);
  EXPECT_EQ(Form->QZorbiButtonPRO2->ButtonMaterialMode(), mmStretch);
  EXPECT_EQ(Form->QZorbiButtonPRO5->ButtonColor(), clPurple);
  // The slider tests pass this same number in their expected scan settings, so changing the
  // button's default colour changes the regions they have to expect.
  EXPECT_EQ(Form->QZorbiButtonPRO6->ButtonColor(), 4767743);
  EXPECT_EQ(Form->QZorbiButtonPRO5->CaptionAngle(), 450);
  EXPECT_EQ(Form->QZorbiButtonPRO6->Caption3dKind(), ckPressed);
  EXPECT_EQ(Form->QZorbiButtonPRO6->Font()->Color(), clWindowText);
  EXPECT_EQ(Form->QZorbiButtonPRO4->Caption(), "RealTime");
  EXPECT_EQ(Form->QZorbiButtonPRO4->Font()->Color(), 15378642);
}

// Compares handler names as the form recorded them. Several sources share a handler: FormPaint
// serves the form, the paint box and both scroll bars, and RadioButton1Click serves both radio
// buttons. The last step then calls one binding for real.
TEST_F(DialogLayout, EventBindings) {
  struct TBindRow {
    const char* Object;
    const char* Event;
    const char* Handler;
  };
  // clang-format off
  const TBindRow rows[] = {
      {"RgnEditorForm", "OnCreate", "FormCreate"},
      {"RgnEditorForm", "OnDestroy", "FormDestroy"},
      {"RgnEditorForm", "OnCloseQuery", "FormCloseQuery"},
      {"RgnEditorForm", "OnPaint", "FormPaint"},
      {"RgnEditorForm", "OnResize", "FormResize"},
      {"PaintBox1", "OnPaint", "FormPaint"},
      {"PaintBox1", "OnMouseDown", "PaintBox1MouseDown"},
      {"PaintBox1", "OnMouseMove", "PaintBox1MouseMove"},
      {"ScrollBar1", "OnChange", "FormPaint"},
      {"ScrollBar2", "OnChange", "FormPaint"},
      {"TrackBar1", "OnChange", "TrackBar1Change"},
      {"TrackBar2", "OnChange", "TrackBar2Change"},
      {"RadioButton1", "OnClick", "RadioButton1Click"},
      {"RadioButton2", "OnClick", "RadioButton1Click"},
      {"QZorbiButtonPRO1", "OnClick", "QZorbiButtonPRO1Click"},
      {"QZorbiButtonPRO2", "OnClick", "QZorbiButtonPRO2Click"},
      {"QZorbiButtonPRO3", "OnClick", "QZorbiButtonPRO3Click"},
      {"QZorbiButtonPRO4", "OnClick", "QZorbiButtonPRO4Click"},
      {"QZorbiButtonPRO5", "OnClick", "QZorbiButtonPRO5Click"},
      {"QZorbiButtonPRO6", "OnClick", "QZorbiButtonPRO6Click"},
  };
  // clang-format on
  for (const TBindRow& row : rows) {
    SCOPED_TRACE(std::string(row.Object) + "." + row.Event);
    // The form is handled apart because FindComponent searches the components it owns, and it does
    // not own itself. The std::string makes this a comparison of text rather than of pointers.
    auto* control = row.Object == std::string("RgnEditorForm")
                        ? Form.get()
                        : dynamic_cast<TControl*>(Form->FindComponent(row.Object));
    ASSERT_NE(control, nullptr);
    const auto it = control->EventNames().find(row.Event);
    // Fatal, because the next line reads through the iterator.
    ASSERT_NE(it, control->EventNames().end());
    EXPECT_EQ(it->second, row.Handler);
  }
  // A bar's change runs the paint step: the area is filled orange again.
  TBitmap& view = *Form->PaintBox1->Canvas()->Bitmap();
  // Blackened first, so that orange found afterwards can only come from the handler and not from
  // an earlier paint.
  FillRect(view, Rect(0, 0, view.Width(), view.Height()), TBrushSpec{clBlack, TBrushStyle::bsSolid});
  // Called directly with the bar as sender: the bar is hidden here and its position stays
  // unchanged, so nothing else would raise the event.
  Form->ScrollBar1->OnChange(Form->ScrollBar1);
  EXPECT_EQ(view.Pixel(5, 5), 33023);
}

TEST_F(DialogLayout, StateAfterCreation) {
  // Before it is shown or painted.
  TOwned<TRgnEditorForm> fresh(new TRgnEditorForm(Application));
  // Read from a second form that was only constructed, since the fixture's own form has already
  // been opened.
  EXPECT_TRUE(fresh->Picture().Empty());
  EXPECT_FALSE(fresh->IsBitmapLoaded());
  EXPECT_FALSE(fresh->RgnLocked());
  EXPECT_FALSE(fresh->PickBack());
  EXPECT_FALSE(fresh->PickFore());
  EXPECT_TRUE(fresh->RealTime());
  // A calculation is due from the start, yet none is started: both counters below are still 0
  // while there is no picture.
  EXPECT_TRUE(fresh->NeedCalc());
  EXPECT_EQ(fresh->ChangeTick(), 0u);
  EXPECT_FALSE(fresh->Settling());
  EXPECT_EQ(fresh->Accuracy(), 0);
  EXPECT_EQ(fresh->Smooth(), 0);  // not the slider's 1 until the sliders are applied
  EXPECT_EQ(fresh->CalcCount(), 0);
  EXPECT_EQ(fresh->CalcStarted(), 0u);
  EXPECT_EQ(fresh->Overlay(), nullptr);
  // The region object exists from creation and is merely empty, so callers may dereference it
  // before any calculation has run.
  ASSERT_NE(fresh->Region(), nullptr);
  EXPECT_TRUE(fresh->Region()->IsEmpty());
  EXPECT_TRUE(fresh->PaintRgn().IsEmpty());
  EXPECT_FALSE(fresh->Panel1->Visible());
  // No result handlers are set by the form itself; whoever opens the dialog assigns them, as the
  // slider tests do with FOnResultRgn.
  EXPECT_FALSE(fresh->FOnResultRgn);
  EXPECT_FALSE(fresh->FOnNoResultRgn);
  // Two dialogs of one owner: the second takes the next free name.
  EXPECT_EQ(fresh->Name(), "RgnEditorForm_1");
}

// Drives the form through three sizes and reads the resulting rectangles. Rect takes left, top,
// right and bottom, so the expected values are edges and not widths: GroupBox1 at 8, 292 with size
// 121 x 73 becomes 8, 292, 129, 365.
TEST_F(DialogLayout, DesignedSizeMinimumAndGrowth) {
  EXPECT_EQ(Form->PaintBox1->ClientWidth(), 320);
  EXPECT_EQ(Form->PaintBox1->ClientHeight(), 378);
  // Never smaller than designed.
  Form->SetBounds(Form->Left(), Form->Top(), 300, 200);
  // The request of 300 x 200 is raised to the minimum on both axes, which also brings the form
  // back to its designed size for the growth step.
  EXPECT_EQ(Form->Width(), 470);
  EXPECT_EQ(Form->Height(), 480);
  // Growth: all added width to the picture column; the group box and colour buttons follow the bottom.
  Form->SetBounds(Form->Left(), Form->Top(), 470 + 130, 480 + 70);
  // The form grows by 130 x 70, and the client area by the same amount because the frame stays
  // constant. The picture column goes from 320 to 450 wide, which pushes InterfacePanel right
  // without widening it.
  EXPECT_EQ(Form->PicturePanel1->Width(), 320 + 130);
  EXPECT_EQ(Form->PaintBox1->BoundsRect(), Rect(0, 72, 450, 72 + 378 + 70));
  EXPECT_EQ(Form->UpDesignPanel->BoundsRect(), Rect(0, 0, 450, 72));
  EXPECT_EQ(Form->InterfacePanel->BoundsRect(), Rect(450, 0, 450 + 142, 450 + 70));
  // Moved down by the full 70 with its height kept; the colour buttons below it shift by the same
  // amount, so the gaps between them stay.
  EXPECT_EQ(Form->GroupBox1->BoundsRect(), Rect(8, 292 + 70, 129, 365 + 70));
  EXPECT_EQ(Form->QZorbiButtonPRO5->BoundsRect(), Rect(8, 384 + 70, 73, 441 + 70));
  EXPECT_EQ(Form->QZorbiButtonPRO6->BoundsRect(), Rect(64, 384 + 70, 129, 441 + 70));
  // From here on the controls are tied to the top of InterfacePanel and keep their designed
  // rectangles, although the panel itself has moved and grown.
  EXPECT_EQ(Form->Bevel1->BoundsRect(), Rect(8, 8, 129, 209));
  EXPECT_EQ(Form->QZorbiButtonPRO1->BoundsRect(), Rect(16, 24, 116, 49));
  EXPECT_EQ(Form->QZorbiButtonPRO4->BoundsRect(), Rect(16, 120, 116, 145));
  EXPECT_EQ(Form->Panel1->BoundsRect(), Rect(8, 216, 129, 241));
}

TEST_F(DialogLayout, WithoutAPictureTheAreaIsOrange) {
  Form->Repaint();
  const TBitmap& view = *Form->PaintBox1->Canvas()->Bitmap();
  // Without the fatal size checks an empty view would pass, as the loop below would then compare
  // nothing.
  ASSERT_EQ(view.Width(), 320);
  ASSERT_EQ(view.Height(), 378);
  // Covers all 320 x 378 = 120960 pixels; the fatal comparison stops at the first wrong one
  // instead of reporting each.
  for (int y = 0; y < view.Height(); ++y)
    for (int x = 0; x < view.Width(); ++x) ASSERT_EQ(view.Pixel(x, y), 33023) << x << "," << y;
  // Painting without a picture starts no calculation, so the need for one stays pending until a
  // picture is loaded.
  EXPECT_EQ(Form->CalcStarted(), 0u);
  EXPECT_TRUE(Form->NeedCalc());
}

}  // namespace
