/*
 * Implements a label and a group box that paint themselves, and a radio button and a scroll bar
 * that each wrap a native Qt widget. The wrappers' own fields hold the true state, and their
 * setters push it into FNative while keeping the native signals from echoing back. User input
 * arrives through those signals and ends in the same setters that code calls, which then raise
 * Click or Change. The label also resizes itself to its caption whenever its text or layout
 * changes.
 */
#include "vcl40/StdCtrls.h"

#include <QFontMetrics>
#include <QPainter>
#include <QProxyStyle>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>

#include "vcl40/PropertyWrite.h"
#include "vcl40/QtConvert.h"

namespace {

Qt::Alignment ToQtAlignment(TAlignment alignment) {
  switch (alignment) {
    case taRightJustify: return Qt::AlignRight;
    case taCenter: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
  }
}

// The indicator and its gap as the platform the forms were designed on measures them (13 and 4
// pixels), so a caption sized at design time fits beside it: the widget style's own are larger.
class TRadioStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_ExclusiveIndicatorWidth || metric == PM_ExclusiveIndicatorHeight) return 13;
    if (metric == PM_RadioButtonLabelSpacing) return 4;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

}  // namespace

// ---- TLabel

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 65, 17); }
TLabel::~TLabel() = default;

void TLabel::SetAlignment(TAlignment value) {
  if (!AcceptEnumValue(this, "Alignment", value)) return;
  if (value == FAlignment) return;
  // Bounds stay as they are, since alignment does not alter the text's size; it decides which edge
  // AdjustBounds holds still next time.
  FAlignment = value;
  Invalidate();
}

void TLabel::SetAutoSize(bool value) {
  if (value == FAutoSize) return;
  FAutoSize = value;
  // Has an effect only when turning the option on; turning it off leaves the last bounds in place.
  AdjustBounds();
}

void TLabel::SetTransparent(bool value) {
  if (value == FTransparent) return;
  FTransparent = value;
  Invalidate();
}

void TLabel::SetWordWrap(bool value) {
  if (value == FWordWrap) return;
  FWordWrap = value;
  AdjustBounds();
  // Needed besides AdjustBounds, which does nothing without AutoSize although the lines still
  // break differently.
  Invalidate();
}

void TLabel::Changed() {
  AdjustBounds();
  Invalidate();
}

void TLabel::Loaded() {
  TGraphicControl::Loaded();
  // AdjustBounds returns early while Loading() is true, so the label is measured here, when
  // caption, font and alignment have all been read.
  AdjustBounds();
}

// Fits the bounds to the caption. With word wrap the present width limits the lines, and the
// height of 1 << 20 is just room enough not to limit anything; the result may be narrower than
// before.
void TLabel::AdjustBounds() {
  if (!FAutoSize || Loading() || Destroying()) return;
  const QFontMetrics metrics(Font()->ToQFont());
  const QString text = ToQString(Caption());
  // Wide enough for the ink too: an italic's last letter may lean past its advance.
  QRect r = FWordWrap ? metrics.boundingRect(QRect(0, 0, Width(), 1 << 20), Qt::TextWordWrap, text)
                      : QRect(0, 0, std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right() + 1),
                              metrics.height());
  int left = Left();
  // Keeps the right edge in place: at Left 100 and Width 65, a text 40 wide moves Left to 125, and
  // the edge stays at 165. Other alignments keep the left edge.
  if (FAlignment == taRightJustify) left = Left() + Width() - r.width();
  // The lower limit on the height keeps an empty wrapped caption one line high.
  SetBounds(left, Top(), r.width(), std::max(r.height(), metrics.height()));
}

void TLabel::Paint() {
  TCanvas& canvas = *Canvas();
  if (!FTransparent) canvas.FillRect(ClientRect());
  canvas.PaintWith([this](QPainter& painter) {
    painter.setFont(Font()->ToQFont());
    painter.setPen(ToQColor(Font()->Color()));
    Qt::Alignment flags = ToQtAlignment(FAlignment) | Qt::AlignTop;
    // The wrap flag must match the one AdjustBounds measures with, or the lines would not fit the
    // bounds.
    painter.drawText(QRect(0, 0, Width(), Height()), int(flags) | (FWordWrap ? Qt::TextWordWrap : 0),
                     ToQString(Caption()));
  });
}

void TLabel::paintEvent(QPaintEvent* e) {
  if (!FTransparent) {
    TGraphicControl::paintEvent(e);
    return;
  }
  // Transparent: the parent shows through, only the text is drawn.
  QPainter painter(this);
  painter.setFont(Font()->ToQFont());
  painter.setPen(ToQColor(Font()->Color()));
  // Uses the same flags as Paint, so switching Transparent does not shift the text.
  painter.drawText(rect(), int(ToQtAlignment(FAlignment) | Qt::AlignTop) | (FWordWrap ? Qt::TextWordWrap : 0),
                   ToQString(Caption()));
}

// ---- TGroupBox

