#include "orbibuttonPRO/QZorbiButtonPRO.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>

#include <QPointer>
#include <algorithm>
#include <span>

#include "orbibuttonPRO/ButtonLook.h"
#include "rtl/RegionText.h"
#include "vcl40/FormReader.h"
#include "vcl40/PropertyWrite.h"
#include "vcl40/QtConvert.h"

namespace {

// Both ends are allowed: with -3600 to 3600, the value 3600 passes and 3601 throws. Callers run it
// before they store anything.
void CheckRange(const char* name, int value, int min, int max) {
  if (value < min || value > max)
    throw EInvalidOperation(std::string(name) + " must be " + std::to_string(min) + " to " + std::to_string(max) +
                            ", not " + std::to_string(value));
}

// The shape region data gives: nothing for data that is no region or a region without pixels, so
// the kind's outline stays (see the header comment).
std::optional<TRegion> ShapeFromData(std::span<const std::uint8_t> data) {
  try {
    TRegion region = TRegion::FromRegionData(data);
    if (!region.IsEmpty()) return region;
  } catch (const Exception&) {
    // Region data the scan never writes: no shape of its own.
  }
  return std::nullopt;
}

// Both depth setters call this before storing, so a refused value leaves the old depth: 0 and 100
// pass, -1 and 101 throw.
void CheckDepth(const char* name, int value) {
  if (value < 0 || value > TQZorbiButtonPRO::MaxDepth)
    throw EInvalidOperation(std::string(name) + " must be 0 to " + std::to_string(TQZorbiButtonPRO::MaxDepth) +
                            ", not " + std::to_string(value));
}

// NaN is never equal to itself, so once stored it would defeat the setters' test for an unchanged
// value and enter the outline arithmetic.
void CheckFinite(const char* name, double value) {
  if (!std::isfinite(value)) throw EInvalidOperation(std::string(name) + " must be a finite number");
}

// Guards against numbers cast to an enumeration. The caller's last must be the highest enumerator
// and the values must run from 0 without gaps; an enumerator added behind it is refused until the
// caller names the new one.
template <class E>
void CheckEnum(const char* name, E value, E last) {
  if (static_cast<int>(value) < 0 || static_cast<int>(value) > static_cast<int>(last))
    throw EInvalidOperation(std::string(name) + " has no value " + std::to_string(static_cast<int>(value)));
}

}  // namespace

TQZorbiButtonPRO::TQZorbiButtonPRO(TComponent* AOwner) : TControl(AOwner) {
  // QUiLoader and Qt Designer set StringButtonRegion by the component's own name only with it (uic
  // code reaches the twin through the setter's name).
  RegisterLatin1BytesConversion();
  setFocusPolicy(Qt::StrongFocus);
  SetTabStop(true);
  FButtonMaterial.OnChange = [this] { MaterialChanged(); };
  UpdateShape();
}

TQZorbiButtonPRO::~TQZorbiButtonPRO() = default;

// Takes any int; the limit of -3600 to 3600 applies in WriteCaptionAngle. The angle does not enter
// the outline, so no UpdateShape is needed.
void TQZorbiButtonPRO::SetCaptionAngle(int value) {
  if (value == FCaptionAngle) return;
  FCaptionAngle = value;
  Refresh();
}

// There is no early return for an equal colour, so each write asks for a repaint.
void TQZorbiButtonPRO::SetButtonColor(TColor value) {
  FButtonColor = value;
  Refresh();
}

void TQZorbiButtonPRO::SetButtonKind(TButtonKind value) {
  CheckEnum("ButtonKind", value, bkCross1);
  if (value == FButtonKind) return;
  FButtonKind = value;
  // The shape must come before the repaint, because Refresh may paint at once and would otherwise
  // use the old outline.
  UpdateShape();
  Refresh();
}

void TQZorbiButtonPRO::SetButton3DKind(TButton3DKind value) {
  CheckEnum("Button3DKind", value, dk3DFlatBorder);
  if (value == FButton3DKind) return;
  FButton3DKind = value;
  Refresh();
}

void TQZorbiButtonPRO::SetButtonDepth(int value) {
  CheckDepth("ButtonDepth", value);
  if (value == FButtonDepth) return;
  FButtonDepth = value;
  Refresh();
}

