/*
 * Draws into a borrowed TBitmap and translates our fonts, pixels, picture files and regions into
 * their Qt counterparts. Shapes go through the global raster functions, lines through SetPixel,
 * and text through PaintWith, which lends the bitmap's own memory to a QPainter. A picture holds
 * its decoded bitmap and, when it was read from form data, the bytes it came from; replacing the
 * bitmap drops those bytes, so Data encodes afresh. Font setters report through OnChange only when
 * a value differs, whereas picture setters report even when the new content equals the old.
 */
#include "vcl40/Canvas.h"

#include "rtl/SafeWrite.h"
#include "rtl/SysUtils.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "vcl40/PropertyWrite.h"
#include "vcl40/QtConvert.h"

// ---- TFont

TFont::TFont() = default;
TFont::~TFont() = default;

void TFont::Changed() {
  if (OnChange) OnChange();
}

void TFont::SetCharset(TFontCharset value) {
  if (value == FCharset) return;
  FCharset = value;
  Changed();
}

void TFont::SetColor(TColor value) {
  if (value == FColor) return;
  FColor = value;
  Changed();
}

void TFont::SetHeight(int value) {
  if (value == FHeight) return;
  FHeight = value;
  Changed();
}

void TFont::SetName(const std::string& value) {
  if (value == FName) return;
  FName = value;
  Changed();
}

void TFont::SetPitch(TFontPitch value) {
  // A value that AcceptEnumValue turns down leaves the pitch as it was and notifies nobody.
  if (!AcceptEnumValue(this, "Pitch", value)) return;
  if (value == FPitch) return;
  FPitch = value;
  Changed();
}

// Worked out in 64 bits, so every int converts; a result beyond an int saturates.
int TFont::Size() const noexcept {
  // Size = -Height * 72 / PixelsPerInch, rounded as the platform's MulDiv rounds.
  const std::int64_t numerator = -std::int64_t(FHeight) * 72;
  // Half the divisor is added to the magnitude and the sign restored afterwards, because integer
  // division truncates toward zero. Height -11 gives (792 + 48) / 96 = 8 points; height 13 gives
  // -((936 + 48) / 96) = -10.
  const std::int64_t half = PixelsPerInch / 2;
  return int(numerator >= 0 ? (numerator + half) / PixelsPerInch : -((-numerator + half) / PixelsPerInch));
}

void TFont::SetSize(int points) {
  const std::int64_t numerator = std::int64_t(points) * PixelsPerInch;
  // Positive points become a negative (character) height: 8 points give -((768 + 36) / 72) = -11.
  // Size then reads 8 again, but the reverse does not hold: height -10 also reads as 8 points, and
  // writing that 8 back stores -11.
  const std::int64_t height = numerator >= 0 ? -((numerator + 36) / 72) : (-numerator + 36) / 72;
  SetHeight(int(std::clamp<std::int64_t>(height, INT_MIN, INT_MAX)));
}

void TFont::SetStyle(TFontStyles value) {
  if (value == FStyle) return;
  FStyle = value;
  Changed();
}

// OnChange is not taken over, so the listener of this font stays attached and hears one change, or
// none when the values already match.
void TFont::Assign(const TFont& source) {
  if (SameAs(source)) return;
  FCharset = source.FCharset;
  FColor = source.FColor;
  FHeight = source.FHeight;
  FName = source.FName;
  FPitch = source.FPitch;
  FStyle = source.FStyle;
  Changed();
}

bool TFont::SameAs(const TFont& other) const noexcept {
  return FCharset == other.FCharset && FColor == other.FColor && FHeight == other.FHeight && FName == other.FName &&
         FPitch == other.FPitch && FStyle == other.FStyle;
}

QString TFont::FaceFor(const std::string& name) {
  if (SameText(name, "Times New Roman")) return QStringLiteral("Liberation Serif");
  if (SameText(name, "MS Sans Serif") || SameText(name, "Arial") || SameText(name, "Tahoma") ||
      SameText(name, "Microsoft Sans Serif"))
    return QStringLiteral("Liberation Sans");
  if (SameText(name, "Courier New") || SameText(name, "Courier")) return QStringLiteral("Liberation Mono");
  return ToQString(name);
}