TGroupBox::TGroupBox(TComponent* AOwner) : TCustomControl(AOwner) { SetBounds(0, 0, 185, 105); }
TGroupBox::~TGroupBox() = default;

// Takes the caption's line and a 2-pixel margin off rect: with a text height of 13, 0,0,185,105
// becomes 2,15,183,103.
void TGroupBox::AdjustClientRect(TRect& rect) const {
  const int textHeight = QFontMetrics(Font()->ToQFont()).height();
  rect = {rect.Left + 2, rect.Top + textHeight + 2, rect.Right - 2, rect.Bottom - 2};
}

void TGroupBox::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.FillRect(ClientRect());
  const int textHeight = canvas.TextHeight("0");
  // The top line runs through the middle of the caption's height.
  const int top = textHeight / 2;
  const int w = ClientWidth(), h = ClientHeight();
  // An etched frame: shadow line, highlight line inside it.
  canvas.Pen().Color = clBtnShadow;
  canvas.MoveTo(0, top);
  canvas.LineTo(w - 1, top);
  canvas.LineTo(w - 1, h - 1);
  canvas.LineTo(0, h - 1);
  canvas.LineTo(0, top);
  canvas.Pen().Color = clBtnHighlight;
  canvas.MoveTo(1, top + 1);
  canvas.LineTo(w - 2, top + 1);
  canvas.MoveTo(1, top + 1);
  canvas.LineTo(1, h - 2);
  if (!Caption().empty()) {
    // The caption is drawn after the frame, with a solid brush in the control's colour, so that
    // its background covers the line behind it.
    canvas.Brush().Style = TBrushStyle::bsSolid;
    canvas.Brush().Color = Color();
    canvas.TextOut(8, 0, Caption());
  }
}

// ---- TRadioButton

TRadioButton::TRadioButton(TComponent* AOwner) : TWinControl(AOwner), FNative(new QRadioButton(this)) {
  // Owned by this control and freed after the native button (a later child).
  auto* style = new TRadioStyle;
  style->setParent(this);
  FNative->setStyle(style);
  // Qt groups buttons that share a parent, but each native button sits alone inside its own
  // control. SetChecked does the grouping instead, and UserToggled undoes the unchecking that a
  // second click causes.
  FNative->setAutoExclusive(false);
  FNative->setAutoFillBackground(true);
  // Buttons fill with the Button role by default; the control's colour is the Window role.
  FNative->setBackgroundRole(QPalette::Window);
  // Qt emits clicked for a click but not for setChecked, so SetChecked does not come back through
  // here.
  QObject::connect(FNative, &QRadioButton::clicked, this, [this](bool checked) { UserToggled(checked); });
  SetTabStop(false);
  SetBounds(0, 0, 113, 17);
  Changed();
}

TRadioButton::~TRadioButton() = default;

// Checks or unchecks the button and keeps at most one checked among the radio buttons of one
// parent. Unchecking a sibling returns before the loop and before Click, so there is no recursion
// back. If A is checked and B is set, B's field changes first, then A is cleared, and only B
// raises Click, by which time the group is consistent. Setting false may leave the group with none
// checked.
void TRadioButton::SetChecked(bool value) {
  if (value == FChecked) return;
  FChecked = value;
  {
    const QSignalBlocker blocker(FNative);
    FNative->setChecked(value);
  }
  if (!value) return;
  if (TWinControl* parent = Parent()) {
    for (int i = 0; i < parent->ControlCount(); ++i)
      if (auto* sibling = dynamic_cast<TRadioButton*>(parent->Controls(i)); sibling && sibling != this)
        sibling->SetChecked(false);
  }
  Click();
}

// The native button has already toggled itself when this runs, so FChecked, not the argument,
// tells what the state was. A repeated click restores the mark and raises no Click.
void TRadioButton::UserToggled(bool /*checked*/) {
  Guarded([this] {
    if (FChecked) {
      // A checked radio button stays checked when clicked again.
      const QSignalBlocker blocker(FNative);
      FNative->setChecked(true);
      return;
    }
    SetChecked(true);
  });
}

void TRadioButton::Changed() {
  // Starts from the present palette so that the roles not set here are kept.
  QPalette palette = FNative->palette();
  palette.setColor(QPalette::WindowText, ToQColor(Font()->Color()));
  palette.setColor(QPalette::ButtonText, ToQColor(Font()->Color()));
  palette.setColor(QPalette::Window, ToQColor(Color()));
  FNative->setPalette(palette);
  FNative->setFont(Font()->ToQFont());
  FNative->setText(ToQString(Caption()));
  FNative->setEnabled(Enabled());
  // With taLeftJustify the caption stands to the left of the indicator, which Qt does by mirroring
  // the layout.
  FNative->setLayoutDirection(FAlignment == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
  TWinControl::Changed();
}

void TRadioButton::LayoutInner() { FNative->setGeometry(0, 0, Width(), Height()); }

void TRadioButton::paintEvent(QPaintEvent* /*e*/) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(Color()));
}