void TQZorbiButtonPRO::SetButtonDepthInner(int value) {
  CheckDepth("ButtonDepthInner", value);
  if (value == FButtonDepthInner) return;
  FButtonDepthInner = value;
  Refresh();
}

void TQZorbiButtonPRO::SetTransparent(bool value) {
  if (value == FTransparent) return;
  FTransparent = value;
  Refresh();
}

void TQZorbiButtonPRO::SetCaption3dKind(TCaption3dKind value) {
  CheckEnum("Caption3dKind", value, ckPressed);
  if (value == FCaption3dKind) return;
  FCaption3dKind = value;
  Refresh();
}

void TQZorbiButtonPRO::SetRadiusRatio(double value) {
  CheckFinite("RadiusRatio", value);
  if (value == FRadiusRatio) return;
  FRadiusRatio = value;
  // KindOutline takes the ratio, so the mask has to follow it as well as the picture. While a text
  // region is in force the shape comes out the same.
  UpdateShape();
  Refresh();
}

void TQZorbiButtonPRO::SetArcAngle(double value) {
  CheckFinite("ArcAngle", value);
  if (value == FArcAngle) return;
  FArcAngle = value;
  UpdateShape();
  Refresh();
}

void TQZorbiButtonPRO::SetShowFocusRGN(bool value) {
  if (value == FShowFocusRGN) return;
  FShowFocusRGN = value;
  Refresh();
}

void TQZorbiButtonPRO::SetButtonMaterialMode(TButtonMaterialMode value) {
  CheckEnum("ButtonMaterialMode", value, mmStretch);
  if (value == FButtonMaterialMode) return;
  FButtonMaterialMode = value;
  Refresh();
}

void TQZorbiButtonPRO::SetCaptionSemiTransp(bool value) {
  if (value == FCaptionSemiTransp) return;
  FCaptionSemiTransp = value;
  Refresh();
}

void TQZorbiButtonPRO::SetStringButtonRegion(const std::string& value) {
  std::optional<TRegion> shape;
  if (!value.empty()) {
    try {
      shape = ShapeFromData(DecodeRegionText(value));
    } catch (const Exception&) {
      // Not a region text: the kind's outline stays (see the header comment).
    }
  }
  StoreRegionText(value, std::move(shape));
}

// Qt's writers refuse text that is not a region string; the decoding that checks it is the one the
// shape is built from.
void TQZorbiButtonPRO::SetCheckedRegionText(const std::string& value) {
  StoreRegionText(value, value.empty() ? std::nullopt : ShapeFromData(DecodeRegionText(value)));
}

void TQZorbiButtonPRO::StoreRegionText(const std::string& value, std::optional<TRegion> shape) {
  FStringButtonRegion = value;
  FTextRegion = std::move(shape);
  UpdateShape();
  Refresh();
}

// ---- the writers of Qt's meta-object calls: the setters' own checks and the form reader's ranges

