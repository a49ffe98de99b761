#include "vcl40/QtConvert.h"

#include "rtl/SysUtils.h"

QString ToQString(std::string_view text) {
  // Validity is checked, not guessed from U+FFFD in Qt's result: valid UTF-8 may hold U+FFFD.
  if (IsValidUtf8(text)) return QString::fromUtf8(text.data(), qsizetype(text.size()));
  return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QColor ToQColor(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor ToTColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }
