#include "vcl40/ExtCtrls.h"

#include <QPainter>

#include "vcl40/PropertyWrite.h"

namespace {

// The canvas brush is shared with other drawing code, so it is copied first and put back after the
// fill; callers keep whatever brush they had set.
void FillWith(TCanvas& canvas, const TRect& rect, TColor color) {
  const TBrush saved = canvas.Brush();
  canvas.Brush() = {color, TBrushStyle::bsSolid};
  canvas.FillRect(rect);
  canvas.Brush() = saved;
}

// Highlight on the top and left, shadow on the bottom and right (swapped for a lowered edge).
void Frame3D(TCanvas& canvas, TRect& rect, TColor topLeft, TColor bottomRight, int width) {
  // Each pass draws a ring one pixel thick and shrinks the caller's rect past it: {0, 0, 10, 10}
  // with width 2 ends as {2, 2, 8, 8}, ready for the next inner layer. The bottomRight fills come
  // last, so they own the top-right and bottom-left corner pixels. An empty rect ends the loop
  // early.
  for (int i = 0; i < width && !rect.IsEmpty(); ++i) {
    FillWith(canvas, {rect.Left, rect.Top, rect.Right, rect.Top + 1}, topLeft);
    FillWith(canvas, {rect.Left, rect.Top, rect.Left + 1, rect.Bottom}, topLeft);
    FillWith(canvas, {rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom}, bottomRight);
    FillWith(canvas, {rect.Right - 1, rect.Top, rect.Right, rect.Bottom}, bottomRight);
    rect = {rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1};
  }
}

}  // namespace

// ---- TPanel

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  SetParentColor(false);
  SetColor(clBtnFace);
  SetBounds(0, 0, 185, 41);
}

TPanel::~TPanel() = default;

void TPanel::SetBevelOuter(TPanelBevel value) {
  if (!AcceptEnumValue(this, "BevelOuter", value)) return;
  if (value == FBevelOuter) return;
  FBevelOuter = value;
  BordersChanged();
}

void TPanel::SetBevelInner(TPanelBevel value) {
  if (!AcceptEnumValue(this, "BevelInner", value)) return;
  if (value == FBevelInner) return;
  FBevelInner = value;
  BordersChanged();
}

void TPanel::SetBevelWidth(int value) {
  if (value < 1) throw EInvalidOperation("BevelWidth must be at least 1 (" + IntToStr(value) + ")");
  if (value == FBevelWidth) return;
  FBevelWidth = value;
  BordersChanged();
}

void TPanel::SetBorderWidth(int value) {
  if (value < 0) throw EInvalidOperation("BorderWidth must not be negative (" + IntToStr(value) + ")");
  if (value == FBorderWidth) return;
  FBorderWidth = value;
  BordersChanged();
}

void TPanel::SetBorderStyle(TFormBorderStyle value) {
  if (!AcceptEnumValue(this, "BorderStyle", value)) return;
  // Needed besides the enum check, since TFormBorderStyle has further valid members that a panel
  // does not support.
  if (value != bsNone && value != bsSingle) throw EInvalidOperation("A panel's BorderStyle is bsNone or bsSingle");
  if (value == FBorderStyle) return;
  FBorderStyle = value;
  BordersChanged();
}

void TPanel::SetAlignment(TAlignment value) {
  if (!AcceptEnumValue(this, "Alignment", value)) return;
  if (value == FAlignment) return;
  FAlignment = value;
  // Alignment moves just the caption, so a repaint is enough; the bevel and border setters go
  // through BordersChanged because they alter the space left for children.
  Invalidate();
}

void TPanel::BordersChanged() { ClientAreaChanged(); }

// The single border takes a pixel on both sides, so a panel 185 wide has a client width of 183
// with bsSingle and 185 with bsNone. The clamp keeps a tiny panel from reporting a negative size.
int TPanel::ClientWidth() const noexcept { return std::max(0, Width() - 2 * Border()); }
int TPanel::ClientHeight() const noexcept { return std::max(0, Height() - 2 * Border()); }
TPoint TPanel::ClientOrigin() const noexcept { return {Border(), Border()}; }

// Mirrors the layers Paint draws. bvSpace counts like a visible bevel: with both bevels on,
// BevelWidth 2 and BorderWidth 3, the inset is 3 + 2 + 2 = 7 on each side.
void TPanel::AdjustClientRect(TRect& rect) const {
  int inset = FBorderWidth;
  if (FBevelOuter != bvNone) inset += FBevelWidth;
  if (FBevelInner != bvNone) inset += FBevelWidth;
  rect = {rect.Left + inset, rect.Top + inset, rect.Right - inset, rect.Bottom - inset};
}

