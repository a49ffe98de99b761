#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <optional>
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

TEST(QtConvert, QtTextComesBackAsUtf8) {
  EXPECT_EQ(FromQString(QString::fromUtf16(u"Gr\u00FC\u00DFe \U0001D11E")), "Gr\303\274\303\237e \xF0\x9D\x84\x9E");
  EXPECT_EQ(FromQString(ToQString("Gr\374\337e")), "Gr\303\274\303\237e");  // Latin-1 read, UTF-8 kept
  EXPECT_EQ(FromQString(QString()), "");
}

// Bytes that are not text: every byte one character of the same code, and back.
TEST(QtConvert, BytesAreOneCharacterEach) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const QString text = BytesToLatin1(all);
  ASSERT_EQ(text.size(), 256);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(text[b].unicode(), b);
  EXPECT_EQ(Latin1ToBytes(text), all);
  EXPECT_EQ(Latin1ToBytes(QString::fromUtf16(u"ab\u0100")), std::nullopt);
  EXPECT_EQ(Latin1ToBytes(QString()), std::string());
}

TEST(QtConvert, ColourToStoreKeepsWhatShowsTheSame) {
  EXPECT_EQ(QColorToStore(clBtnFace, QColor(212, 208, 200)), std::nullopt);  // shown resolved, written back
  EXPECT_EQ(QColorToStore(clBtnFace, QColor(1, 2, 3)), RGB(1, 2, 3));
  EXPECT_EQ(QColorToStore(clRed, QColor()), std::nullopt);
}

// Pixels as the class library holds them, in the format asked for; an alpha plane only where some
// pixel is not opaque; images of other formats converted first.
TEST(QtConvert, ImagesBecomeBitmaps) {
  QImage opaque(3, 2, QImage::Format_RGB32);
  opaque.fill(qRgb(10, 20, 30));
  opaque.setPixel(2, 1, qRgb(200, 100, 50));
  for (const TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    const TBitmap bitmap = QImageToBitmap(opaque, format);
    EXPECT_EQ(bitmap.PixelFormat(), format);
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.Pixel(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(bitmap.Pixel(2, 1), RGB(200, 100, 50));
    EXPECT_FALSE(bitmap.HasAlpha());
  }

  QImage translucent(2, 1, QImage::Format_ARGB32);
  translucent.setPixel(0, 0, qRgba(1, 2, 3, 255));
  translucent.setPixel(1, 0, qRgba(4, 5, 6, 7));
  const TBitmap withAlpha = QImageToBitmap(translucent, TPixelFormat::pf32bit);
  ASSERT_TRUE(withAlpha.HasAlpha());
  EXPECT_EQ(withAlpha.Pixel(1, 0), RGB(4, 5, 6));
  EXPECT_EQ(withAlpha.Alpha(0, 0), 255);
  EXPECT_EQ(withAlpha.Alpha(1, 0), 7);

  QImage indexed(2, 1, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(9, 8, 7), qRgb(250, 0, 5)});
  indexed.setPixel(0, 0, 1);
  indexed.setPixel(1, 0, 0);
  const TBitmap converted = QImageToBitmap(indexed, TPixelFormat::pf24bit);
  EXPECT_EQ(converted.Pixel(0, 0), RGB(250, 0, 5));
  EXPECT_EQ(converted.Pixel(1, 0), RGB(9, 8, 7));
  EXPECT_FALSE(converted.HasAlpha());
}

TEST(QtConvert, ColoursResolveSystemColours) {
  EXPECT_EQ(ToQColor(clPurple), QColor(128, 0, 128));
  EXPECT_EQ(ToQColor(RGB(1, 2, 3)), QColor(1, 2, 3));
  EXPECT_EQ(ToQColor(clBtnFace), QColor(212, 208, 200));
  EXPECT_EQ(ToQColor(clWindowText), QColor(0, 0, 0));
}

}  // namespace
