/*
 * Keeps each control's bounds in its own fields and derives the Qt widget's geometry, layout,
 * mouse events and painting from them. Explicit changes pass through SetBounds, which records a
 * new anchor origin and has the parent realign an aligned control; the layout passes through
 * SetBoundsFromLayout, which does neither, so a pass does not trigger itself. Containers run that
 * layout synchronously in Realign, which also copes with handlers that change the layout while it
 * runs. Qt's mouse and paint handlers call the overridable methods through Guarded, so exceptions
 * stop there. Drawing controls share TControlCanvas, which paints into a bitmap and copies it to
 * the widget.
 */
#include "vcl40/Controls.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "rtl/ScopeGuard.h"
#include "vcl40/Application.h"
#include "vcl40/PropertyWrite.h"
#include "vcl40/QtConvert.h"

namespace {

Qt::CursorShape ToQtCursor(TCursor cursor) {
  switch (cursor) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass:
    case crSQLWait: return Qt::WaitCursor;
    case crDrag:
    case crMultiDrag: return Qt::DragCopyCursor;
    case crNoDrop:
    case crNo: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crAppStart: return Qt::BusyCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

// Any other button, such as a side button, is reported as mbLeft. Click tracking tests Qt's own
// button value instead, so such a button produces no Click.
TMouseButton ToMouseButton(Qt::MouseButton button) {
  switch (button) {
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    default: return mbLeft;
  }
}

}  // namespace

// ---- TSizeConstraints

TSizeConstraints::TSizeConstraints(TControl& control) : FControl(control) {}

// Throws before anything is stored, so a refused value leaves the limits and the control's size as
// they were.
void TSizeConstraints::Set(int& field, int value) {
  if (value < 0) throw EInvalidOperation("Size constraints must not be negative (" + IntToStr(value) + ")");
  if (field == value) return;
  field = value;
  FControl.ConstraintsChanged();
}

void TSizeConstraints::SetMaxHeight(int value) { Set(FMaxHeight, value); }
void TSizeConstraints::SetMaxWidth(int value) { Set(FMaxWidth, value); }
void TSizeConstraints::SetMinHeight(int value) { Set(FMinHeight, value); }
void TSizeConstraints::SetMinWidth(int value) { Set(FMinWidth, value); }

// The minimum is applied last and so wins over a smaller maximum: with MaxWidth 100 and MinWidth
// 150, a width of 120 becomes 100 and then 150.
int TSizeConstraints::ClampWidth(int width) const noexcept {
  if (FMaxWidth > 0) width = std::min(width, FMaxWidth);
  if (FMinWidth > 0) width = std::max(width, FMinWidth);
  return width;
}

int TSizeConstraints::ClampHeight(int height) const noexcept {
  if (FMaxHeight > 0) height = std::min(height, FMaxHeight);
  if (FMinHeight > 0) height = std::max(height, FMinHeight);
  return height;
}

// ---- TControl

TControl::TControl(TComponent* AOwner)
    : QWidget(nullptr), TComponent(AOwner), FConstraints(*this), FFont(std::make_unique<TFont>()) {
  FParentColor = true;
  // Direct changes to the font arrive here, and so does the copy made by ParentFontChanged;
  // FCopyingFont tells the two apart.
  FFont->OnChange = [this] { FontChangedByUser(); };
  // Without tracking, Qt sends move events only while a button is held, and OnMouseMove would miss
  // plain hovering.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

TControl::~TControl() {
  SetState(TComponentStateFlag::csDestroying, true);
  FFont->OnChange = nullptr;
  // The parent drops its pointer to this control and closes the gap if the control was aligned. A
  // container being destroyed has already cleared FParent in its remaining children, so they skip
  // this.
  if (FParent) FParent->RemoveControl(this);
  FParent = nullptr;
}

void TControl::SetLeft(int value) { SetBounds(value, FTop, FWidth, FHeight); }
void TControl::SetTop(int value) { SetBounds(FLeft, value, FWidth, FHeight); }
void TControl::SetWidth(int value) { SetBounds(FLeft, FTop, value, FHeight); }
void TControl::SetHeight(int value) { SetBounds(FLeft, FTop, FWidth, value); }

namespace {

// Bounds are kept within what a widget can have, so sums of coordinates and sizes (a right edge, an
// anchored width plus the parent's growth) never overflow an int.
int ClampCoordinate(std::int64_t v) noexcept {
  return int(std::clamp<std::int64_t>(v, -TControl::MaxExtent, TControl::MaxExtent));
}
int ClampSize(std::int64_t v) noexcept { return int(std::clamp<std::int64_t>(v, 0, TControl::MaxExtent)); }

}  // namespace

// Adds the part of the width that is not client area: with Width 104 and ClientWidth 100, asking
// for 200 gives 204. The sum is made in 64 bits because value may be near the limit of an int.
void TControl::SetClientWidth(int value) { SetWidth(ClampSize(std::int64_t(Width()) - ClientWidth() + value)); }
void TControl::SetClientHeight(int value) { SetHeight(ClampSize(std::int64_t(Height()) - ClientHeight() + value)); }

void TControl::SetBounds(int left, int top, int width, int height) {
  left = ClampCoordinate(left);
  top = ClampCoordinate(top);
  width = FConstraints.ClampWidth(ClampSize(width));
  height = FConstraints.ClampHeight(ClampSize(height));
  const bool sized = width != FWidth || height != FHeight;
  const bool moved = left != FLeft || top != FTop;
  // The fields are stored before any call below, because ApplyGeometry, the anchor origin and the
  // handlers read them.
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  if (moved || sized) ApplyGeometry();
  // Done even when nothing changed: setting the same bounds again ties the anchors to the parent's
  // present client size. It comes before SizeChanged so that OnResize already sees the new origin
  // in force.
  NoteAnchorOrigin();
  if (sized) SizeChanged();
  if ((moved || sized) && FParent && FAlign != alNone) FParent->Realign();
}

// Leaves the anchor origin alone, so anchors keep being worked out from the last explicit bounds.
// The early return on unchanged bounds fires no Resize, which lets repeated layout passes settle.
// Constraints may alter the size asked for, so callers must read the resulting size back.
void TControl::SetBoundsFromLayout(int left, int top, int width, int height) {
  left = ClampCoordinate(left);
  top = ClampCoordinate(top);
  width = FConstraints.ClampWidth(ClampSize(width));
  height = FConstraints.ClampHeight(ClampSize(height));
  const bool sized = width != FWidth || height != FHeight;
  if (!sized && left == FLeft && top == FTop) return;
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  ApplyGeometry();
  if (sized) SizeChanged();
}

// Converts bounds to Qt's coordinates, which start at the parent widget's corner and not at its
// client area: Left 10 in a parent whose client origin is 2 puts the widget at x = 12.
void TControl::ApplyGeometry() {
  const TPoint origin = FParent ? FParent->ClientOrigin() : TPoint{};
  QWidget::setGeometry(FLeft + origin.X, FTop + origin.Y, FWidth, FHeight);
  LayoutInner();
}

void TControl::SizeChanged() {
  LayoutInner();
  Resize();
}

// Without a parent the sizes are noted as 0; SetParent calls this again once there is a parent to
// measure against.
void TControl::NoteAnchorOrigin() {
  FAnchorBounds = BoundsRect();
  FAnchorParentWidth = FParent ? FParent->ClientWidth() : 0;
  FAnchorParentHeight = FParent ? FParent->ClientHeight() : 0;
}

// A size outside the new limits is corrected through SetBounds, so the corrected size also becomes
// the anchor origin: width 80 becomes 100 when MinWidth is set to 100. Loosening a limit does not
// bring an earlier size back.
void TControl::ConstraintsChanged() {
  const int width = FConstraints.ClampWidth(FWidth), height = FConstraints.ClampHeight(FHeight);
  if (width != FWidth || height != FHeight)
    SetBounds(FLeft, FTop, width, height);
  else
    ApplyGeometry();
}

void TControl::SetAlign(TAlign value) {
  if (!AcceptEnumValue(this, "Align", value)) return;
  if (value == FAlign) return;
  FAlign = value;
  // On a change to alNone this pass places the control from its last explicit bounds and its
  // anchors, not from the bounds the alignment gave it.
  if (FParent) FParent->Realign();
}

void TControl::SetAnchors(TAnchors value) {
  if (value == FAnchors) return;
  FAnchors = value;
  // The new anchors count from the present bounds. With the old origin, growth of the parent that
  // has already been applied would be applied again under the new rules.
  NoteAnchorOrigin();
}

void TControl::SetVisible(bool value) {
  if (value == FVisible) return;
  FVisible = value;
  // Showing a QWidget without a parent would open it as a window of its own, so only the flag is
  // kept; SetParent applies it later.
  if (FParent) {
    QWidget::setVisible(value);
    if (FAlign != alNone) FParent->Realign();
  }
}

void TControl::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  QWidget::setEnabled(value);
  Changed();
}

// Climbs until it meets a control with a colour of its own or without a parent. Nothing is cached,
// so a change higher up needs only a repaint below.
TColor TControl::Color() const noexcept {
  if (FParentColor && FParent) return FParent->Color();
  return FColor;
}

void TControl::SetColor(TColor value) {
  // Setting the colour already stored still has an effect while ParentColor is on: it cuts the
  // link to the parent.
  if (value == FColor && !FParentColor) return;
  FColor = value;
  FParentColor = false;
  Changed();
}

void TControl::SetParentColor(bool value) {
  if (value == FParentColor) return;
  // Keep the colour shown when the link to the parent is cut.
  if (!value && FParent) FColor = FParent->Color();
  FParentColor = value;
  Changed();
}

void TControl::SetParentFont(bool value) {
  if (value == FParentFont) return;
  FParentFont = value;
  // Turning the link on copies the parent's font at once; turning it off keeps the font last
  // copied.
  if (value) ParentFontChanged();
}

void TControl::ParentColorChanged() {
  if (FParentColor) Changed();
}

void TControl::ParentFontChanged() {
  if (!FParentFont || !FParent) return;
  // While this is set, FontChangedByUser leaves FParentFont alone. Otherwise the copy itself would
  // count as a direct change and end the link. It must be reset on an exception too, or later
  // direct changes would no longer clear ParentFont.
  FCopyingFont = true;
  try {
    FFont->Assign(*FParent->Font());
  } catch (...) {
    FCopyingFont = false;
    throw;
  }
  FCopyingFont = false;
}

void TControl::FontChangedByUser() {
  if (!FCopyingFont) FParentFont = false;
  FontChanged();
}

// Passes the change down the tree: each child that still has ParentFont copies the font, which
// brings it here in turn. A child with its own font ends the chain.
void TControl::FontChanged() {
  Changed();
  if (auto* container = dynamic_cast<TWinControl*>(this))
    for (TControl* child : container->FControls) child->ParentFontChanged();
}

void TControl::Changed() { update(); }

void TControl::SetCaption(const std::string& value) {
  if (value == FCaption) return;
  FCaption = value;
  Changed();
}

void TControl::SetCursor(TCursor value) {
  FCursor = value;
  // crDefault removes the widget's own cursor, so Qt shows the parent's; setting an arrow would
  // override the parent instead.
  if (value == crDefault)
    unsetCursor();
  else
    QWidget::setCursor(ToQtCursor(value));
}

void TControl::SetTabOrder(int value) { FTabOrder = value; }

void TControl::SetTabStop(bool value) {
  FTabStop = value;
  // Without TabStop the control is skipped by the Tab key but still takes the focus on a click.
  setFocusPolicy(value ? Qt::StrongFocus : Qt::ClickFocus);
}

void TControl::SetHint(const std::string& value) {
  FHint = value;
  UpdateToolTip();
}

void TControl::SetShowHint(bool value) {
  FShowHint = value;
  UpdateToolTip();
}

// Hint and ShowHint may come in either order (a form gives Hint first): both show the hint alike.
void TControl::UpdateToolTip() { setToolTip(FShowHint ? ToQString(FHint) : QString()); }

// Climbs from the new parent first, so a cycle is refused before anything changes. FParent must be
// set before ApplyGeometry, which needs the parent's client origin. Qt hides a widget when it is
// given another parent, hence the setVisible call afterwards. The parent's Realign comes last,
// when bounds, visibility and anchor origin are settled.
void TControl::SetParent(TWinControl* parent) {
  if (parent == FParent) return;
  for (TControl* p = parent; p; p = p->FParent)
    if (p == this) throw EInvalidOperation("A control cannot be placed inside itself");
  if (FParent) FParent->RemoveControl(this);
  FParent = parent;
  QWidget::setParent(parent);
  // A control taken out of its parent stays hidden but keeps its bounds and Visible flag for the
  // next parent.
  if (!parent) return;
  parent->InsertControl(this);
  ApplyGeometry();
  QWidget::setVisible(FVisible);
  NoteAnchorOrigin();
  ParentFontChanged();
  ParentColorChanged();
  parent->Realign();
}

void TControl::Invalidate() { update(); }

void TControl::Repaint() {
  if (Showing()) QWidget::repaint();
}

void TControl::BringToFront() { raise(); }
void TControl::SendToBack() { lower(); }

TPoint TControl::ClientToScreen(TPoint point) const {
  const TPoint origin = ClientOrigin();
  const QPoint p = mapToGlobal(QPoint(point.X + origin.X, point.Y + origin.Y));
  return {p.x(), p.y()};
}

TPoint TControl::ScreenToClient(TPoint point) const {
  const TPoint origin = ClientOrigin();
  const QPoint p = mapFromGlobal(QPoint(point.X, point.Y));
  return {p.x() - origin.X, p.y() - origin.Y};
}

void TControl::SetWindowRgn(const TRegion* region) {
  if (!region) {
    clearMask();
    return;
  }
  QRegion mask = RegionToQRegion(*region);
  // An empty mask would mean "no mask" to Qt; an empty region hides everything instead.
  if (mask.isEmpty()) mask = QRegion(-1, -1, 1, 1);
  setMask(mask);
}

void TControl::Click() {
  if (Loading()) return;
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (Loading()) return;
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TControl::MouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

void TControl::Resize() {
  if (Loading()) return;
  if (OnResize) OnResize(this);
}

// Names are compared exactly. On WrongSignature the handler bound before stays in place, since
// BindMethodTo assigns only after the parameters match.
TEventBind TControl::BindEvent(const std::string& name, QObject* target, const QMetaMethod& method) {
  if (name == "OnClick") return BindMethodTo(OnClick, target, method);
  if (name == "OnDblClick") return BindMethodTo(OnDblClick, target, method);
  if (name == "OnResize") return BindMethodTo(OnResize, target, method);
  if (name == "OnMouseDown") return BindMethodTo(OnMouseDown, target, method);
  if (name == "OnMouseMove") return BindMethodTo(OnMouseMove, target, method);
  if (name == "OnMouseUp") return BindMethodTo(OnMouseUp, target, method);
  if (name == "OnMouseEnter") return BindMethodTo(OnMouseEnter, target, method);
  if (name == "OnMouseLeave") return BindMethodTo(OnMouseLeave, target, method);
  return TEventBind::NoSuchEvent;
}

void TControl::SetMessageHandler(unsigned msg, std::function<void(TMessage&)> handler) {
  if (handler)
    FMessageHandlers[msg] = std::move(handler);
  else
    FMessageHandlers.erase(msg);
}

// A bound handler replaces WndProc for its message; a handler that also wants the default
// treatment has to call WndProc itself.
void TControl::Dispatch(TMessage& message) {
  auto it = FMessageHandlers.find(message.Msg);
  if (it != FMessageHandlers.end()) {
    // A copy: the handler may rebind its own message while it runs.
    auto handler = it->second;
    handler(message);
    return;
  }
  WndProc(message);
}

void TControl::WndProc(TMessage& message) { DefaultHandler(message); }

// Result starts at 0, which is what the caller gets when nothing that handles the message sets it.
LRESULT TControl::Perform(unsigned msg, WPARAM wParam, LPARAM lParam) {
  TMessage message{msg, wParam, lParam, 0};
  Dispatch(message);
  return message.Result;
}

// Being noexcept, it ends the program if HandleException itself throws. Exceptions not derived
// from std::exception bypass the application's handler and are only written to stderr.
void TControl::Guarded(const std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (const std::exception& e) {
    if (Application)
      Application->HandleException(e);
    else
      std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "unknown exception in an event handler\n");
  }
}

TShiftState TControl::ShiftFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) const {
  TShiftState shift;
  if (modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (modifiers & Qt::AltModifier) shift |= ssAlt;
  if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
  if (buttons & Qt::LeftButton) shift |= ssLeft;
  if (buttons & Qt::RightButton) shift |= ssRight;
  if (buttons & Qt::MiddleButton) shift |= ssMiddle;
  return shift;
}

bool TControl::event(QEvent* e) { return QWidget::event(e); }

void TControl::mousePressEvent(QMouseEvent* e) {
  const TPoint origin = ClientOrigin();
  const QPoint p = e->position().toPoint();
  const TShiftState shift = ShiftFromQt(e->modifiers(), e->buttons());
  if (e->button() == Qt::LeftButton) FPressed = true;
  // Handlers get client coordinates, so the border is subtracted and a press on the border itself
  // can give negative values.
  Guarded([&] { MouseDown(ToMouseButton(e->button()), shift, p.x() - origin.X, p.y() - origin.Y); });
  e->accept();
}

void TControl::mouseMoveEvent(QMouseEvent* e) {
  const TPoint origin = ClientOrigin();
  const QPoint p = e->position().toPoint();
  const TShiftState shift = ShiftFromQt(e->modifiers(), e->buttons());
  Guarded([&] { MouseMove(shift, p.x() - origin.X, p.y() - origin.Y); });
  e->accept();
}

void TControl::mouseReleaseEvent(QMouseEvent* e) {
  const TPoint origin = ClientOrigin();
  const QPoint p = e->position().toPoint();
  // The released button is no longer in buttons(); the state reported is the one after release.
  const TShiftState shift = ShiftFromQt(e->modifiers(), e->buttons());
  // Settled before MouseUp runs, since its handler may move or resize the control. A click needs a
  // left press and release on this control; dragging outside before the release cancels it.
  const bool click = FPressed && e->button() == Qt::LeftButton && rect().contains(p);
  if (e->button() == Qt::LeftButton) FPressed = false;
  // Both calls share one guard, so an exception from MouseUp also skips Click.
  Guarded([&] {
    MouseUp(ToMouseButton(e->button()), shift, p.x() - origin.X, p.y() - origin.Y);
    if (click) Click();
  });
  e->accept();
}

void TControl::mouseDoubleClickEvent(QMouseEvent* e) {
  const TPoint origin = ClientOrigin();
  const QPoint p = e->position().toPoint();
  const TShiftState shift = ShiftFromQt(e->modifiers(), e->buttons()) | ssDouble;
  // Qt sends a double click in place of the second press. Marking it as a press makes the second
  // release count too, so a left double click gives MouseDown, MouseUp, Click, DblClick,
  // MouseDown, MouseUp, Click.
  if (e->button() == Qt::LeftButton) FPressed = true;
  Guarded([&] {
    DblClick();
    MouseDown(ToMouseButton(e->button()), shift, p.x() - origin.X, p.y() - origin.Y);
  });
  e->accept();
}

void TControl::enterEvent(QEnterEvent* e) {
  FMouseInside = true;
  Guarded([this] { MouseEnter(); });
  QWidget::enterEvent(e);
}

void TControl::leaveEvent(QEvent* e) {
  FMouseInside = false;
  Guarded([this] { MouseLeave(); });
  QWidget::leaveEvent(e);
}

// ---- TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
  SetState(TComponentStateFlag::csDestroying, true);
  // Owned components go while this container is whole; children owned elsewhere are only detached
  // (Qt deletes them with this widget).
  DestroyComponents();
  // Qt deletes the remaining children from the QWidget base destructor, when the TWinControl part
  // is already gone. With FParent cleared, their destructors do not call back into it.
  for (TControl* child : FControls) child->FParent = nullptr;
  FControls.clear();
}