void TPanel::Paint() {
  TCanvas& canvas = *Canvas();
  TRect rect = ClientRect();
  FillWith(canvas, rect, Color());
  // Consumes one bevel layer from rect, which is captured by reference, so the calls below must
  // run from the outside in. bvSpace uses up the width without drawing, leaving the background
  // visible.
  auto bevel = [&](TPanelBevel kind) {
    if (kind == bvNone) return;
    if (kind == bvSpace) {
      rect = {rect.Left + FBevelWidth, rect.Top + FBevelWidth, rect.Right - FBevelWidth, rect.Bottom - FBevelWidth};
      return;
    }
    const bool raised = kind == bvRaised;
    Frame3D(canvas, rect, raised ? clBtnHighlight : clBtnShadow, raised ? clBtnShadow : clBtnHighlight, FBevelWidth);
  };
  bevel(FBevelOuter);
  rect = {rect.Left + FBorderWidth, rect.Top + FBorderWidth, rect.Right - FBorderWidth, rect.Bottom - FBorderWidth};
  bevel(FBevelInner);
  if (!Caption().empty()) {
    // The style stays bsClear after painting. That does not affect the fills, as FillWith sets its
    // own solid brush each time.
    canvas.Brush().Style = TBrushStyle::bsClear;
    const int w = canvas.TextWidth(Caption()), h = canvas.TextHeight(Caption());
    // Centring uses the whole client width, while left and right justify against the rect left
    // inside the bevels. With a client width of 185, a 45 pixel caption and default bevels, x is
    // 70, 3 or 137.
    int x = (ClientWidth() - w) / 2;
    if (FAlignment == taLeftJustify) x = rect.Left + 2;
    if (FAlignment == taRightJustify) x = rect.Right - w - 2;
    canvas.TextOut(x, (ClientHeight() - h) / 2, Caption());
  }
}

void TPanel::paintEvent(QPaintEvent* e) {
  // The base class paints first, so the border lands on top of its output, in widget rather than
  // client coordinates.
  TCustomControl::paintEvent(e);
  if (Border() == 0) return;
  QPainter painter(this);
  painter.setPen(QColor(0, 0, 0));
  // A one-pixel pen outlines one pixel beyond the given width and height, so both are cut by 1 to
  // keep the right and bottom edges inside the widget.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- TPaintBox

TPaintBox::TPaintBox(TComponent* AOwner) : TGraphicControl(AOwner) {
  SetBounds(0, 0, 105, 105);
  // Its canvas covers it whole: what lies beneath need not be painted before it is shown.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}
TPaintBox::~TPaintBox() = default;

void TPaintBox::Paint() {
  if (OnPaint) OnPaint(this);
}

// Names other than OnPaint fall through to the base class, which keeps inherited events bindable.
TEventBind TPaintBox::BindEvent(const std::string& name, QObject* target, const QMetaMethod& method) {
  if (name == "OnPaint") return BindMethodTo(OnPaint, target, method);
  return TGraphicControl::BindEvent(name, target, method);
}

// ---- TBevel

TBevel::TBevel(TComponent* AOwner) : TGraphicControl(AOwner) {
  // Qt passes mouse events to the widget beneath, so a bevel laid over other controls does not
  // block clicks.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  SetBounds(0, 0, 50, 50);
}

TBevel::~TBevel() = default;

void TBevel::SetShape(TBevelShape value) {
  if (!AcceptEnumValue(this, "Shape", value)) return;
  if (value == FShape) return;
  FShape = value;
  Invalidate();
}

void TBevel::SetStyle(TBevelStyle value) {
  if (!AcceptEnumValue(this, "Style", value)) return;
  if (value == FStyle) return;
  FStyle = value;
  Invalidate();
}

void TBevel::Paint() {
  TCanvas& canvas = *Canvas();
  const TRect all = ClientRect();
  FillWith(canvas, all, Color());
  const TColor first = FStyle == bsLowered ? clBtnShadow : clBtnHighlight;
  const TColor second = FStyle == bsLowered ? clBtnHighlight : clBtnShadow;
  // Right and Bottom serve as width and height, which relies on the client rect starting at 0, 0.
  const int w = all.Right, h = all.Bottom;
  switch (FShape) {
    case bsBox: {
      TRect r = all;
      Frame3D(canvas, r, first, second, 1);
      break;
    }
    case bsFrame: {
      TRect outer = {0, 0, w - 1, h - 1};
      TRect inner = {1, 1, w, h};
      // Two one-colour rings offset by a pixel make an etched frame. The outer one is drawn second
      // so that it wins where they cross, such as at (w - 2, 1).
      Frame3D(canvas, inner, second, second, 1);
      Frame3D(canvas, outer, first, first, 1);
      break;
    }
    case bsTopLine:
      // The line shapes are two adjacent one-pixel strips, first then second colour, which reads
      // as a groove when lowered and a ridge when raised.
      FillWith(canvas, {0, 0, w, 1}, first);
      FillWith(canvas, {0, 1, w, 2}, second);
      break;
    case bsBottomLine:
      FillWith(canvas, {0, h - 2, w, h - 1}, first);
      FillWith(canvas, {0, h - 1, w, h}, second);
      break;
    case bsLeftLine:
      FillWith(canvas, {0, 0, 1, h}, first);
      FillWith(canvas, {1, 0, 2, h}, second);
      break;
    case bsRightLine:
      FillWith(canvas, {w - 2, 0, w - 1, h}, first);
      FillWith(canvas, {w - 1, 0, w, h}, second);
      break;
    // Just the background fill above is shown.
    case bsSpacer: break;
  }
}