// ---- TScrollBar

TScrollBar::TScrollBar(TComponent* AOwner) : TWinControl(AOwner), FNative(new QScrollBar(Qt::Horizontal, this)) {
  QObject::connect(FNative, &QScrollBar::valueChanged, this, [this](int value) {
    // Changes made by SyncNative are ignored; what remains is the user moving the bar.
    if (FSyncing) return;
    Guarded([this, value] { SetPosition(value); });
  });
  SetTabStop(true);
  SetBounds(0, 0, 121, 16);
  SyncNative();
}

TScrollBar::~TScrollBar() = default;

void TScrollBar::SetKind(TScrollBarKind value) {
  if (!AcceptEnumValue(this, "Kind", value)) return;
  if (value == FKind) return;
  FKind = value;
  FNative->setOrientation(value == sbVertical ? Qt::Vertical : Qt::Horizontal);
  // Turning the bar turns its bounds, except while a description sets both.
  if (!Loading()) SetBounds(Left(), Top(), Height(), Width());
}

// Position is the first unit of the visible page, so the page must still end at FMax: a range of
// 0..100 with PageSize 10 allows 0..91. The inner max keeps the upper bound from falling below
// FMin, which std::clamp requires.
int TScrollBar::Clamp(int position) const noexcept {
  const int top = std::max(FMin, FMax - (FPageSize > 0 ? FPageSize - 1 : 0));
  return std::clamp(position, FMin, top);
}

void TScrollBar::SetPosition(int value) { SetParams(value, FMin, FMax); }

// Pulls Max along rather than leave an empty range: Min 150 on 0..100 gives 150..150. A PageSize
// above 1 no longer fits there, and SetParams throws.
void TScrollBar::SetMin(int value) { SetParams(FPosition, value, std::max(value, FMax)); }

void TScrollBar::SetMax(int value) { SetParams(FPosition, std::min(value, FMin), value); }

// Position, Min, Max and PageSize changes all come through here. Both checks precede the first
// assignment, so a throw leaves the bar unchanged. A position out of range is clamped, not
// refused.
void TScrollBar::SetParams(int position, int min, int max) {
  if (max < min) throw EInvalidOperation("Scroll bar range " + IntToStr(min) + ".." + IntToStr(max) + " is empty");
  if (FPageSize > max - min + 1)
    throw EInvalidOperation("Scroll bar range " + IntToStr(min) + ".." + IntToStr(max) +
                            " is smaller than its PageSize " + IntToStr(FPageSize));
  FMin = min;
  FMax = max;
  // Clamp reads FMin and FMax, so they must already hold the new range.
  const int clamped = Clamp(position);
  const bool changed = clamped != FPosition;
  FPosition = clamped;
  SyncNative();
  // Raised last, when fields and native bar agree. A range change can cause it too: at position
  // 80, lowering Max from 100 to 50 moves the position to 50.
  if (changed) Change();
}

void TScrollBar::SetPageSize(int value) {
  if (value < 0 || value > FMax - FMin + 1)
    throw EInvalidOperation("Scroll bar PageSize " + IntToStr(value) + " is outside 0.." + IntToStr(FMax - FMin + 1));
  if (value == FPageSize) return;
  FPageSize = value;
  // Clamps again, since a larger page lowers the last position: at 100 in 0..100, PageSize 10
  // moves it to 91 and raises Change.
  SetParams(FPosition, FMin, FMax);
}

void TScrollBar::SetSmallChange(int value) {
  FSmallChange = value;
  SyncNative();
}

void TScrollBar::SetLargeChange(int value) {
  FLargeChange = value;
  SyncNative();
}

void TScrollBar::SyncNative() {
  // setRange and setValue can emit valueChanged. Without the flag, setRange could send the native
  // bar's old value to SetPosition and overwrite FPosition before it is passed on.
  FSyncing = true;
  // Qt's maximum is the last reachable position, so the page is taken off as in Clamp. The range
  // goes in before the value, which Qt would otherwise clamp to the old one.
  FNative->setRange(FMin, std::max(FMin, FMax - (FPageSize > 0 ? FPageSize - 1 : 0)));
  // LargeChange counts only while PageSize is 0.
  FNative->setPageStep(FPageSize > 0 ? FPageSize : FLargeChange);
  FNative->setSingleStep(FSmallChange);
  FNative->setValue(FPosition);
  FSyncing = false;
}

void TScrollBar::Change() {
  // Values set while a description is being read do not run the handler.
  if (Loading()) return;
  if (OnChange) OnChange(this);
}

void TScrollBar::LayoutInner() { FNative->setGeometry(0, 0, Width(), Height()); }

TEventBind TScrollBar::BindEvent(const std::string& name, QObject* target, const QMetaMethod& method) {
  if (name == "OnChange") return BindMethodTo(OnChange, target, method);
  return TWinControl::BindEvent(name, target, method);
}