void TWinControl::InsertControl(TControl* control) { FControls.push_back(control); }

// The control leaves the list before the realign, so the others take up its space. Destructors
// call this, so it must not throw, and a failing realign is dropped. A control not in the list is
// ignored.
void TWinControl::RemoveControl(TControl* control) noexcept {
  auto it = std::find(FControls.begin(), FControls.end(), control);
  if (it == FControls.end()) return;
  FControls.erase(it);
  if (!Destroying() && control->FAlign != alNone) {
    try {
      Realign();
    } catch (...) {
    }
  }
}

bool TWinControl::AlignSuspended() const noexcept { return FAlignDisabled > 0 || Loading() || Destroying(); }

void TWinControl::EnableAlign() {
  // Calls nest: after two DisableAlign calls only the second EnableAlign lays out. A surplus
  // EnableAlign does nothing.
  if (FAlignDisabled > 0 && --FAlignDisabled == 0) Realign();
}

// A nested call only asks for another round, so passes never overlap. The counter allows at most 8
// passes in all, which ends the loop when handlers keep changing the layout.
void TWinControl::Realign() {
  if (AlignSuspended()) return;
  if (FRealigning) {
    // A child's resize handler changed the layout while it was being made: go round once more.
    FRealignAgain = true;
    return;
  }
  FRealigning = true;
  try {
    int rounds = 0;
    do {
      FRealignAgain = false;
      TRect rect = ClientRect();
      AdjustClientRect(rect);
      AlignControls(rect);
    } while (FRealignAgain && ++rounds < 8);
  } catch (...) {
    // If the flag stayed set after an exception, each later Realign would return early and the
    // container would never lay out again.
    FRealigning = false;
    throw;
  }
  FRealigning = false;
}