void TQZorbiButtonPRO::WriteCaptionAngle(int value) {
  QtPropertyWrite(this, "CaptionAngle", value, [&] {
    // The range test sits inside the callable so that its exception is treated like one from the
    // setter itself.
    CheckRange("CaptionAngle", value, -3600, 3600);
    SetCaptionAngle(value);
  });
}
void TQZorbiButtonPRO::WriteButtonKind(TButtonKind value) {
  QtPropertyWrite(this, "ButtonKind", int(value), [&] { SetButtonKind(value); });
}
void TQZorbiButtonPRO::WriteButton3DKind(TButton3DKind value) {
  QtPropertyWrite(this, "Button3DKind", int(value), [&] { SetButton3DKind(value); });
}
void TQZorbiButtonPRO::WriteButtonDepth(int value) {
  QtPropertyWrite(this, "ButtonDepth", value, [&] { SetButtonDepth(value); });
}
void TQZorbiButtonPRO::WriteButtonDepthInner(int value) {
  QtPropertyWrite(this, "ButtonDepthInner", value, [&] { SetButtonDepthInner(value); });
}
void TQZorbiButtonPRO::WriteButtonWidth(int value) {
  QtPropertyWrite(this, "ButtonWidth", value, [&] {
    CheckRange("ButtonWidth", value, 0, FormReadLimits::MaxControlSize);
    SetButtonWidth(value);
  });
}
void TQZorbiButtonPRO::WriteButtonHeight(int value) {
  QtPropertyWrite(this, "ButtonHeight", value, [&] {
    CheckRange("ButtonHeight", value, 0, FormReadLimits::MaxControlSize);
    SetButtonHeight(value);
  });
}
void TQZorbiButtonPRO::WriteCaption3dKind(TCaption3dKind value) {
  QtPropertyWrite(this, "Caption3dKind", int(value), [&] { SetCaption3dKind(value); });
}
void TQZorbiButtonPRO::WriteRadiusRatio(double value) {
  QtPropertyWrite(this, "RadiusRatio", value, [&] { SetRadiusRatio(value); });
}
void TQZorbiButtonPRO::WriteArcAngle(double value) {
  QtPropertyWrite(this, "ArcAngle", value, [&] { SetArcAngle(value); });
}
void TQZorbiButtonPRO::WriteButtonMaterialMode(TButtonMaterialMode value) {
  QtPropertyWrite(this, "ButtonMaterialMode", int(value), [&] { SetButtonMaterialMode(value); });
}

// The class library keeps text it cannot decode (see the header comment); Qt's tools get the
// twin's rule, so both names give one result.
void TQZorbiButtonPRO::WriteStringButtonRegion(const std::string& value) {
  if (ClassLibraryWriting()) {
    SetStringButtonRegion(value);
    return;
  }
  QtPropertyWrite(this, "StringButtonRegion", QVariant::fromValue(value), [&] { SetCheckedRegionText(value); });
}

// Keeps FMaterialImage as the converted copy of the picture, so paints need no conversion. An
// empty picture gives a null image, which Look turns into no material.
void TQZorbiButtonPRO::MaterialChanged() {
  FMaterialImage = FButtonMaterial.Empty() ? QImage() : BitmapToQImage(FButtonMaterial.Bitmap());
  Refresh();
}

void TQZorbiButtonPRO::UpdateShape() {
  // A button too large to paint (see RenderButton) keeps its bounds as its shape rather than having
  // an outline worked out pixel by pixel over billions of pixels.
  const bool paintable = std::int64_t(Width()) * Height() <= TBitmap::MaxPixels;
  // A text region wins at any button size, then the kind's outline, then the plain bounds. The
  // product above is taken in 64 bits because 65536 x 65536 is 4294967296, more than a 32-bit int
  // holds.
  FShape = FTextRegion ? *FTextRegion
           : paintable ? KindOutline(FButtonKind, Width(), Height(), FRadiusRatio, FArcAngle)
                       : TRegion(Rect(0, 0, Width(), Height()));
  if (FShape.IsEmpty())
    clearMask();  // a zero-sized button: Qt takes an empty mask as none, there is nothing to show
  else
    setMask(RegionToQRegion(FShape));
}

void TQZorbiButtonPRO::Loaded() {
  TControl::Loaded();
  // The reader may have filled the material while change notifications were held back.
  MaterialChanged();
  UpdateShape();
}

void TQZorbiButtonPRO::SizeChanged() {
  TControl::SizeChanged();
  // The kind's outline is worked out for the new size; a text region keeps its pixels and is not
  // scaled.
  UpdateShape();
}

void TQZorbiButtonPRO::Refresh() {
  // Painting renders afresh, so a repaint is all a change needs.
  if (isVisible())
    repaint();
  else
    update();
}

// Measures from the button's origin, not from the region's own left and top: a region spanning 10
// to 110 across and 5 to 45 down gives 110, 45, not 100, 40.
std::optional<TPoint> TQZorbiButtonPRO::RegionExtent() const {
  if (!FTextRegion) return std::nullopt;
  const TRect bounds = FTextRegion->Bounds();
  return TPoint{bounds.Right, bounds.Bottom};
}

