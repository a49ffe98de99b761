// TControl and the containers: the published properties every control shares, our synchronous
// layout (alignment, anchors, constraints), mouse events, message handlers and the canvas hosts.
//
// Coordinates: Left, Top, Width and Height are the control's bounds in its parent's client
// coordinates. A control's client area may be smaller than its bounds (a panel's single border);
// Qt geometry is worked out from them, so setting a bound takes effect at once.
//
// Layout: a container places its visible aligned children in the order top, bottom, left and right,
// client (creation order within each), inside its alignment rectangle; then every non-aligned child
// follows its anchors (a right or bottom anchor keeps the distance to that edge, left and right
// together stretch) relative to the bounds it had when last set explicitly; then constraints. It runs
// at once whenever a child is shown, hidden, resized, re-aligned or re-parented, or the container
// resizes; it is suspended while the container is being read from a description (Loaded runs it).
#pragma once

#include <QMetaMethod>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "rtl/Bitmap.h"
#include "rtl/Messages.h"
#include "rtl/Region.h"
#include "vcl40/Canvas.h"
#include "vcl40/Component.h"
#include "vcl40/VclTypes.h"

class TWinControl;
class TControl;

// MinWidth, MinHeight, MaxWidth, MaxHeight of a control; 0 means no limit.
class TSizeConstraints : public QObject {
  Q_OBJECT
  Q_PROPERTY(int MaxHeight READ MaxHeight WRITE SetMaxHeight)
  Q_PROPERTY(int MaxWidth READ MaxWidth WRITE SetMaxWidth)
  Q_PROPERTY(int MinHeight READ MinHeight WRITE SetMinHeight)
  Q_PROPERTY(int MinWidth READ MinWidth WRITE SetMinWidth)

 public:
  explicit TSizeConstraints(TControl& control);
  int MaxHeight() const noexcept { return FMaxHeight; }
  int MaxWidth() const noexcept { return FMaxWidth; }
  int MinHeight() const noexcept { return FMinHeight; }
  int MinWidth() const noexcept { return FMinWidth; }
  // Negative values throw EInvalidOperation.
  void SetMaxHeight(int value);
  void SetMaxWidth(int value);
  void SetMinHeight(int value);
  void SetMinWidth(int value);

  int ClampWidth(int width) const noexcept;
  int ClampHeight(int height) const noexcept;

 private:
  void Set(int& field, int value);
  TControl& FControl;
  int FMaxHeight = 0, FMaxWidth = 0, FMinHeight = 0, FMinWidth = 0;
};

// The result of binding a published event to a handler method (see TControl::BindEvent).
enum class TEventBind { Bound, NoSuchEvent, WrongSignature };

// True when parameter i of method has type A (a non-const reference only where A is one).
template <class A>
bool ParameterIs(const QMetaMethod& method, int i) {
  using TDecayed = std::remove_cvref_t<A>;
  constexpr bool wantReference = std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>;
  const QByteArray written = method.parameterTypes().at(i);
  if (written.endsWith('&') != wantReference) return false;
  // Qt has no meta-type for a non-const reference parameter: compare the type's name instead.
  if (wantReference) return written.chopped(1) == QMetaType::fromType<TDecayed>().name();
  return method.parameterMetaType(i) == QMetaType::fromType<TDecayed>();
}

// Makes event call method of target; the method's parameter types must be exactly Args.
// The handler holds target by pointer: the form that owns the control outlives it.
template <class... Args>
TEventBind BindMethodTo(std::function<void(Args...)>& event, QObject* target, const QMetaMethod& method) {
  if (method.parameterCount() != int(sizeof...(Args))) return TEventBind::WrongSignature;
  int i = 0;
  const bool match = (ParameterIs<Args>(method, i++) && ...);
  if (!match) return TEventBind::WrongSignature;
  const int index = method.methodIndex();
  event = [target, index](Args... args) {
    void* argv[] = {nullptr, const_cast<void*>(static_cast<const void*>(&args))...};
    QMetaObject::metacall(target, QMetaObject::InvokeMetaMethod, index, argv);
  };
  return TEventBind::Bound;
}

