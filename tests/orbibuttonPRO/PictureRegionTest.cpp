// The picture-to-region API against the command line: the same picture and settings give the same
// region text byte for byte, from a file and from a QImage, and the text and QRegion agree.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "ButtonTestUtil.h"
#include "orbibuttonPRO/PictureRegion.h"
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "rtl/Bitmap.h"
#include "rtl/Raster.h"
#include "rtl/RegionText.h"
#include "vcl40/QtConvert.h"

namespace {

// The compiled-in source directory makes the picture paths independent of the directory the test
// is started from.
const std::string kPictures = RGN_SOURCE_DIR "/tests/data/pictures/";

class PictureRegion : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps two test processes running at once from writing into one
    // directory. Tests within one process share the name, so TearDown removes the directory before
    // the next SetUp creates it again.
    Dir = std::filesystem::temp_directory_path() / ("picture_region_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override {
    // With an error_code, remove_all reports a failure there instead of throwing, so a file that
    // cannot be deleted does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
  }

  // A picture with a shape in two colours on white, a little noise at its edge.
  std::string Shapes() {
    TBitmap picture(90, 60, TPixelFormat::pf24bit, clWhite);
    FillRect(picture, Rect(5, 4, 50, 40), TBrushSpec{clBlack, TBrushStyle::bsSolid});
    FillRect(picture, Rect(30, 20, 80, 55), TBrushSpec{RGB(200, 40, 40), TBrushStyle::bsSolid});
    // The 40 noise pixels step through x by 37 modulo 90 and through y by 11 modulo 20, from row
    // 40 down. At i = 17 that gives x = 629 mod 90 = 89, and at i = 9 it gives y = 40 + 99 mod 20
    // = 59, so both the last column and the last row hold a pixel that is not white. The button
    // test below needs this for its extent of 90 x 60.
    for (int i = 0; i < 40; ++i) picture.SetPixel((i * 37) % 90, 40 + (i * 11) % 20, RGB(i * 6, 250 - i * 3, 10));
    const std::string path = (Dir / "shapes.bmp").string();
    picture.SaveToFile(path);
    return path;
  }

