/*
 * Turns pictures and region strings into Qt regions and back by chaining small converters. A
 * picture becomes a TBitmap, Calculate scans it into a TRegion, and the result leaves as a QRegion
 * or as text with one character per byte. The entry points that return an optional run their whole
 * chain inside Guard, so an exception from any step ends as nullopt plus a message. No state is
 * kept between calls.
 */
#include "orbibuttonPRO/PictureRegion.h"

#include <exception>
#include <string>
#include <vector>

#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "rtl/Bitmap.h"
#include "rtl/Picture.h"
#include "rtl/RegionText.h"
#include "vcl40/QtConvert.h"

namespace {

// Picture files as the dialog and rgnedit read them: BMP, PNG or JPEG, told by their content.
TBitmap ReadPictureFile(const QString& path) { return LoadPictureFile(FromQFileName(path)); }

// The picture as the class library holds it: 0x00BBGGRR per pixel, and an alpha plane when some
// pixel is not opaque, so transparency keys as in a PNG file (seen over the back colour).
TBitmap ToBitmap(const QImage& image) {
  if (image.isNull()) throw Exception("the picture is empty");
  // Multiplied in 64 bits because 65536 x 65536 is 2^32, more than an int holds. The check comes
  // before the conversion below, which may allocate a second full-size copy.
  if (std::int64_t(image.width()) * image.height() > TBitmap::MaxPixels)
    throw Exception("a picture of " + std::to_string(image.width()) + " x " + std::to_string(image.height()) +
                    " pixels is over the limit of 64 megapixels");
  const bool alpha = image.hasAlphaChannel();
  // ARGB32 is not premultiplied, so half-transparent pixels keep their own colour values beside
  // the alpha.
  const QImage rgb = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (rgb.isNull()) throw Exception("the picture cannot be converted (out of memory)");
  return QImageToBitmap(rgb, TPixelFormat::pf32bit);
}

TScanSettings ToScanSettings(const TRegionSettings& settings) {
  if (settings.Accuracy < 0 || settings.Accuracy > 255)
    throw Exception("Accuracy must be 0 to 255, not " + std::to_string(settings.Accuracy));
  if (settings.Smooth < 0 || settings.Smooth > 100)
    throw Exception("Smooth must be 0 to 100, not " + std::to_string(settings.Smooth));
  // Both colours are required whichever mode is chosen; a default-constructed QColor is refused.
  if (!settings.BackColor.isValid() || !settings.ForeColor.isValid()) throw Exception("a key colour is not valid");
  // A default QSize() is -1 x -1 and fails here, while 0 x 0 passes.
  if (settings.View.width() < 0 || settings.View.height() < 0) throw Exception("the view size must not be negative");
  TScanSettings scan;
  scan.BackMode = settings.BackMode;
  scan.BackColor = ToTColor(settings.BackColor);
  scan.ForeColor = ToTColor(settings.ForeColor);
  scan.Accuracy = settings.Accuracy;
  scan.Smooth = settings.Smooth;
  return scan;
}

// The region the dialog's Ok delivers for picture.
TRegion Calculate(const TBitmap& picture, const TRegionSettings& settings) {
  // The picture argument is converted or loaded before this runs, so when picture and settings are
  // both bad the message is about the picture.
  const TScanSettings scan = ToScanSettings(settings);
  return HandOverRegion(ScanFast(picture, scan, ScanThreads(picture)), scan.BackMode, settings.View.width(),
                        settings.View.height());
}

QRegion ToQRegion(const TRegion& region) {
  QRegion result;
  std::vector<QRect> rects;
  rects.reserve(region.Count());
  for (const TRect& r : region.Rects()) rects.emplace_back(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  // setRects does not sort or merge: it relies on Rects() giving disjoint rectangles in
  // top-to-bottom, left-to-right bands.
  result.setRects(rects.data(), int(rects.size()));
  return result;
}

// Runs f, turning whatever it throws into nullopt and the message.
template <class F>
auto Guard(QString* error, F&& f) -> std::optional<decltype(f())> {
  // On success error is left untouched, so callers must test the optional and not the message.
  try {
    return f();
  } catch (const Exception& e) {
    if (error) *error = ToQString(e.Message());
  } catch (const std::exception& e) {
    if (error) *error = ToQString(e.what());
  }
  return std::nullopt;
}

}  // namespace

std::optional<QRegion> RegionFromPicture(const QImage& picture, const TRegionSettings& settings, QString* error) {
  // An empty region is still a value here; only a failure gives nullopt.
  return Guard(error, [&] { return ToQRegion(Calculate(ToBitmap(picture), settings)); });
}

std::optional<QString> RegionTextFromPicture(const QImage& picture, const TRegionSettings& settings, QString* error) {
  return Guard(error, [&] { return BytesToLatin1(RegionToText(Calculate(ToBitmap(picture), settings))); });
}

std::optional<QRegion> RegionFromPictureFile(const QString& path, const TRegionSettings& settings, QString* error) {
  return Guard(error, [&] { return ToQRegion(Calculate(ReadPictureFile(path), settings)); });
}

std::optional<QString> RegionTextFromPictureFile(const QString& path, const TRegionSettings& settings, QString* error) {
  return Guard(error, [&] { return BytesToLatin1(RegionToText(Calculate(ReadPictureFile(path), settings))); });
}

std::optional<QRegion> RegionFromRegionText(const QString& text, QString* error) {
  return Guard(error, [&] {
    const std::optional<std::string> bytes = Latin1ToBytes(text);
    if (!bytes) throw Exception("a region string holds characters U+0000 to U+00FF only");
    return ToQRegion(RegionFromText(*bytes));
  });
}

QString RegionTextFromRegion(const QRegion& region) {
  std::vector<TRect> rects;
  rects.reserve(std::size_t(region.rectCount()));
  // QRect's right and bottom are the last pixel inside, TRect's lie one past it: QRect(2, 3, 4, 5)
  // ends at 5, 7 and becomes 2, 3, 6, 8.
  for (const QRect& r : region) rects.push_back(Rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1));
  return BytesToLatin1(RegionToText(TRegion::FromRects(rects)));
}