// Not designable: what Qt's own form tools (Qt Designer) must not offer, because Qt's widget
// properties do it there (geometry, visibility, cursor, tab order), our layout does not run there,
// or Qt has no editor for the type (a class-library String, TFont). Our inspector lists them all.
class TControl : public QWidget, public TComponent, public TMessageTarget {
  Q_OBJECT
  Q_PROPERTY(int Left READ Left WRITE SetLeft DESIGNABLE false)
  Q_PROPERTY(int Top READ Top WRITE SetTop DESIGNABLE false)
  Q_PROPERTY(int Width READ Width WRITE SetWidth DESIGNABLE false)
  Q_PROPERTY(int Height READ Height WRITE SetHeight DESIGNABLE false)
  Q_PROPERTY(int ClientWidth READ ClientWidth WRITE SetClientWidth STORED false DESIGNABLE false)
  Q_PROPERTY(int ClientHeight READ ClientHeight WRITE SetClientHeight STORED false DESIGNABLE false)
  Q_PROPERTY(Vcl::TAlign Align READ Align WRITE SetAlign DESIGNABLE false)
  Q_PROPERTY(Vcl::TAnchors Anchors READ Anchors WRITE SetAnchors DESIGNABLE false)
  Q_PROPERTY(TSizeConstraints* Constraints READ Constraints DESIGNABLE false)
  Q_PROPERTY(bool Visible READ Visible WRITE SetVisible DESIGNABLE false)
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled DESIGNABLE false)
  Q_PROPERTY(int Color READ Color WRITE SetColor DESIGNABLE false)
  Q_PROPERTY(bool ParentColor READ ParentColor WRITE SetParentColor DESIGNABLE false)
  Q_PROPERTY(TFont* Font READ Font DESIGNABLE false)
  Q_PROPERTY(bool ParentFont READ ParentFont WRITE SetParentFont)
  Q_PROPERTY(std::string Caption READ Caption WRITE SetCaption DESIGNABLE false)
  Q_PROPERTY(int Cursor READ Cursor WRITE SetCursor DESIGNABLE false)
  Q_PROPERTY(int TabOrder READ TabOrder WRITE SetTabOrder DESIGNABLE false)
  Q_PROPERTY(bool TabStop READ TabStop WRITE SetTabStop)
  Q_PROPERTY(std::string Hint READ Hint WRITE SetHint DESIGNABLE false)
  Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)

 public:
  // The largest |Left|, |Top|, Width and Height a control takes (Qt's own widget size limit);
  // larger values are clamped to it.
  static constexpr int MaxExtent = 16777215;

  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  QObject* AsObject() noexcept override { return this; }

  // Bounds in the parent's client coordinates.
  int Left() const noexcept { return FLeft; }
  int Top() const noexcept { return FTop; }
  int Width() const noexcept { return FWidth; }
  int Height() const noexcept { return FHeight; }
  void SetLeft(int value);
  void SetTop(int value);
  void SetWidth(int value);
  void SetHeight(int value);
  // Constraints applied; negative sizes become 0. Re-lays out what depends on this control.
  virtual void SetBounds(int left, int top, int width, int height);
  TRect BoundsRect() const noexcept { return Rect(FLeft, FTop, FLeft + FWidth, FTop + FHeight); }

  virtual int ClientWidth() const noexcept { return FWidth; }
  virtual int ClientHeight() const noexcept { return FHeight; }
  void SetClientWidth(int value);
  void SetClientHeight(int value);
  TRect ClientRect() const noexcept { return Rect(0, 0, ClientWidth(), ClientHeight()); }
  // Where the client area starts inside the bounds (a border's width).
  virtual TPoint ClientOrigin() const noexcept { return {}; }

  TAlign Align() const noexcept { return FAlign; }
  void SetAlign(TAlign value);
  TAnchors Anchors() const noexcept { return FAnchors; }
  void SetAnchors(TAnchors value);
  TSizeConstraints* Constraints() noexcept { return &FConstraints; }

  // Our own flag: a control may be Visible while its form is not shown yet. Showing() is what the
  // screen has.
  bool Visible() const noexcept { return FVisible; }
  virtual void SetVisible(bool value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Showing() const { return isVisible(); }
  bool Enabled() const noexcept { return FEnabled; }
  void SetEnabled(bool value);

  // With ParentColor, the parent's colour (read without side effects).
  TColor Color() const noexcept;
  void SetColor(TColor value);  // clears ParentColor
  bool ParentColor() const noexcept { return FParentColor; }
  void SetParentColor(bool value);

  // Changing the font clears ParentFont; with ParentFont the parent's font is copied in and follows.
  TFont* Font() noexcept { return FFont.get(); }
  const TFont* Font() const noexcept { return FFont.get(); }
  bool ParentFont() const noexcept { return FParentFont; }
  void SetParentFont(bool value);

  const std::string& Caption() const noexcept { return FCaption; }
  void SetCaption(const std::string& value);
  TCursor Cursor() const noexcept { return FCursor; }
  void SetCursor(TCursor value);
  int TabOrder() const noexcept { return FTabOrder; }
  void SetTabOrder(int value);
  bool TabStop() const noexcept { return FTabStop; }
  void SetTabStop(bool value);
  const std::string& Hint() const noexcept { return FHint; }
  void SetHint(const std::string& value);
  bool ShowHint() const noexcept { return FShowHint; }
  void SetShowHint(bool value);

  // The visual parent (the Qt parent); Owner() is separate and frees the control.
  TWinControl* Parent() const noexcept { return FParent; }
  virtual void SetParent(TWinControl* parent);

  // Asks for a paint from the event loop.
  virtual void Invalidate();
  // Paints now: paint handlers have run when it returns (only while Showing()).
  virtual void Repaint();
  void BringToFront();
  void SendToBack();

  TPoint ClientToScreen(TPoint point) const;
  TPoint ScreenToClient(TPoint point) const;

  // The window shape (nullptr: rectangular again); the region is copied.
  void SetWindowRgn(const TRegion* region);

  // Events. Handlers do not run while the control is being read (csLoading).
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TNotifyEvent OnResize;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

  // What the events go through; override to react, call the base to fire the handler.
  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseEnter();
  virtual void MouseLeave();
  virtual void Resize();

  // Binds the published event named name (OnClick...) to method of target. Subclasses add theirs
  // and call the base for the rest.
  virtual TEventBind BindEvent(const std::string& name, QObject* target, const QMetaMethod& method);
  // The handler names bound by the form reader, event -> method, for writing back.
  const std::map<std::string, std::string>& EventNames() const noexcept { return FEventNames; }
  void NoteEventName(const std::string& event, const std::string& handler) { FEventNames[event] = handler; }

  // Messages: a handler bound to a number runs in Dispatch; others go to WndProc.
  void SetMessageHandler(unsigned msg, std::function<void(TMessage&)> handler);
  void Dispatch(TMessage& message) override;
  virtual void WndProc(TMessage& message);
  // Delivers a message synchronously, like SendMessage to Handle().
  LRESULT Perform(unsigned msg, WPARAM wParam = 0, LPARAM lParam = 0);

  // Called when the parent's colour or font changed.
  virtual void ParentColorChanged();
  virtual void ParentFontChanged();

  // Runs fn; an exception goes to the application's handler (Qt's loop must not see one). Public
  // for windows that are no controls but run the class library's code from Qt's handlers (the
  // design host's).
  static void Guarded(const std::function<void()>& fn) noexcept;

 protected:
  // Colour, font, caption or enabled state changed: repaint by default.
  virtual void Changed();
  virtual void FontChanged();

  TShiftState ShiftFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) const;

  bool event(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

  // Moves the Qt widget to the bounds (the form overrides: it has a frame).
  virtual void ApplyGeometry();
  // Bounds set by the layout: no new anchor origin, no re-layout of the parent.
  void SetBoundsFromLayout(int left, int top, int width, int height);
  // Called when the size changed (after the Qt widget moved), once per change.
  virtual void SizeChanged();

  // Widgets inside a control that do the native work (a QScrollBar...) follow its client area.
  virtual void LayoutInner() {}
  // Sets the Visible flag alone (a form that is not shown yet).
  void SetVisibleFlag(bool value) noexcept { FVisible = value; }

  bool FMouseInside = false;

 private:
  friend class TWinControl;
  friend class TSizeConstraints;
  void ConstraintsChanged();
  void NoteAnchorOrigin();
  void FontChangedByUser();
  void UpdateToolTip();

  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  // The bounds and the parent's client size when the bounds were last set explicitly.
  TRect FAnchorBounds;
  int FAnchorParentWidth = 0, FAnchorParentHeight = 0;
  TAlign FAlign = alNone;
  TAnchors FAnchors = TAnchors(akLeft) | akTop;
  TSizeConstraints FConstraints;
  bool FVisible = true;
  bool FEnabled = true;
  TColor FColor = clBtnFace;
  bool FParentColor = false;
  std::unique_ptr<TFont> FFont;
  bool FParentFont = true;
  bool FCopyingFont = false;
  std::string FCaption;
  TCursor FCursor = crDefault;
  int FTabOrder = -1;
  bool FTabStop = false;
  std::string FHint;
  bool FShowHint = false;
  TWinControl* FParent = nullptr;
  bool FPressed = false;
  std::map<unsigned, std::function<void(TMessage&)>> FMessageHandlers;
  std::map<std::string, std::string> FEventNames;
};

