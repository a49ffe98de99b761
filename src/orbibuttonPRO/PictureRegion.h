// Picture to region for Qt applications: the region editor's own calculation at run time, so a
// program can shape a TQZorbiButtonPRO (or any widget's mask) from a picture it has only then.
//
// The settings are the editor dialog's: the mode (select at the background colour, or at the
// foreground colour), the two key colours, Accuracy (the colour tolerance, 0 to 255: a channel may
// differ by that much) and Smooth (the neighbourhood, 1 to 100; 0 takes each pixel alone, as the
// dialog does before its sliders are first applied). A pixel belongs to the region when its smoothed
// colour is, in background mode, farther than Accuracy from the back colour, in foreground mode
// within Accuracy of the fore colour. A background scan that selects nothing gives the View
// rectangle, as the dialog's Ok does; a foreground one the empty region.
//
// The region text is StringButtonRegion's value (one character per byte, U+0000..U+00FF), the same
// bytes the dialog stores and `rgnedit` writes for the same picture and settings, so
// `button->setStringButtonRegion(RegionTextFromPicture(...).value())` shapes a button as Ok would.
//
// Nothing throws: a picture that cannot be read or had, settings out of range, or text that is no
// region string give nullopt and, when error is given, say why there. Every function may be called
// from any thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QSize>
#include <QString>
#include <optional>

struct TRegionSettings {
  bool BackMode = true;                     // true: at the background colour; false: at the foreground
  QColor BackColor = QColor(128, 0, 128);   // the dialog's first back colour (clPurple)
  QColor ForeColor = QColor(255, 191, 72);  // and fore colour
  int Accuracy = 0;                         // 0..255
  int Smooth = 0;                           // 0..100
  QSize View = QSize(320, 378);             // the dialog's picture view at its designed size
};

// The region of picture, in the picture's pixel coordinates. Transparent pixels are seen over the
// back colour, as the dialog sees a PNG's.
std::optional<QRegion> RegionFromPicture(const QImage& picture, const TRegionSettings& settings,
                                         QString* error = nullptr);
// The same as region text.
std::optional<QString> RegionTextFromPicture(const QImage& picture, const TRegionSettings& settings,
                                             QString* error = nullptr);
// From a picture file: BMP, PNG or JPEG, told by the content, as the dialog loads it.
std::optional<QRegion> RegionFromPictureFile(const QString& path, const TRegionSettings& settings,
                                             QString* error = nullptr);
std::optional<QString> RegionTextFromPictureFile(const QString& path, const TRegionSettings& settings,
                                                 QString* error = nullptr);

// Region text and QRegion both ways. The text of a region is the region writer's: the same pixels
// give the same bytes however the QRegion divides them into rectangles.
std::optional<QRegion> RegionFromRegionText(const QString& text, QString* error = nullptr);
QString RegionTextFromRegion(const QRegion& region);
