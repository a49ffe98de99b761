/*
 * Converts text, colours, fonts and images between the class library's types and Qt's. ToQString
 * chooses an encoding by looking at the bytes, whereas BytesToLatin1 and Latin1ToBytes map one
 * byte to one character and so lose nothing. QColorToStore and AssignQtFormFont compare with the
 * present value first, so writing back what was shown changes nothing.
 */
#include "vcl40/QtConvert.h"

#include <QFile>
#include <QMetaType>
#include <mutex>

#include "rtl/SysUtils.h"
#include "vcl40/Canvas.h"

QString ToQString(std::string_view text) {
  // Validity is checked, not guessed from U+FFFD in Qt's result: valid UTF-8 may hold U+FFFD.
  if (IsValidUtf8(text)) return QString::fromUtf8(text.data(), qsizetype(text.size()));
  // Latin-1 gives every byte a character, so this cannot fail. A lone byte E9 becomes U+00E9,
  // which FromQString then returns as the two UTF-8 bytes C3 A9, not as E9.
  return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

std::string FromQString(const QString& text) { return text.toStdString(); }

std::string FromQFileName(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString ToQFileName(std::string_view path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

QString BytesToLatin1(std::string_view bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::optional<std::string> Latin1ToBytes(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar c : text) {
    // One character out of range refuses the whole text; no partial bytes are returned. Surrogates
    // are above 0xFF too.
    if (c.unicode() > 0xFF) return std::nullopt;
    bytes.push_back(static_cast<char>(c.unicode()));
  }
  return bytes;
}

void RegisterLatin1BytesConversion() {
  static std::once_flag once;
  std::call_once(once, [] {
    QMetaType::registerConverterFunction(
        [](const void* from, void* to) {
          std::optional<std::string> bytes = Latin1ToBytes(*static_cast<const QString*>(from));
          // Returning false makes Qt report the conversion as failed.
          if (!bytes) return false;
          *static_cast<std::string*>(to) = std::move(*bytes);
          return true;
        },
        QMetaType::fromType<QString>(), QMetaType::fromType<std::string>());
  });
}

QColor ToQColor(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor ToTColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }

std::optional<TColor> QColorToStore(TColor current, const QColor& value) {
  if (!value.isValid()) return std::nullopt;
  const TColor plain = ToTColor(value);
  // Compared as resolved RGB: if current is a system colour that resolves to 192,192,192 and Qt
  // writes that grey, the system colour stays.
  if (ColorToRGB(current) == plain) return std::nullopt;
  return plain;
}

QFont ToQtFormFont(const TFont& font) {
  QFont f(ToQString(font.Name()));
  // Qt accepts only point sizes above zero; otherwise its default size stays.
  if (font.Size() > 0) f.setPointSize(font.Size());
  f.setBold(font.Style().testFlag(fsBold));
  f.setItalic(font.Style().testFlag(fsItalic));
  f.setUnderline(font.Style().testFlag(fsUnderline));
  f.setStrikeOut(font.Style().testFlag(fsStrikeOut));
  return f;
}

void AssignQtFormFont(TFont& font, const QFont& value) {
  const std::string name = FromQString(value.family());
  if (!name.empty() && name != font.Name()) font.SetName(name);
  // Qt reports -1 for a font sized in pixels, and then our size is kept.
  if (value.pointSize() > 0 && value.pointSize() != font.Size()) font.SetSize(value.pointSize());
  TFontStyles style;
  if (value.bold()) style |= fsBold;
  if (value.italic()) style |= fsItalic;
  if (value.underline()) style |= fsUnderline;
  if (value.strikeOut()) style |= fsStrikeOut;
  if (style != font.Style()) font.SetStyle(style);
}

TBitmap QImageToBitmap(const QImage& image, TPixelFormat format) {
  if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) {
    const QImage converted =
        image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // A null image has neither of the two accepted formats, so the check stands before the
    // recursion, which otherwise goes just one level deep.
    CheckImageAllocated(converted, image.width(), image.height());
    return QImageToBitmap(converted, format);
  }
  TBitmap bitmap(image.width(), image.height(), format);
  bool opaque = true;
  for (int y = 0; y < image.height(); ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    std::uint32_t* dst = bitmap.MutableScanLine(y);
    for (int x = 0; x < image.width(); ++x) {
      // Red and blue change places and alpha is dropped: 0xFF102030 becomes 0x00302010.
      dst[x] = static_cast<std::uint32_t>(RGB(qRed(src[x]), qGreen(src[x]), qBlue(src[x])));
      opaque = opaque && qAlpha(src[x]) == 255;
    }
  }
  // The alpha plane is touched only when some pixel needs it. The pointer runs on from row to row,
  // so the plane has no padding between rows.
  if (!opaque) {
    std::uint8_t* a = bitmap.MutableAlpha();
    for (int y = 0; y < image.height(); ++y) {
      const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x) *a++ = static_cast<std::uint8_t>(qAlpha(src[x]));
    }
  }
  return bitmap;
}