void TWinControl::AdjustClientRect(TRect& /*rect*/) const {}

// Each aligned child takes a strip off rect and the next gets what is left. In a 200 by 100 area,
// an alTop child of height 20 and an alLeft child of width 50 leave the alClient child 150 by 80
// at (50, 20).
void TWinControl::AlignControls(TRect& rect) {
  static constexpr TAlign kOrder[] = {alTop, alBottom, alLeft, alRight, alClient};
  // The list may change under a handler (a child shown or freed): work on a copy.
  const std::vector<TControl*> children = FControls;
  auto alive = [this](TControl* c) { return std::find(FControls.begin(), FControls.end(), c) != FControls.end(); };
  for (TAlign align : kOrder) {
    for (TControl* c : children) {
      // alive must come first: it only compares pointers, while the other tests read the child,
      // which a handler may have freed.
      if (!alive(c) || !c->FVisible || c->FAlign != align) continue;
      const int w = std::max(0, rect.Width()), h = std::max(0, rect.Height());
      switch (align) {
        case alTop:
          c->SetBoundsFromLayout(rect.Left, rect.Top, w, c->FHeight);
          // Uses the height the child really has now, which its constraints may have made
          // different from the one asked for.
          rect.Top += c->FHeight;
          break;
        case alBottom: {
          // The top edge depends on the final height, so constraints are applied beforehand. With
          // Bottom 100, a height of 20 and a minimum of 30, the child goes to 70; reckoning with
          // 20 would start it at 80 and push it past the edge to 110.
          const int ch = c->FConstraints.ClampHeight(c->FHeight);
          c->SetBoundsFromLayout(rect.Left, rect.Bottom - ch, w, ch);
          rect.Bottom -= c->FHeight;
          break;
        }
        case alLeft:
          c->SetBoundsFromLayout(rect.Left, rect.Top, c->FWidth, h);
          rect.Left += c->FWidth;
          break;
        case alRight: {
          const int cw = c->FConstraints.ClampWidth(c->FWidth);
          c->SetBoundsFromLayout(rect.Right - cw, rect.Top, cw, h);
          rect.Right -= c->FWidth;
          break;
        }
        // rect is not reduced here, so several alClient children all get the same rectangle.
        default: c->SetBoundsFromLayout(rect.Left, rect.Top, w, h); break;
      }
    }
  }
  const int pw = ClientWidth(), ph = ClientHeight();
  for (TControl* c : children) {
    // Visibility is not tested, so a hidden child keeps following its anchors and is in place when
    // shown. These children relate to the whole client area, not to what alignment left over.
    if (!alive(c) || c->FAlign != alNone) continue;
    const TRect o = c->FAnchorBounds;
    // Growth is measured from the noted origin, not from the previous pass, so halving leaves no
    // accumulated rounding error and a child squeezed to 0 recovers. If the parent grew from 300
    // to 340, dw is 40: akRight alone moves the child by 40, both anchors widen it by 40, neither
    // moves it by 20.
    const int dw = pw - c->FAnchorParentWidth, dh = ph - c->FAnchorParentHeight;
    int left = o.Left, width = o.Width(), top = o.Top, height = o.Height();
    if (c->FAnchors.testFlag(akRight)) {
      if (c->FAnchors.testFlag(akLeft))
        width += dw;
      else
        left += dw;
    } else if (!c->FAnchors.testFlag(akLeft)) {
      left += dw / 2;
    }
    if (c->FAnchors.testFlag(akBottom)) {
      if (c->FAnchors.testFlag(akTop))
        height += dh;
      else
        top += dh;
    } else if (!c->FAnchors.testFlag(akTop)) {
      top += dh / 2;
    }
    c->SetBoundsFromLayout(left, top, width, height);
  }
}