void TQZorbiButtonPRO::Click() {
  // An OnClick handler may delete the button; the QPointer is then null and the signal is not
  // emitted from a dead object.
  const QPointer<TQZorbiButtonPRO> alive(this);
  TControl::Click();
  if (alive) Q_EMIT clicked();
}

// Renders on each call and neither reads nor fills the face kept for paintEvent.
QImage TQZorbiButtonPRO::Render() const { return RenderButton(Look(), FShape); }

TButtonLook TQZorbiButtonPRO::Look() const {
  TButtonLook look;
  look.Width = Width();
  look.Height = Height();
  look.Kind = FButtonKind;
  look.Border = FButton3DKind;
  look.Depth = FButtonDepth;
  look.DepthInner = FButtonDepthInner;
  look.Color = FButtonColor;
  // A pointer to the member, not a copy, so a look must not be used after the button is gone.
  look.Material = FMaterialImage.isNull() ? nullptr : &FMaterialImage;
  look.MaterialMode = FButtonMaterialMode;
  look.Transparent = FTransparent;
  look.Caption = ToQString(Caption());
  look.Font = Font()->ToQFont();
  look.FontColor = Font()->Color();
  look.CaptionAngle = FCaptionAngle;
  look.CaptionKind = FCaption3dKind;
  look.CaptionSemiTransp = FCaptionSemiTransp;
  look.Pressed = FPressed;
  // Focus enters the look only when the ring is wanted, so gaining or losing it otherwise leaves
  // the kept face usable.
  look.ShowFocus = FShowFocusRGN && hasFocus();
  return look;
}

void TQZorbiButtonPRO::paintEvent(QPaintEvent*) {
  Guarded([this] {
    const TButtonLook look = Look();
    if (FFace.isNull() || !SameLook(look, FFaceLook) || !(FShape == FFaceShape)) {
      // Dropping the old face first frees its pixels before the new one is made. If RenderButton
      // throws, FFace stays null and the next paint tries again; the look and shape are recorded
      // only after success.
      FFace = QImage();
      FFace = RenderButton(look, FShape);
      FFaceLook = look;
      FFaceShape = FShape;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, FFace);
  });
}

void TQZorbiButtonPRO::SetPressed(bool value) {
  // Mouse moves call this again and again while the button is held; only a real change costs a
  // repaint.
  if (value == FPressed) return;
  FPressed = value;
  Refresh();
}

// Mouse and keys: the base class's handlers are not called, so a click is fired here alone,
// only for a press and release inside the shape.
void TQZorbiButtonPRO::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  // The mask normally keeps such presses away; one that still arrives is ignored, which lets Qt
  // offer it to the parent widget.
  if (!FShape.Contains(p.x(), p.y())) {
    e->ignore();
    return;
  }
  e->accept();
  const TShiftState shift = ShiftFromQt(e->modifiers(), e->buttons());
  // A button other than right or middle, such as a side button, is reported as mbLeft. The test
  // below uses Qt's own value, so it neither sinks the face nor leads to a click.
  const TMouseButton button = e->button() == Qt::RightButton    ? mbRight
                              : e->button() == Qt::MiddleButton ? mbMiddle
                                                                : mbLeft;
  if (e->button() == Qt::LeftButton) {
    // Set before setFocus, because focus and repaint can run other handlers, and focusOutEvent
    // reads this flag.
    FMouseDown = true;
    if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
    SetPressed(true);
  }
  // Taken before MouseDown, whose handler may delete the button.
  const QPointer<TQZorbiButtonPRO> alive(this);
  Guarded([&] { MouseDown(button, shift, p.x(), p.y()); });
  if (alive) Q_EMIT pressed();
}

void TQZorbiButtonPRO::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  // Qt keeps sending moves to the widget while the button is held. Dragging off the shape raises
  // the face and dragging back sinks it; FMouseDown stays set, so a release inside still clicks.
  if (FMouseDown) SetPressed(FShape.Contains(p.x(), p.y()));
  const TShiftState shift = ShiftFromQt(e->modifiers(), e->buttons());
  Guarded([&] { MouseMove(shift, p.x(), p.y()); });
}