QFont TFont::ToQFont() const {
  QFont font(FaceFor(FName));
  // A negative height is the character height, a positive one the cell height (character plus
  // internal leading, taken as an eighth more).
  const std::int64_t pixels = FHeight < 0 ? -std::int64_t(FHeight) : (FHeight > 0 ? std::int64_t(FHeight) * 8 / 9 : 11);
  // Qt refuses a pixel size of zero or less, hence the lower bound: height 1 works out as 8 / 9 =
  // 0 and is raised to 1. Height 12 gives 96 / 9 = 10, and height 0 takes the default of 11.
  font.setPixelSize(int(std::clamp<std::int64_t>(pixels, 1, MaxPixelSize)));
  font.setBold(FStyle.testFlag(fsBold));
  font.setItalic(FStyle.testFlag(fsItalic));
  font.setUnderline(FStyle.testFlag(fsUnderline));
  font.setStrikeOut(FStyle.testFlag(fsStrikeOut));
  if (FPitch == fpFixed) font.setFixedPitch(true);
  // The test looks at the mapped face, not the stored name: "MS Sans Serif" contains "Serif" but
  // maps to Liberation Sans, so it correctly gets the sans hint.
  font.setStyleHint(FaceFor(FName).contains(QLatin1String("Serif")) ? QFont::Serif : QFont::SansSerif);
  return font;
}

// ---- TCanvasPixels

TCanvasPixels::TPixelRef::operator TColor() const noexcept { return FCanvas.Pixel(FX, FY); }

TCanvasPixels::TPixelRef& TCanvasPixels::TPixelRef::operator=(TColor color) {
  FCanvas.SetPixel(FX, FY, color);
  return *this;
}

// ---- TCanvas

TCanvas::TCanvas() : FFont(std::make_unique<TFont>()) {}
// Only the pointer is kept, so target must outlive the canvas or be replaced through SetBitmap
// first.
TCanvas::TCanvas(TBitmap* target) : FTarget(target), FFont(std::make_unique<TFont>()) {}
TCanvas::~TCanvas() = default;

// Throws before storing, so a refused mode leaves the previous one in force.
void TCanvas::SetCopyMode(std::uint32_t mode) {
  if (mode != cmSrcCopy && mode != cmSrcInvert && mode != cmSrcAnd && mode != cmSrcPaint)
    throw EInvalidOperation("Copy mode 0x" + FromQString(QString::number(mode, 16)) + " is not supported");
  FCopyMode = mode;
}

void TCanvas::FillRect(const TRect& rect) {
  if (!FTarget) return;
  ::FillRect(*FTarget, rect, FBrush.Spec());
  Changed();
}

void TCanvas::Draw(int x, int y, const TBitmap& source) {
  if (!FTarget) return;
  ::Draw(*FTarget, x, y, source, FCopyMode);
  Changed();
}

void TCanvas::FillRgn(const TRegion& region, const TBrushSpec& brush) {
  if (!FTarget) return;
  ::FillRgn(*FTarget, region, brush);
  Changed();
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
  if (!FTarget || right <= left || bottom <= top) return;
  // A pen width of 0 or less draws as 1. The min and max below keep each edge inside the rectangle
  // when the pen is wider than the shape: width 5 on a rectangle 3 wide paints a left edge of 3.
  const int w = std::max(1, FPen.Width);
  const TBrushSpec pen{FPen.Color, TBrushStyle::bsSolid};
  ::FillRect(*FTarget, Rect(left + w, top + w, right - w, bottom - w), FBrush.Spec());
  ::FillRect(*FTarget, Rect(left, top, right, std::min(bottom, top + w)), pen);
  ::FillRect(*FTarget, Rect(left, std::max(top, bottom - w), right, bottom), pen);
  ::FillRect(*FTarget, Rect(left, top, std::min(right, left + w), bottom), pen);
  ::FillRect(*FTarget, Rect(std::max(left, right - w), top, right, bottom), pen);
  Changed();
}