// Resize comes last, so an OnResize handler finds the children already laid out.
void TWinControl::SizeChanged() {
  LayoutInner();
  Realign();
  Resize();
}

void TWinControl::Changed() {
  TControl::Changed();
  // Children with ParentColor repaint and pass the call on to theirs. The loop runs over a copy,
  // so changes to FControls do not disturb it.
  for (TControl* child : std::vector<TControl*>(FControls)) child->ParentColorChanged();
}

void TWinControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  setFocus(Qt::OtherFocusReason);
}

bool TWinControl::Focused() const { return hasFocus(); }

bool TWinControl::CanFocus() const { return Showing() && Enabled(); }

void TWinControl::Loaded() {
  TControl::Loaded();
  Realign();
}

// ---- canvases

TControlCanvas::TControlCanvas(TControl& control, std::function<void()> paint, bool erase)
    : FControl(control), FPaint(std::move(paint)), FErase(erase) {
  FCanvas.OnChange = [this] {
    // Drawing outside a paint pass has to ask for a paint event to become visible. Within a pass
    // the request is left out, or each paint would cause the next one.
    if (!FPainting) FControl.update();
  };
}

void TControlCanvas::Fit() {
  const int width = std::max(0, FControl.ClientWidth());
  const int height = std::max(0, FControl.ClientHeight());
  if (FBitmap.Width() == width && FBitmap.Height() == height) return;
  FBitmap.SetSize(width, height, ColorToRGB(FControl.Color()));
  FStale = true;
}

