// How GoogleTest prints Qt's values in a failure, instead of their bytes: every test program takes
// this header first (rgn_test), and it says nothing to a program that cannot reach Qt's headers.
#pragma once

#if __has_include(<QString>)
#include <gtest/gtest-printers.h>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << testing::PrintToString(text.toStdString()); }
inline void PrintTo(const QPoint& point, std::ostream* os) { *os << "QPoint(" << point.x() << ',' << point.y() << ')'; }
inline void PrintTo(const QSize& size, std::ostream* os) {
  *os << "QSize(" << size.width() << " x " << size.height() << ')';
}
inline void PrintTo(const QRect& rect, std::ostream* os) {
  *os << "QRect(" << rect.x() << ',' << rect.y() << ' ' << rect.width() << " x " << rect.height() << ')';
}
#endif

#if __has_include(<QColor>)
#include <QColor>

inline void PrintTo(const QColor& color, std::ostream* os) {
  *os << "QColor(" << color.red() << ',' << color.green() << ',' << color.blue() << ',' << color.alpha() << ')';
}
#endif