void TQZorbiButtonPRO::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  const TShiftState shift = ShiftFromQt(e->modifiers(), e->buttons());
  const TMouseButton button = e->button() == Qt::RightButton    ? mbRight
                              : e->button() == Qt::MiddleButton ? mbMiddle
                                                                : mbLeft;
  // Decided before FMouseDown is cleared below and before any handler can change the shape.
  const bool click = e->button() == Qt::LeftButton && FMouseDown && FShape.Contains(p.x(), p.y());
  if (e->button() == Qt::LeftButton) {
    FMouseDown = false;
    // The face stays down if Space is still held.
    SetPressed(FKeyDown);
  }
  const QPointer<TQZorbiButtonPRO> alive(this);
  Guarded([&] { MouseUp(button, shift, p.x(), p.y()); });
  if (!alive) return;
  Q_EMIT released();
  // Tested again because a slot of released() may have deleted the button. The order is MouseUp,
  // released(), then Click.
  if (click && alive) Guarded([this] { Click(); });
}

// A quick second click is a click of its own, as on any push button.
void TQZorbiButtonPRO::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

// Space only sinks the face here and clicks on release, while Enter clicks at once without sinking
// it. Repeats from a held key are swallowed, so holding Enter gives one click.
void TQZorbiButtonPRO::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space) {
    if (!e->isAutoRepeat()) {
      FKeyDown = true;
      SetPressed(true);
    }
    return;
  }
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    if (!e->isAutoRepeat()) Guarded([this] { Click(); });
    return;
  }
  TControl::keyPressEvent(e);
}

void TQZorbiButtonPRO::keyReleaseEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
    // A release without its press here, or whose press was cancelled by losing focus, is swallowed
    // without a click.
    if (!FKeyDown) return;
    // The flag is cleared and the face raised before Click, so a handler that runs long or opens a
    // dialog does not leave the button drawn as pressed by the key.
    FKeyDown = false;
    SetPressed(FMouseDown);
    Guarded([this] { Click(); });
    return;
  }
  TControl::keyReleaseEvent(e);
}

void TQZorbiButtonPRO::focusInEvent(QFocusEvent* e) {
  TControl::focusInEvent(e);
  // The ring is the only sign of focus in the look, so without it there is nothing to repaint.
  if (FShowFocusRGN) Refresh();
}

void TQZorbiButtonPRO::focusOutEvent(QFocusEvent* e) {
  TControl::focusOutEvent(e);
  FKeyDown = false;  // a Space released elsewhere is no click
  // With Space forgotten, only a held mouse button can keep the face down.
  SetPressed(FMouseDown);
  if (FShowFocusRGN) Refresh();
}

// Qt forms place the button with Qt's geometry; without a class-library parent that is its bounds,
// kept within the form reader's limits so that no edge or size overflows. Sizes are worked out in
// 64 bits: a rectangle near INT_MAX has edges whose difference an int cannot hold.
void TQZorbiButtonPRO::AdoptQtGeometry() {
  // Leaves the bounds alone under a class-library parent, and for a button that has no parent
  // widget.
  if (Parent() || !parentWidget()) return;
  const QRect g = geometry();
  using namespace FormReadLimits;
  // QRect's right and bottom are the last pixels inside, hence the added 1: left 0 and right 99
  // make a width of 100.
  const std::int64_t width = std::int64_t(g.right()) - g.left() + 1, height = std::int64_t(g.bottom()) - g.top() + 1;
  const int left = std::clamp(g.left(), -MaxCoordinate, MaxCoordinate);
  const int top = std::clamp(g.top(), -MaxCoordinate, MaxCoordinate);
  // With the limit of 8192, a width of 10000 becomes 8192 and a negative one 0.
  const int w = int(std::clamp<std::int64_t>(width, 0, MaxControlSize));
  const int h = int(std::clamp<std::int64_t>(height, 0, MaxControlSize));
  if (left != g.left() || top != g.top() || w != width || h != height) {
    qWarning("%s \"%s\": geometry %d,%d %lldx%lld is outside what a form holds, clamped to %d,%d %dx%d",
             metaObject()->className(), qPrintable(objectName()), g.left(), g.top(), static_cast<long long>(width),
             static_cast<long long>(height), left, top, w, h);
    // The qualified call bypasses this class's setGeometry. Its move and resize events may enter
    // this method again, but the geometry then lies within the limits, so it is not clamped twice.
    QWidget::setGeometry(left, top, w, h);
  }
  // Writes only a difference, so an event that follows from SetBounds finds both sides equal and
  // ends there.
  if (left != Left() || top != Top() || w != Width() || h != Height()) SetBounds(left, top, w, h);
}

