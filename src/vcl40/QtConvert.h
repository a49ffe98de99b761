// The class library's values as Qt takes them: the one place that decides how our 8-bit text and
// our colours become QString and QColor.
#pragma once

#include <QColor>
#include <QString>
#include <string_view>

#include "rtl/Graphics.h"

// Text of the class library is 8-bit: UTF-8 when it is valid UTF-8, else Latin-1 (form
// descriptions written by older tools hold Latin-1 bytes).
QString ToQString(std::string_view text);

// The colour's RGB value, system colours resolved.
QColor ToQColor(TColor color);
// Qt's colour as a plain TColor (alpha dropped).
TColor ToTColor(const QColor& color);
