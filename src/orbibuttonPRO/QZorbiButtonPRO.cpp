#include "orbibuttonPRO/QZorbiButtonPRO.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>

#include "orbibuttonPRO/ButtonLook.h"
#include "rtl/RegionText.h"
#include "vcl40/QtConvert.h"

namespace {

void CheckDepth(const char* name, int value) {
  if (value < 0 || value > TQZorbiButtonPRO::MaxDepth)
    throw EInvalidOperation(std::string(name) + " must be 0 to " + std::to_string(TQZorbiButtonPRO::MaxDepth) +
                            ", not " + std::to_string(value));
}

void CheckFinite(const char* name, double value) {
  if (!std::isfinite(value)) throw EInvalidOperation(std::string(name) + " must be a finite number");
}

template <class E>
void CheckEnum(const char* name, E value, E last) {
  if (static_cast<int>(value) < 0 || static_cast<int>(value) > static_cast<int>(last))
    throw EInvalidOperation(std::string(name) + " has no value " + std::to_string(static_cast<int>(value)));
}

}  // namespace

TQZorbiButtonPRO::TQZorbiButtonPRO(TComponent* AOwner) : TControl(AOwner) {
  setFocusPolicy(Qt::StrongFocus);
  SetTabStop(true);
  FButtonMaterial.OnChange = [this] { MaterialChanged(); };
  UpdateShape();
}

TQZorbiButtonPRO::~TQZorbiButtonPRO() = default;

void TQZorbiButtonPRO::SetCaptionAngle(int value) {
  if (value == FCaptionAngle) return;
  FCaptionAngle = value;
  Refresh();
}

void TQZorbiButtonPRO::SetButtonColor(TColor value) {
  FButtonColor = value;
  Refresh();
}

void TQZorbiButtonPRO::SetButtonKind(TButtonKind value) {
  CheckEnum("ButtonKind", value, bkCross1);
  if (value == FButtonKind) return;
  FButtonKind = value;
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
  std::optional<TRegion> region;
  if (!value.empty()) {
    try {
      TRegion decoded = RegionFromText(value);
      if (!decoded.IsEmpty()) region = std::move(decoded);
    } catch (const Exception&) {
      // Not a region text: the kind's outline stays (see the header comment).
    }
  }
  FStringButtonRegion = value;
  FTextRegion = std::move(region);
  UpdateShape();
  Refresh();
}

void TQZorbiButtonPRO::MaterialChanged() {
  FMaterialImage = FButtonMaterial.Empty() ? QImage() : BitmapToQImage(FButtonMaterial.Bitmap());
  Refresh();
}

void TQZorbiButtonPRO::UpdateShape() {
  // A button too large to paint (see RenderButton) keeps its bounds as its shape rather than having
  // an outline worked out pixel by pixel over billions of pixels.
  const bool paintable = std::int64_t(Width()) * Height() <= TBitmap::MaxPixels;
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
  UpdateShape();
}

void TQZorbiButtonPRO::Refresh() {
  // Painting renders afresh, so a repaint is all a change needs.
  if (isVisible())
    repaint();
  else
    update();
}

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
  look.ShowFocus = FShowFocusRGN && hasFocus();
  return look;
}

void TQZorbiButtonPRO::paintEvent(QPaintEvent*) {
  Guarded([this] {
    const TButtonLook look = Look();
    if (FFace.isNull() || !SameLook(look, FFaceLook) || !(FShape == FFaceShape)) {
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
  if (value == FPressed) return;
  FPressed = value;
  Refresh();
}

// Mouse and keys: the base class's handlers are not called, so a click is fired here alone,
// only for a press and release inside the shape.
void TQZorbiButtonPRO::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (!FShape.Contains(p.x(), p.y())) {
    e->ignore();
    return;
  }
  e->accept();
  const TShiftState shift = ShiftFromQt(e->modifiers(), e->buttons());
  const TMouseButton button = e->button() == Qt::RightButton    ? mbRight
                              : e->button() == Qt::MiddleButton ? mbMiddle
                                                                : mbLeft;
  if (e->button() == Qt::LeftButton) {
    FMouseDown = true;
    if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
    SetPressed(true);
  }
  Guarded([&] { MouseDown(button, shift, p.x(), p.y()); });
}

void TQZorbiButtonPRO::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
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
  const bool click = e->button() == Qt::LeftButton && FMouseDown && FShape.Contains(p.x(), p.y());
  if (e->button() == Qt::LeftButton) {
    FMouseDown = false;
    SetPressed(FKeyDown);
  }
  Guarded([&] { MouseUp(button, shift, p.x(), p.y()); });
  if (click) Guarded([this] { Click(); });
}

// A quick second click is a click of its own, as on any push button.
void TQZorbiButtonPRO::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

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
    if (!FKeyDown) return;
    FKeyDown = false;
    SetPressed(FMouseDown);
    Guarded([this] { Click(); });
    return;
  }
  TControl::keyReleaseEvent(e);
}