void TControlCanvas::PaintNow() {
  // A Repaint called from within a paint handler ends here instead of recursing.
  if (FPainting) return;
  const TValueRollback painting(FPainting, true);
  Fit();
  FCanvas.Font().Assign(*FControl.Font());
  FCanvas.Brush() = TBrush{FControl.Color(), TBrushStyle::bsSolid};
  FCanvas.Pen() = TPen{};
  FCanvas.SetCopyMode(cmSrcCopy);
  if (FErase) FCanvas.FillRect(FControl.ClientRect());
  // Cleared before the handler runs, so an Invalidate made during painting survives and the next
  // paint event draws again. A handler that throws is likewise not rerun until something marks the
  // picture stale.
  FStale = false;
  FPaint();
}

void TControlCanvas::Invalidate() {
  FStale = true;
  FControl.update();
}

// The handlers have run on return, but the finished picture reaches the screen with the next paint
// event.
void TControlCanvas::Repaint() {
  if (!FControl.Showing()) return;
  PaintNow();
  FControl.update();
}

void TControlCanvas::SizeChanged() noexcept {
  try {
    Fit();
  } catch (...) {
    // Dropping the bitmap leaves a size that no longer matches the control, so the next Fit tries
    // the allocation again.
    FBitmap = TBitmap();
  }
  FStale = true;
  FControl.update();
}