// A control that holds other controls and lays them out.
class TWinControl : public TControl {
  Q_OBJECT

 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  int ControlCount() const noexcept { return static_cast<int>(FControls.size()); }
  TControl* Controls(int index) const { return FControls.at(static_cast<std::size_t>(index)); }

  // Re-lays out the children now (and, through their resizes, theirs).
  void Realign();
  void DisableAlign() noexcept { ++FAlignDisabled; }
  void EnableAlign();

  void SetFocus();
  bool Focused() const;
  bool CanFocus() const;

  void Loaded() override;

 protected:
  // The rectangle aligned children share: the client rectangle, less bevels where there are any.
  virtual void AdjustClientRect(TRect& rect) const;
  virtual void AlignControls(TRect& rect);
  void SizeChanged() override;
  void Changed() override;
  // The client origin or alignment rectangle changed (a border or bevel): move the children.
  void ClientAreaChanged();

 private:
  friend class TControl;
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control) noexcept;
  bool AlignSuspended() const noexcept;

  std::vector<TControl*> FControls;
  int FAlignDisabled = 0;
  bool FRealigning = false;
  bool FRealignAgain = false;
};

// The picture a control paints into and shows, and the paint plumbing every drawing control shares.
// Paint handlers run when the picture is stale (after a resize or Invalidate) as the widget paints,
// or at once in Repaint. Each pass starts from a reset canvas, as a fresh device context would.
class TControlCanvas {
 public:
  // paint runs the control's Paint; erase fills the background first (a form's, as the platform
  // does). Drawing from outside a paint (a scroll handler) shows at the next paint event.
  TControlCanvas(TControl& control, std::function<void()> paint, bool erase = false);
  TControlCanvas(const TControlCanvas&) = delete;
  TControlCanvas& operator=(const TControlCanvas&) = delete;