void TQZorbiButtonPRO::focusInEvent(QFocusEvent* e) {
  TControl::focusInEvent(e);
  if (FShowFocusRGN) Refresh();
}

void TQZorbiButtonPRO::focusOutEvent(QFocusEvent* e) {
  TControl::focusOutEvent(e);
  FKeyDown = false;  // a Space released elsewhere is no click
  SetPressed(FMouseDown);
  if (FShowFocusRGN) Refresh();
}

// Qt forms place the button with Qt's geometry; without a class-library parent that is its bounds.
void TQZorbiButtonPRO::AdoptQtGeometry() {
  if (Parent() || !parentWidget()) return;
  const QRect g = geometry();
  if (g.x() != Left() || g.y() != Top() || g.width() != Width() || g.height() != Height())
    SetBounds(g.x(), g.y(), g.width(), g.height());
}

void TQZorbiButtonPRO::moveEvent(QMoveEvent* e) {
  TControl::moveEvent(e);
  AdoptQtGeometry();
}

void TQZorbiButtonPRO::resizeEvent(QResizeEvent* e) {
  TControl::resizeEvent(e);
  AdoptQtGeometry();
}

QString BytesToLatin1(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::optional<std::string> Latin1ToBytes(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar c : text) {
    if (c.unicode() > 0xFF) return std::nullopt;
    bytes.push_back(static_cast<char>(c.unicode()));
  }
  return bytes;
}

namespace {

// The colour to store for a Qt colour written over current: current itself while it shows as that
// colour, so a system colour survives being shown and written back unchanged.
std::optional<TColor> ColorToStore(TColor current, const QColor& value) {
  if (!value.isValid()) return std::nullopt;
  const TColor plain = ToTColor(value);
  if (ColorToRGB(current) == plain) return std::nullopt;
  return plain;
}

}  // namespace

QString TQZorbiButtonPRO::caption() const { return ToQString(Caption()); }
void TQZorbiButtonPRO::setCaption(const QString& value) { SetCaption(value.toStdString()); }

QColor TQZorbiButtonPRO::buttonColor() const { return ToQColor(FButtonColor); }
void TQZorbiButtonPRO::setButtonColor(const QColor& value) {
  if (const auto color = ColorToStore(FButtonColor, value)) SetButtonColor(*color);
}

QColor TQZorbiButtonPRO::captionColor() const { return ToQColor(Font()->Color()); }
void TQZorbiButtonPRO::setCaptionColor(const QColor& value) {
  if (const auto color = ColorToStore(Font()->Color(), value)) Font()->SetColor(*color);
}

QFont TQZorbiButtonPRO::captionFont() const {
  const TFont& font = *Font();
  QFont f(ToQString(font.Name()));
  if (font.Size() > 0) f.setPointSize(font.Size());
  f.setBold(font.Style().testFlag(fsBold));
  f.setItalic(font.Style().testFlag(fsItalic));
  f.setUnderline(font.Style().testFlag(fsUnderline));
  f.setStrikeOut(font.Style().testFlag(fsStrikeOut));
  return f;
}

void TQZorbiButtonPRO::setCaptionFont(const QFont& value) {
  TFont& font = *Font();
  // Only what differs is written: a font written back as shown keeps following the parent's.
  const std::string name = value.family().toStdString();
  if (!name.empty() && name != font.Name()) font.SetName(name);
  if (value.pointSize() > 0 && value.pointSize() != font.Size()) font.SetSize(value.pointSize());
  TFontStyles style;
  if (value.bold()) style |= fsBold;
  if (value.italic()) style |= fsItalic;
  if (value.underline()) style |= fsUnderline;
  if (value.strikeOut()) style |= fsStrikeOut;
  if (style != font.Style()) font.SetStyle(style);
}

QPixmap TQZorbiButtonPRO::buttonMaterial() const {
  // The image the paints use, kept current by MaterialChanged.
  return FMaterialImage.isNull() ? QPixmap() : QPixmap::fromImage(FMaterialImage);
}

void TQZorbiButtonPRO::setButtonMaterial(const QPixmap& value) {
  if (value.isNull()) {
    FButtonMaterial.Clear();
    return;
  }
  const QImage image = value.toImage().convertToFormat(QImage::Format_RGB32);
  TBitmap bitmap(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    std::uint32_t* dst = bitmap.MutableScanLine(y);
    for (int x = 0; x < image.width(); ++x)
      dst[x] = static_cast<std::uint32_t>(RGB(qRed(src[x]), qGreen(src[x]), qBlue(src[x])));
  }
  FButtonMaterial.SetBitmap(bitmap);
}

QString TQZorbiButtonPRO::stringButtonRegion() const { return BytesToLatin1(FStringButtonRegion); }

bool TQZorbiButtonPRO::setStringButtonRegion(const QString& value) {
  const std::optional<std::string> bytes = Latin1ToBytes(value);
  if (!bytes) return false;
  if (!bytes->empty()) {
    try {
      DecodeRegionText(*bytes);
    } catch (const Exception&) {
      return false;
    }
  }
  SetStringButtonRegion(*bytes);
  return true;
}