void TCanvas::LineTo(int x, int y) {
  // Bresenham from the pen position to (x, y), the end point excluded as the platform draws it.
  if (FTarget) {
    int x0 = FPenPos.X, y0 = FPenPos.Y;
    const int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
    const int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
    // From (0,0) to (3,1): dx = 3, dy = -1, err = 2. The first step moves x only, the second moves
    // x and y, the third x only, so (0,0), (1,0) and (2,1) are painted.
    int err = dx + dy;
    while (x0 != x || y0 != y) {
      // SetPixel clips each point to the picture and reports each one it paints, so OnChange runs
      // once per visible pixel and once more at the end of the line.
      SetPixel(x0, y0, FPen.Color);
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }
  // The pen moves even without a picture. As the end point is left unpainted, a following LineTo
  // starts by painting the joint.
  FPenPos = {x, y};
  Changed();
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  if (!FTarget || text.empty()) return;
  PaintWith([&](QPainter& painter) {
    const QFont font = FFont->ToQFont();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QString s = ToQString(text);
    // Any style but bsClear fills the text's cell with the plain brush colour; a hatch is not
    // drawn here.
    if (FBrush.Style != TBrushStyle::bsClear)
      painter.fillRect(QRect(x, y, metrics.horizontalAdvance(s), metrics.height()), ToQColor(FBrush.Color));
    painter.setPen(ToQColor(FFont->Color()));
    // The caller's y is the top of the text cell, while Qt places text by its baseline, hence the
    // added ascent.
    painter.drawText(QPoint(x, y + metrics.ascent()), s);
  });
}

// Measures with the same font and metrics as TextOut, and needs no picture.
int TCanvas::TextWidth(const std::string& text) const {
  return QFontMetrics(FFont->ToQFont()).horizontalAdvance(ToQString(text));
}

// The height of one line of the current font, whatever the text holds.
int TCanvas::TextHeight(const std::string& /*text*/) const { return QFontMetrics(FFont->ToQFont()).height(); }

TColor TCanvas::Pixel(int x, int y) const noexcept {
  if (!FTarget || x < 0 || y < 0 || x >= FTarget->Width() || y >= FTarget->Height()) return -1;
  return FTarget->Pixel(x, y);
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  if (!FTarget || x < 0 || y < 0 || x >= FTarget->Width() || y >= FTarget->Height()) return;
  FTarget->SetPixel(x, y, ColorToRGB(color));
  Changed();
}

// The callback must not resize or replace the target's pixels: bits is used again after it
// returns.
void TCanvas::PaintWith(const std::function<void(QPainter&)>& paint) {
  if (!FTarget || FTarget->Empty()) return;
  const int w = FTarget->Width(), h = FTarget->Height();
  std::uint32_t* bits = FTarget->MutableBits();
  const std::size_t n = std::size_t(w) * std::size_t(h);
  // Qt reads the spare byte of RGBX pixels as opaque alpha; ours keep it zero.
  for (std::size_t i = 0; i < n; ++i) bits[i] |= 0xFF000000u;
  {
    // The image wraps the bitmap's memory without copying. The inner scope ends the painter, then
    // the image, before the spare bytes are cleared below.
    QImage image(reinterpret_cast<uchar*>(bits), w, h, w * 4, QImage::Format_RGBX8888);
    QPainter painter(&image);
    paint(painter);
  }
  for (std::size_t i = 0; i < n; ++i) bits[i] &= 0x00FFFFFFu;
  Changed();
}

void CheckImageAllocated(const QImage& image, int width, int height) {
  if (!image.isNull() || width <= 0 || height <= 0) return;
  throw EOutOfResources("Not enough memory for a picture of " + IntToStr(width) + " x " + IntToStr(height) + " pixels");
}

QImage BitmapToQImage(const TBitmap& bitmap) {
  if (bitmap.Empty()) return QImage();
  // The windows' own format (0xFFRRGGBB), so drawing the image on them is a plain copy.
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  CheckImageAllocated(image, bitmap.Width(), bitmap.Height());
  for (int y = 0; y < bitmap.Height(); ++y) {
    const std::uint32_t* from = bitmap.ScanLine(y);
    auto* to = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
    for (int x = 0; x < bitmap.Width(); ++x) {
      const std::uint32_t p = from[x];
      // Swaps red and blue and sets the top byte: 0x00102030 becomes 0xFF302010.
      to[x] = 0xFF000000u | (p & 0xFF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
    }
  }
  return image;
}

// ---- TPicture

namespace {

// Reads byte by byte, so p needs no alignment; the caller ensures that four bytes are there.
std::uint32_t ReadLE32(const std::uint8_t* p) noexcept {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// An icon file starts with a zero word and the type word 1; a cursor file has type 2 and is
// refused.
bool IsIcon(const std::uint8_t* p, std::size_t n) noexcept {
  return n >= 6 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0;
}

}  // namespace

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Changed() {
  if (OnChange) OnChange();
}

void TPicture::SetBitmap(const TBitmap& bitmap) {
  FBitmap = bitmap;
  FIconData.clear();
  FBitmapData.clear();
  Changed();
}

void TPicture::Clear() {
  FBitmap = TBitmap();
  FIconData.clear();
  FBitmapData.clear();
  Changed();
}

// The kept file bytes are copied too, so Data of the copy returns the same bytes as the source's.
void TPicture::Assign(const TPicture& source) {
  FBitmap = source.FBitmap;
  FIconData = source.FIconData;
  FBitmapData = source.FBitmapData;
  Changed();
}

void TPicture::LoadFromFile(const std::string& path) {
  TBitmap bitmap;
  // Loaded into a local first, so an exception here leaves the current picture alone.
  bitmap.LoadFromFile(path);
  SetBitmap(bitmap);
}

QByteArray TPicture::Data() const {
  // At most one of the two byte arrays is filled. The icon file must come before the bitmap, which
  // is also set for an icon but lacks its transparency.
  if (!FIconData.isEmpty()) return FIconData;
  if (!FBitmapData.isEmpty()) return FBitmapData;
  if (FBitmap.Empty()) return {};
  const std::vector<std::uint8_t> bmp = FBitmap.SaveToMemory();
  return QByteArray(reinterpret_cast<const char*>(bmp.data()), qsizetype(bmp.size()));
}

namespace {

// Where the picture file inside form data starts: after a streamed class name and a length word.
void SkipDataPrefix(const std::uint8_t*& p, std::size_t& n) noexcept {
  // A class name as the class library streams it: a length byte and an identifier starting with T.
  if (n >= 2 && p[0] >= 2 && p[0] < 64 && p[1] == 'T' && std::size_t(p[0]) + 1 <= n) {
    // For "\x07TBitmap" len is 7 and 8 bytes are skipped. A raw BMP starts with 'B' (66) and an
    // icon with 0, both outside the accepted length range, so neither is taken for a name.
    const std::size_t len = p[0];
    bool ident = true;
    for (std::size_t i = 1; i <= len; ++i) ident = ident && std::isalnum(p[i]);
    if (ident) {
      p += len + 1;
      n -= len + 1;
    }
  }
  // The word counts only if it equals the bytes that follow it and "BM" comes next: a 1078-byte
  // BMP gives n = 1082. An icon therefore never has a length word skipped.
  if (n >= 8 && p[0] != 'B' && ReadLE32(p) == n - 4 && p[4] == 'B' && p[5] == 'M') {
    p += 4;
    n -= 4;
  }
}

}  // namespace

std::int64_t TPicture::DataPixels(const QByteArray& data) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData());
  std::size_t n = std::size_t(data.size());
  SkipDataPrefix(p, n);
  if (n == 0) return 0;
  if (n >= 2 && p[0] == 'B' && p[1] == 'M') return TBitmap::BmpPixelCount(p, n);
  if (IsIcon(p, n)) {
    QImageReader reader;
    QByteArray bytes(reinterpret_cast<const char*>(p), qsizetype(n));
    QBuffer buffer(&bytes);
    reader.setDevice(&buffer);
    reader.setFormat("ICO");
    // Asks the reader for the size without decoding the image.
    const QSize size = reader.size();
    return size.isValid() ? std::int64_t(size.width()) * size.height() : 0;
  }
  throw EInvalidGraphic("Picture data is neither a bitmap nor an icon");
}

void TPicture::SetData(const QByteArray& data) {
  if (data.isEmpty()) {
    Clear();
    return;
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData());
  std::size_t n = std::size_t(data.size());
  SkipDataPrefix(p, n);
  if (n >= 2 && p[0] == 'B' && p[1] == 'M') {
    TBitmap bitmap;
    // Decoding into a local keeps the strong guarantee: no member changes until the data has been
    // accepted.
    bitmap.LoadFromMemory(p, n);
    FBitmap = std::move(bitmap);
    FIconData.clear();
    // Stored from p on, so Data returns the bare BMP file without class name or length word.
    FBitmapData = QByteArray(reinterpret_cast<const char*>(p), qsizetype(n));
    Changed();
    return;
  }
  if (IsIcon(p, n)) {
    QImage image;
    if (!image.loadFromData(p, qsizetype(n), "ICO") || image.isNull())
      throw EInvalidGraphic("Icon data is not a valid icon");
    // Taken before the conversion: a failed one yields a null image of size 0 x 0, which
    // CheckImageAllocated would let pass.
    const QSize size = image.size();
    image = image.convertToFormat(QImage::Format_ARGB32);
    CheckImageAllocated(image, size.width(), size.height());
    TBitmap bitmap(image.width(), image.height(), TPixelFormat::pf32bit);
    for (int y = 0; y < image.height(); ++y) {
      // Only the colour channels are carried over; the alpha survives in FIconData alone.
      const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x)
        bitmap.SetPixel(x, y, RGB(qRed(line[x]), qGreen(line[x]), qBlue(line[x])));
    }
    FBitmap = std::move(bitmap);
    // Kept whole, class name included, unlike the BMP case; ToQIcon has to skip the name again.
    FIconData = data;
    FBitmapData.clear();
    Changed();
    return;
  }
  throw EInvalidGraphic("Picture data is neither a bitmap nor an icon");
}