  // rgnedit's region string for path with these settings.
  std::string CommandLine(const std::string& path, const TRegionSettings& s) {
    const std::string out = (Dir / "out.txt").string();
    // The settings are spelled out as options, so that a default of the command line cannot differ
    // unnoticed from the API's.
    QStringList args = {QString::fromStdString(path),
                        s.BackMode ? "--background" : "--foreground",
                        "--back-color",
                        QString::number(ToTColor(s.BackColor)),
                        "--fore-color",
                        QString::number(ToTColor(s.ForeColor)),
                        "--accuracy",
                        QString::number(s.Accuracy),
                        "--smooth",
                        QString::number(s.Smooth),
                        "--view",
                        QStringLiteral("%1x%2").arg(s.View.width()).arg(s.View.height()),
                        "-o",
                        QString::fromStdString(out)};
    QProcess rgnedit;
    rgnedit.start(QStringLiteral(RGNEDIT_PATH), args);
    // waitForFinished also returns false for a program that never started. A fatal assertion
    // cannot stand in a function that returns a value, so the failure is added here and the empty
    // result stops the caller at its ASSERT_FALSE.
    if (!rgnedit.waitForFinished(60000) || rgnedit.exitCode() != 0) {
      ADD_FAILURE() << "rgnedit: " << rgnedit.readAllStandardError().toStdString();
      return {};
    }
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path Dir;
};

TEST_F(PictureRegion, TheSameBytesAsTheCommandLineFromFileAndImage) {
  const std::string shapes = Shapes();
  const std::string sample = AssetPath("sample.bmp");
  // The braces fill the settings in the order back mode, back colour, fore colour, accuracy,
  // smooth, view. The first entry therefore scans for the foreground black with accuracy 10 and
  // smooth 3.
  const struct {
    const char* Name;
    std::string Path;
    TRegionSettings Settings;
    bool AsImage = true;  // Qt's own reader gives the same pixels (not so for a JPEG's decoder)
  } cases[] = {
      {"foreground black, smoothed", shapes, {false, Qt::white, Qt::black, 10, 3}},
      {"background white, exact", shapes, {true, Qt::white, Qt::black, 0, 1}},
      {"background white, wide and smoothed", shapes, {true, Qt::white, Qt::black, 120, 7}},
      {"the dialog's first settings on the sample", sample, TRegionSettings{}},
      {"the sample, foreground", sample, {false, QColor(128, 0, 128), QColor(255, 255, 255), 60, 5}},
      {"nothing selected: the view", shapes, {true, Qt::white, Qt::black, 255, 1, QSize(33, 44)}},
      // Transparency keyed as seen over the back colour, from the file and from a QImage alike.
      {"a transparent PNG, background", kPictures + "png/hard-ring.png", {true, Qt::white, Qt::black, 8, 1}},
      {"a transparent PNG, foreground", kPictures + "png/magick-rgba.png", {false, Qt::green, Qt::black, 40, 3}},
      {"a JPEG", kPictures + "jpeg/baseline.jpg", {true, Qt::white, Qt::black, 30, 3}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string expected = CommandLine(c.Path, c.Settings);
    ASSERT_FALSE(expected.empty());
    QString error;
    const std::optional<QString> fromFile =
        RegionTextFromPictureFile(QString::fromStdString(c.Path), c.Settings, &error);
    ASSERT_TRUE(fromFile) << error.toStdString();
    EXPECT_EQ(Latin1ToBytes(*fromFile), expected);
    if (!c.AsImage) continue;
    const std::optional<QString> fromImage =
        RegionTextFromPicture(QImage(QString::fromStdString(c.Path)), c.Settings, &error);
    ASSERT_TRUE(fromImage) << error.toStdString();
    EXPECT_EQ(*fromImage, *fromFile);

    const std::optional<QRegion> region = RegionFromPicture(QImage(QString::fromStdString(c.Path)), c.Settings);
    ASSERT_TRUE(region);
    // Text and region are checked both ways: the text decodes to the region and the region encodes
    // to the same text, so a rectangle lost or moved in either conversion shows.
    EXPECT_EQ(*region, RegionFromRegionText(*fromFile).value());
    EXPECT_EQ(RegionTextFromRegion(*region), *fromFile);
    EXPECT_EQ(RegionFromPictureFile(QString::fromStdString(c.Path), c.Settings).value(), *region);
  }
}

TEST_F(PictureRegion, AButtonShapedFromThePictureIsTheRegion) {
  TRegionSettings settings;
  settings.BackColor = Qt::white;
  settings.Smooth = 1;
  const std::optional<QString> text = RegionTextFromPictureFile(QString::fromStdString(Shapes()), settings);
  ASSERT_TRUE(text);
  QWidget parent;
  auto* button = new TQZorbiButtonPRO(&parent);
  ASSERT_TRUE(button->setStringButtonRegion(*text));
  EXPECT_EQ(button->mask(), RegionFromRegionText(*text).value());
  EXPECT_EQ(button->RegionExtent(), (TPoint{90, 60}));  // the noise reaches the right edge
}

TEST_F(PictureRegion, BadInputSaysWhyAndGivesNothing) {
  const QImage picture(QString::fromStdString(Shapes()));
  TRegionSettings accuracy;
  accuracy.Accuracy = 256;
  TRegionSettings smooth;
  smooth.Smooth = -1;
  QString error;
  // 256 and -1 lie one step outside the ranges given in the messages. One error string serves
  // these calls, so each comparison reads what the call just before it wrote.
  EXPECT_FALSE(RegionFromPicture(picture, accuracy, &error));
  EXPECT_EQ(error, QStringLiteral("Accuracy must be 0 to 255, not 256"));
  EXPECT_FALSE(RegionTextFromPicture(picture, smooth, &error));
  EXPECT_EQ(error, QStringLiteral("Smooth must be 0 to 100, not -1"));
  EXPECT_FALSE(RegionFromPicture(QImage(), TRegionSettings{}, &error));
  EXPECT_EQ(error, QStringLiteral("the picture is empty"));
  const QString missing = QString::fromStdString((Dir / "missing.bmp").string());
  EXPECT_FALSE(RegionFromPictureFile(missing, TRegionSettings{}, &error));
  EXPECT_TRUE(error.contains(missing)) << error.toStdString();
  EXPECT_FALSE(RegionFromRegionText(QStringLiteral("typed text"), &error));
  EXPECT_TRUE(error.contains(QStringLiteral("not 64 + 32 x N"))) << error.toStdString();
  // 64 characters is a valid length, 64 + 32 x 0, so here the characters themselves are at fault:
  // U+2021 lies above 0xFF and stands for no single byte.
  EXPECT_FALSE(RegionFromRegionText(QString(QChar(0x2021)).repeated(64), &error));
  EXPECT_FALSE(RegionFromRegionText(QStringLiteral("x"), nullptr));  // no error wanted: none written
}

}  // namespace
