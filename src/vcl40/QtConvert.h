// The class library's values as Qt takes them: the one place that decides how our 8-bit text, our
// colours, fonts and pictures become Qt's and come back.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "rtl/Bitmap.h"
#include "rtl/Graphics.h"

class TFont;

// Text of the class library is 8-bit: UTF-8 when it is valid UTF-8, else Latin-1 (form
// descriptions written by older tools hold Latin-1 bytes).
QString ToQString(std::string_view text);
// Qt's text as the class library keeps it: UTF-8.
std::string FromQString(const QString& text);

// A file name as the system holds it (QFile's encoding), and back.
std::string FromQFileName(const QString& path);
QString ToQFileName(std::string_view path);

// Bytes that are not text (a region string) as Qt text, one character per byte with the same code,
// and back; Latin1ToBytes refuses (nullopt) a character above U+00FF.
QString BytesToLatin1(std::string_view bytes);
std::optional<std::string> Latin1ToBytes(const QString& text);
// Qt has no conversion from its text to std::string; this registers Latin1ToBytes as that
// conversion (a character above U+00FF refused), for Qt's form tools writing a String property such
// as a region string. Only the first call registers; it adds a conversion Qt refused before.
void RegisterLatin1BytesConversion();

// The colour's RGB value, system colours resolved.
QColor ToQColor(TColor color);
// Qt's colour as a plain TColor (alpha dropped).
TColor ToTColor(const QColor& color);
// The colour to store when Qt writes value over current: none while current already shows as
// value (so a system colour survives being shown and written back) or value is invalid.
std::optional<TColor> QColorToStore(TColor current, const QColor& value);

// The font as Qt's form tools show it: family, point size (when set) and style.
QFont ToQtFormFont(const TFont& font);
// Takes over what differs in value (family, point size when set, style), so a font written back as
// shown keeps following its parent's.
void AssignQtFormFont(TFont& font, const QFont& value);

// The image's pixels as 0x00BBGGRR in a picture of the given format, with an alpha plane when some
// pixel is not opaque. Images of other formats than RGB32 and ARGB32 are converted first.
TBitmap QImageToBitmap(const QImage& image, TPixelFormat format);
