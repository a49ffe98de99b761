#include "vcl40/Forms.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "rtl/ScopeGuard.h"
#include "vcl40/Application.h"
#include "vcl40/FormReader.h"
#include "vcl40/PropertyWrite.h"
#include "vcl40/QtConvert.h"

namespace {
constexpr int kBorder = TForm::FrameWidth / 2;
constexpr int kCaption = TForm::FrameHeight - kBorder;

QString CaptionText(const std::string& text) {
  QString s = ToQString(text);
  // Qt reads "[*]" in a title as the modified mark's place; "[*][*]" shows it as written.
  s.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
  return s;
}

void RepaintDescendants(TWinControl& container) {
  for (int i = 0; i < container.ControlCount(); ++i) {
    TControl* child = container.Controls(i);
    if (!child->Visible()) continue;
    if (auto* graphic = dynamic_cast<TGraphicControl*>(child)) {
      graphic->Repaint();
    } else if (auto* custom = dynamic_cast<TCustomControl*>(child)) {
      custom->Repaint();
      RepaintDescendants(*custom);
    } else if (auto* win = dynamic_cast<TWinControl*>(child)) {
      win->Repaint();
      RepaintDescendants(*win);
    }
  }
}
}  // namespace

TForm::TForm(TComponent* AOwner)
    : TWinControl(AOwner),
      FCanvas(
          *this, [this] { Paint(); }, true) {
  SetParentColor(false);
  SetColor(clBtnFace);
  SetParentFont(false);
  SetVisibleFlag(false);
  FIcon.OnChange = [this] { setWindowIcon(FIcon.ToQIcon()); };
  UpdateWindowFlags();
  SetBounds(0, 0, 320 + FrameWidth, 240 + FrameHeight);
}

TForm::~TForm() {
  FIcon.OnChange = nullptr;
  DestroyComponents();
}

void TForm::LoadForm(std::string_view description) {
  ReadComponentRes(description, *this);
  if (OnCreate) OnCreate(this);
}

void TForm::SetBorderStyle(TFormBorderStyle value) {
  if (!AcceptEnumValue(this, "BorderStyle", value)) return;
  FBorderStyle = value;
  UpdateWindowFlags();
}

void TForm::SetBorderIcons(TBorderIcons value) {
  FBorderIcons = value;
  UpdateWindowFlags();
}

void TForm::UpdateWindowFlags() {
  // A window that belongs to the main window is of the dialog type: only for those does the
  // window system keep a window above the one it belongs to.
  const Qt::WindowFlags type = FOwnedByMainWindow ? Qt::Dialog : Qt::Window;
  Qt::WindowFlags flags = type | Qt::CustomizeWindowHint;
  if (FBorderStyle == bsNone) {
    flags = type | Qt::FramelessWindowHint;
  } else {
    flags |= Qt::WindowTitleHint;
    if (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin) flags |= Qt::Tool;
    if (FBorderIcons.testFlag(biSystemMenu)) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    const bool sizeable = FBorderStyle == bsSizeable || FBorderStyle == bsSizeToolWin;
    if (FBorderIcons.testFlag(biMinimize) && FBorderStyle != bsDialog) flags |= Qt::WindowMinimizeButtonHint;
    if (FBorderIcons.testFlag(biMaximize) && sizeable) flags |= Qt::WindowMaximizeButtonHint;
    if (FBorderIcons.testFlag(biHelp)) flags |= Qt::WindowContextHelpButtonHint;
  }
  const bool shown = isVisible();
  setWindowFlags(flags);
  if (shown) QWidget::show();
  ConstraintsToWindow();
}

void TForm::ConstraintsToWindow() {
  const bool sizeable = FBorderStyle == bsSizeable || FBorderStyle == bsSizeToolWin;
  if (!sizeable) {
    setFixedSize(std::max(0, ClientWidth()), std::max(0, ClientHeight()));
    return;
  }
  TSizeConstraints& c = *Constraints();
  setMinimumSize(std::max(0, c.MinWidth() - FrameWidth), std::max(0, c.MinHeight() - FrameHeight));
  setMaximumSize(c.MaxWidth() > 0 ? std::max(0, c.MaxWidth() - FrameWidth) : QWIDGETSIZE_MAX,
                 c.MaxHeight() > 0 ? std::max(0, c.MaxHeight() - FrameHeight) : QWIDGETSIZE_MAX);
}

void TForm::ApplyGeometry() {
  FApplyingGeometry = true;
  ConstraintsToWindow();
  QWidget::setGeometry(Left() + kBorder, Top() + kCaption, std::max(0, ClientWidth()), std::max(0, ClientHeight()));
  FApplyingGeometry = false;
}

void TForm::SizeChanged() {
  FCanvas.SizeChanged();
  TWinControl::SizeChanged();
}

void TForm::Changed() {
  const QString title = CaptionText(Caption());
  if (windowTitle() != title) setWindowTitle(title);
  TWinControl::Changed();
}

void TForm::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  CentreRealFrame();
  if (FApplyingGeometry) return;
  // The window manager (or a drag) resized the window: take its size as ours.
  const int width = e->size().width() + FrameWidth, height = e->size().height() + FrameHeight;
  if (width == Width() && height == Height()) return;
  Guarded([&] { SetBoundsFromLayout(Left(), Top(), width, height); });
}

// Window managers frame a window differently from our frame model, and place a dialog's frame,
// or its client area, at the position asked for. Once the real frame is known the window is moved
// so that frame is centred.
void TForm::CentreRealFrame() {
  if (!FCentrePending || !isVisible()) return;
  const QRect frame = frameGeometry();
  if (frame.size() == size()) return;  // not framed yet
  FCentrePending = false;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QPoint target(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
  if ((target - frame.topLeft()).manhattanLength() > 1) QWidget::move(target);
}

void TForm::WatchForFrame(int tries) {
  // The frame may come without a move or a resize of the window itself: look again for a while.
  QTimer::singleShot(50, this, [this, tries] {
    CentreRealFrame();
    if (FCentrePending && tries > 1) WatchForFrame(tries - 1);
  });
}

void TForm::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  CentreRealFrame();
  if (FApplyingGeometry || !isVisible()) return;
  const QRect g = geometry();
  const int left = g.x() - kBorder, top = g.y() - kCaption;
  if (left != Left() || top != Top()) SetBoundsFromLayout(left, top, Width(), Height());
}

void TForm::SetVisible(bool value) {
  if (Loading()) {
    // Shown once the description has been read (Loaded).
    SetVisibleFlag(value);
    return;
  }
  if (value) {
    SetVisibleFlag(true);
    // Placed when it comes up; showing a shown window again leaves it where it is.
    if (!isVisible() && (FPosition == poScreenCenter || FPosition == poDesktopCenter || FPosition == poMainFormCenter ||
                         FPosition == poOwnerFormCenter)) {
      FCentrePending = QGuiApplication::platformName() != QLatin1String("offscreen");
      if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        SetBoundsFromLayout(area.x() + (area.width() - Width()) / 2, area.y() + (area.height() - Height()) / 2, Width(),
                            Height());
      }
    }
    ApplyGeometry();
    if (!isVisible()) {
      BelongToMainWindow();
      QWidget::show();
      if (FCentrePending) WatchForFrame(40);
      if (OnShow) OnShow(this);
    }
    // The headless platform has no stacking or activation to ask for.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
      raise();
      activateWindow();
    }
  } else {
    SetVisibleFlag(false);
    if (isVisible()) {
      QWidget::hide();
      if (OnHide) OnHide(this);
    }
  }
}

void TForm::BelongToMainWindow() {
  QWidget* main = Application ? Application->MainWindow() : nullptr;
  if (!isWindow() || !main || main == this || !main->windowHandle()) return;
  if (!FOwnedByMainWindow) {
    FOwnedByMainWindow = true;
    UpdateWindowFlags();
  }
  // Set before the window is mapped, so the window manager stacks it from the start.
  winId();
  if (QWindow* window = windowHandle(); window && window->transientParent() != main->windowHandle())
    window->setTransientParent(main->windowHandle());
}

bool TForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TForm::Close() {
  if (!CloseQuery()) return;
  SetVisible(false);
}

void TForm::closeEvent(QCloseEvent* e) {
  // Qt must not hide the window on its own: the close query decides, and Close hides.
  e->ignore();
  Guarded([this] { Close(); });
}

void TForm::Paint() {
  if (OnPaint) OnPaint(this);
}

void TForm::PaintNow() { FCanvas.PaintNow(); }

void TForm::Repaint() {
  if (!Showing()) return;
  FCanvas.Repaint();
  RepaintDescendants(*this);
}

void TForm::Invalidate() { FCanvas.Invalidate(); }

void TForm::paintEvent(QPaintEvent* /*e*/) {
  Guarded([this] { FCanvas.PaintEvent({}); });
}

TEventBind TForm::BindEvent(const std::string& name, QObject* target, const QMetaMethod& method) {
  if (name == "OnCreate") return BindMethodTo(OnCreate, target, method);
  if (name == "OnDestroy") return BindMethodTo(OnDestroy, target, method);
  if (name == "OnPaint") return BindMethodTo(OnPaint, target, method);
  if (name == "OnShow") return BindMethodTo(OnShow, target, method);
  if (name == "OnHide") return BindMethodTo(OnHide, target, method);
  if (name == "OnCloseQuery") return BindMethodTo(OnCloseQuery, target, method);
  return TWinControl::BindEvent(name, target, method);
}

void TForm::BeforeDestruction() {
  if (FDestroyFired) return;
  FDestroyFired = true;
  if (OnDestroy) Guarded([this] { OnDestroy(this); });
}

bool TForm::BindField(const std::string& /*name*/, TComponent* /*component*/) { return false; }

void TForm::Loaded() {
  TWinControl::Loaded();
  if (Visible()) {
    SetVisibleFlag(false);
    SetVisible(true);
  }
}