  TCanvas& Canvas() noexcept { return FCanvas; }

  // Runs paint into the canvas now, whether shown or not; the picture is current after.
  void PaintNow();
  // The control's Invalidate, Repaint (only while shown) and size change.
  void Invalidate();
  void Repaint();
  // The canvas has the new size at once: handlers may draw on it before the next paint. A size whose
  // picture cannot be had (past TBitmap::MaxPixels, or out of memory) leaves the canvas empty and
  // stale instead of failing the change; the next paint's Fit then reports why.
  void SizeChanged() noexcept;
  // The widget's paint event: brings the picture up to date and shows it at origin.
  void PaintEvent(TPoint origin);

 private:
  // Matches the picture to the control; a new size starts filled with background and stale.
  void Fit();

  TControl& FControl;
  std::function<void()> FPaint;
  bool FErase;
  bool FPainting = false;
  TBitmap FBitmap;
  TCanvas FCanvas{&FBitmap};
  bool FStale = true;
};

// A control without children that draws itself on a canvas (TPaintBox, TLabel, TBevel).
class TGraphicControl : public TControl {
  Q_OBJECT

 public:
  explicit TGraphicControl(TComponent* AOwner);
  ~TGraphicControl() override;

  TCanvas* Canvas() noexcept { return &FCanvas.Canvas(); }
  void Invalidate() override;
  void Repaint() override;
  // Runs Paint into the canvas now, whether shown or not (Repaint and the widget's paint use it).
  void PaintNow();

 protected:
  virtual void Paint() {}
  void paintEvent(QPaintEvent* e) override;
  void SizeChanged() override;

 private:
  TControlCanvas FCanvas;
};

// A container that draws itself on a canvas (panels, group boxes, custom controls such as buttons).
class TCustomControl : public TWinControl {
  Q_OBJECT

 public:
  explicit TCustomControl(TComponent* AOwner);
  ~TCustomControl() override;

  TCanvas* Canvas() noexcept { return &FCanvas.Canvas(); }
  void Invalidate() override;
  void Repaint() override;
  void PaintNow();

 protected:
  virtual void Paint() {}
  void paintEvent(QPaintEvent* e) override;
  void SizeChanged() override;

 private:
  TControlCanvas FCanvas;
};