void TControlCanvas::PaintEvent(TPoint origin) {
  // Fit goes first because a new size marks the picture stale. The painter on the widget is opened
  // only after the handlers have finished drawing into the bitmap.
  Fit();
  if (FStale) PaintNow();
  if (FBitmap.Empty()) return;
  QPainter painter(&FControl);
  painter.drawImage(QPoint(origin.X, origin.Y), BitmapToQImage(FBitmap));
}

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner), FCanvas(*this, [this] { Paint(); }) {}
TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::Invalidate() { FCanvas.Invalidate(); }
void TGraphicControl::Repaint() { FCanvas.Repaint(); }
void TGraphicControl::PaintNow() { FCanvas.PaintNow(); }

void TGraphicControl::paintEvent(QPaintEvent* /*e*/) {
  Guarded([this] { FCanvas.PaintEvent(ClientOrigin()); });
}

void TGraphicControl::SizeChanged() {
  // The canvas is resized before the base class fires OnResize, so a handler that draws there gets
  // the new size.
  FCanvas.SizeChanged();
  TControl::SizeChanged();
}

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner), FCanvas(*this, [this] { Paint(); }) {}
TCustomControl::~TCustomControl() = default;

void TCustomControl::Invalidate() { FCanvas.Invalidate(); }
void TCustomControl::Repaint() { FCanvas.Repaint(); }
void TCustomControl::PaintNow() { FCanvas.PaintNow(); }

void TCustomControl::paintEvent(QPaintEvent* /*e*/) {
  Guarded([this] { FCanvas.PaintEvent(ClientOrigin()); });
}

void TCustomControl::SizeChanged() {
  // Precedes the layout and OnResize for the same reason: code run by either may draw on this
  // canvas.
  FCanvas.SizeChanged();
  TWinControl::SizeChanged();
}

void TWinControl::ClientAreaChanged() {
  // The children's bounds are unchanged, but the origin added to them is not. Realign alone would
  // not move them, since SetBoundsFromLayout returns early on equal bounds.
  for (TControl* child : FControls) child->ApplyGeometry();
  Realign();
  Invalidate();
}
