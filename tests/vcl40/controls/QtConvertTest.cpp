#include <gtest/gtest.h>

#include <QColor>
#include <QString>
#include <string>

#include "vcl40/QtConvert.h"

namespace {

TEST(QtConvert, TextIsUtf8WhenValidElseLatin1) {
  struct TCase {
    std::string Bytes;
    QString Text;
  };
  const TCase cases[] = {
      {"Ok", QStringLiteral("Ok")},
      {"Gr\303\274\303\237e", QString::fromUtf16(u"Grüße")},
      {"Gr\374\337e", QString::fromUtf16(u"Grüße")},  // Latin-1
      // Valid UTF-8 that holds U+FFFD stays UTF-8; it used to be taken for Latin-1.
      {"a\357\277\275b", QString::fromUtf16(u"a\uFFFDb")},
      // U+FFFD beside a byte that breaks UTF-8: the whole text is Latin-1.
      {"\xEF\xBF\xBD\xFC", QString::fromUtf16(u"\u00EF\u00BF\u00BD\u00FC")},
      {"\xF0\x9D\x84\x9E", QString::fromUtf16(u"\U0001D11E")},
      {"", QString()},
  };
  for (const TCase& c : cases) EXPECT_EQ(ToQString(c.Bytes), c.Text) << c.Bytes;
}

TEST(QtConvert, ColoursResolveSystemColours) {
  EXPECT_EQ(ToQColor(clPurple), QColor(128, 0, 128));
  EXPECT_EQ(ToQColor(RGB(1, 2, 3)), QColor(1, 2, 3));
  EXPECT_EQ(ToQColor(clBtnFace), QColor(212, 208, 200));
  EXPECT_EQ(ToQColor(clWindowText), QColor(0, 0, 0));
}

}  // namespace