// QWidget::setGeometry is not virtual. A call through a QWidget pointer misses this method, and
// the bounds then follow from moveEvent and resizeEvent.
void TQZorbiButtonPRO::setGeometry(const QRect& rect) {
  QWidget::setGeometry(rect);
  AdoptQtGeometry();
}

void TQZorbiButtonPRO::moveEvent(QMoveEvent* e) {
  TControl::moveEvent(e);
  AdoptQtGeometry();
}

void TQZorbiButtonPRO::resizeEvent(QResizeEvent* e) {
  TControl::resizeEvent(e);
  AdoptQtGeometry();
}

QString TQZorbiButtonPRO::caption() const { return ToQString(Caption()); }
void TQZorbiButtonPRO::setCaption(const QString& value) {
  QtPropertyWrite(this, "caption", value, [&] { SetCaption(FromQString(value)); });
}

QColor TQZorbiButtonPRO::buttonColor() const { return ToQColor(FButtonColor); }
void TQZorbiButtonPRO::setButtonColor(const QColor& value) {
  if (const auto color = QColorToStore(FButtonColor, value)) SetButtonColor(*color);
}

QColor TQZorbiButtonPRO::captionColor() const { return ToQColor(Font()->Color()); }
void TQZorbiButtonPRO::setCaptionColor(const QColor& value) {
  if (const auto color = QColorToStore(Font()->Color(), value)) Font()->SetColor(*color);
}

QFont TQZorbiButtonPRO::captionFont() const { return ToQtFormFont(*Font()); }

void TQZorbiButtonPRO::setCaptionFont(const QFont& value) {
  QtPropertyWrite(this, "captionFont", value, [&] { SetQtFont(value); });
}

void TQZorbiButtonPRO::SetQtFont(const QFont& value) {
  CheckRange("captionFont's point size", value.pointSize(), -1, FormReadLimits::MaxFontSize);
  // Only what differs is written: a font written back as shown keeps following the parent's.
  AssignQtFormFont(*Font(), value);
}

QPixmap TQZorbiButtonPRO::buttonMaterial() const {
  // The image the paints use, kept current by MaterialChanged.
  return FMaterialImage.isNull() ? QPixmap() : QPixmap::fromImage(FMaterialImage);
}

void TQZorbiButtonPRO::setButtonMaterial(const QPixmap& value) {
  // A picture has no short text form, so its size is passed as the value to report, for example
  // 64x32 picture.
  QtPropertyWrite(this, "buttonMaterial", QStringLiteral("%1x%2 picture").arg(value.width()).arg(value.height()),
                  [&] { SetQtMaterial(value); });
}

void TQZorbiButtonPRO::SetQtMaterial(const QPixmap& value) {
  if (std::int64_t(value.width()) * value.height() > FormReadLimits::MaxPicturePixels)
    throw EInvalidOperation("a material of " + std::to_string(value.width()) + " x " + std::to_string(value.height()) +
                            " pixels is over the limit of 16 megapixels");
  if (value.isNull()) {
    FButtonMaterial.Clear();
    return;
  }
  FButtonMaterial.SetBitmap(
      QImageToBitmap(value.toImage().convertToFormat(QImage::Format_RGB32), TPixelFormat::pf24bit));
}

QString TQZorbiButtonPRO::stringButtonRegion() const { return BytesToLatin1(FStringButtonRegion); }

bool TQZorbiButtonPRO::setStringButtonRegion(const QString& value) {
  bool stored = false;
  QtPropertyWrite(this, "stringButtonRegion", value, [&] {
    const std::optional<std::string> bytes = Latin1ToBytes(value);
    if (!bytes) throw EInvalidOperation("a region string holds characters U+0000 to U+00FF only");
    SetCheckedRegionText(*bytes);
    stored = true;
  });
  return stored;
}