QIcon TPicture::ToQIcon() const {
  if (!FIconData.isEmpty()) {
    // Decodes the kept icon file again to regain its transparency; if that fails, the opaque
    // bitmap serves instead.
    QImage image;
    const QByteArray data = Data();
    // Skip a class-name prefix, as SetData does.
    const int skip = (data.size() > 1 && data[1] == 'T') ? 1 + static_cast<unsigned char>(data[0]) : 0;
    if (image.loadFromData(data.mid(skip), "ICO")) return QIcon(QPixmap::fromImage(image));
  }
  if (FBitmap.Empty()) return QIcon();
  return QIcon(QPixmap::fromImage(BitmapToQImage(FBitmap)));
}

void SaveImageFile(const QImage& image, const std::string& path) {
  QByteArray format = "png";
  const std::size_t dot = path.rfind('.');
  // A dot counts only after the last slash: "shots.d/a" has no suffix and is written as png, under
  // its name unchanged.
  if (dot != std::string::npos && path.find('/', dot) == std::string::npos) {
    const QByteArray suffix = QByteArray(path.c_str() + dot + 1).toLower();
    if (QImageWriter::supportedImageFormats().contains(suffix)) format = suffix;
  }
  // Encoded in memory first, so an image that cannot be encoded never touches the file.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (image.isNull() || !image.save(&buffer, format.constData()))
    throw EFileError("Cannot write file \"" + path + "\": the image cannot be encoded as " + format.constData());
  WriteFileSafely(path, std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

QRegion RegionToQRegion(const TRegion& region) {
  constexpr int Limit = 1 << 24;
  std::vector<QRect> rects;
  rects.reserve(region.Count());
  for (const TRect& r : region.Rects()) {
    const int left = std::clamp(r.Left, -Limit, Limit), right = std::clamp(r.Right, -Limit, Limit);
    const int top = std::clamp(r.Top, -Limit, Limit), bottom = std::clamp(r.Bottom, -Limit, Limit);
    // A rectangle wholly beyond the limit has both edges clamped to the same value and is dropped
    // here.
    if (left < right && top < bottom) rects.emplace_back(left, top, right - left, bottom - top);
  }
  QRegion result;
  // setRects takes the array as it stands and needs it free of overlaps, in bands from top to
  // bottom and left to right within each. The loop keeps the order of Rects(), so that order must
  // already fit.
  if (!rects.empty()) result.setRects(rects.data(), int(rects.size()));
  return result;
}
