// Fonts, brushes, pens, the canvas and the picture property. A canvas draws into a TBitmap with
// the std-only raster ops of rtl/Raster.h, so what a paint produced can be read back pixel by pixel;
// a control shows its canvas's picture on screen.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QIcon>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rtl/Bitmap.h"
#include "rtl/Raster.h"
#include "rtl/Region.h"
#include "vcl40/VclTypes.h"

class QPainter;

// A font as the class library stores it: Height as stored (negative: character height in pixels),
// Size in points at 96 pixels per inch (derived from Height).
class TFont : public QObject {
  Q_OBJECT
  Q_PROPERTY(int Charset READ Charset WRITE SetCharset)
  Q_PROPERTY(int Color READ Color WRITE SetColor)
  Q_PROPERTY(int Height READ Height WRITE SetHeight)
  Q_PROPERTY(std::string Name READ Name WRITE SetName)
  Q_PROPERTY(Vcl::TFontPitch Pitch READ Pitch WRITE SetPitch)
  Q_PROPERTY(int Size READ Size WRITE SetSize STORED false)
  Q_PROPERTY(Vcl::TFontStyles Style READ Style WRITE SetStyle)

 public:
  static constexpr int PixelsPerInch = 96;
  // The largest character height handed to Qt: no screen shows a larger glyph.
  static constexpr int MaxPixelSize = 32767;

  TFont();
  ~TFont() override;

  TFontCharset Charset() const noexcept { return FCharset; }
  void SetCharset(TFontCharset value);
  TColor Color() const noexcept { return FColor; }
  void SetColor(TColor value);
  int Height() const noexcept { return FHeight; }
  void SetHeight(int value);
  const std::string& Name() const noexcept { return FName; }
  void SetName(const std::string& value);
  TFontPitch Pitch() const noexcept { return FPitch; }
  void SetPitch(TFontPitch value);
  int Size() const noexcept;
  void SetSize(int points);
  TFontStyles Style() const noexcept { return FStyle; }
  void SetStyle(TFontStyles value);

  // Takes every value of source; one change notification.
  void Assign(const TFont& source);
  bool SameAs(const TFont& other) const noexcept;

  // The Qt font drawn with: "Times New Roman" is Liberation Serif, "MS Sans Serif" the closest sans.
  QFont ToQFont() const;
  static QString FaceFor(const std::string& name);

  // Called after every change (not on a no-op set).
  std::function<void()> OnChange;

 private:
  void Changed();

  TFontCharset FCharset = DEFAULT_CHARSET;
  TColor FColor = clWindowText;
  int FHeight = -11;
  std::string FName = "MS Sans Serif";
  TFontPitch FPitch = fpDefault;
  TFontStyles FStyle;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;
  TBrushSpec Spec() const noexcept { return {Color, Style}; }
};

struct TPen {
  TColor Color = clBlack;
  int Width = 1;
};

class TCanvas;

// canvas.Pixels[x][y], read and written; outside the picture a read gives -1 and a write is ignored.
class TCanvasPixels {
 public:
  class TPixelRef {
   public:
    operator TColor() const noexcept;  // NOLINT: reads like the property it stands for
    TPixelRef& operator=(TColor color);

   private:
    friend class TCanvasPixels;
    TPixelRef(TCanvas& canvas, int x, int y) : FCanvas(canvas), FX(x), FY(y) {}
    TCanvas& FCanvas;
    int FX, FY;
  };
  class TColumn {
   public:
    TPixelRef operator[](int y) const { return TPixelRef(FCanvas, FX, y); }

   private:
    friend class TCanvasPixels;
    TColumn(TCanvas& canvas, int x) : FCanvas(canvas), FX(x) {}
    TCanvas& FCanvas;
    int FX;
  };
  explicit TCanvasPixels(TCanvas& canvas) : FCanvas(canvas) {}
  TColumn operator[](int x) const { return TColumn(FCanvas, x); }

 private:
  TCanvas& FCanvas;
};

// Draws into a picture it does not own (a control's buffer, or any TBitmap). With no picture every
// drawing call does nothing.
class TCanvas {
 public:
  TCanvas();
  explicit TCanvas(TBitmap* target);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TBitmap* Bitmap() const noexcept { return FTarget; }
  void SetBitmap(TBitmap* target) noexcept { FTarget = target; }
  int Width() const noexcept { return FTarget ? FTarget->Width() : 0; }
  int Height() const noexcept { return FTarget ? FTarget->Height() : 0; }

  TBrush& Brush() noexcept { return FBrush; }
  TPen& Pen() noexcept { return FPen; }
  TFont& Font() noexcept { return *FFont; }

  // cmSrcCopy, cmSrcInvert, cmSrcAnd or cmSrcPaint; Draw honours it.
  std::uint32_t CopyMode() const noexcept { return FCopyMode; }
  void SetCopyMode(std::uint32_t mode);

  void FillRect(const TRect& rect);
  void Draw(int x, int y, const TBitmap& source);
  // Windows' FillRgn: the brush is an argument; the hatch is anchored at the picture's top left.
  void FillRgn(const TRegion& region, const TBrushSpec& brush);
  void FillRgn(const TRegion& region) { FillRgn(region, FBrush.Spec()); }
  // Pen outline, brush inside (the right and bottom edges excluded, as the platform draws them).
  void Rectangle(int left, int top, int right, int bottom);
  void MoveTo(int x, int y) noexcept { FPenPos = {x, y}; }
  void LineTo(int x, int y);
  void TextOut(int x, int y, const std::string& text);
  int TextWidth(const std::string& text) const;
  int TextHeight(const std::string& text) const;

  TColor Pixel(int x, int y) const noexcept;
  void SetPixel(int x, int y, TColor color);
  TCanvasPixels Pixels{*this};

  // Free drawing with Qt on the picture (anything the primitives above lack); the picture keeps
  // its plain colours afterwards.
  void PaintWith(const std::function<void(QPainter&)>& paint);

  // Called after each drawing call (a control's canvas asks its widget to show the change).
  std::function<void()> OnChange;

 private:
  void Changed() {
    if (OnChange) OnChange();
  }

  TBitmap* FTarget = nullptr;
  TBrush FBrush;
  TPen FPen;
  std::unique_ptr<TFont> FFont;
  std::uint32_t FCopyMode = cmSrcCopy;
  TPoint FPenPos;
};

// A picture-valued published property (a button's material, a form's icon). Its Data, as a form
// description holds it, is a BMP file; reading also accepts the class library's stream forms: the
// BMP preceded by its 32-bit little-endian length, either of them preceded by a length-prefixed
// class name ("\x07TBitmap"), and icon files (raw or after "\x05TIcon"). Icon data is kept as read
// and written back unchanged.
class TPicture : public QObject {
  Q_OBJECT
  Q_PROPERTY(QByteArray Data READ Data WRITE SetData)

 public:
  TPicture();
  ~TPicture() override;

  const TBitmap& Bitmap() const noexcept { return FBitmap; }
  void SetBitmap(const TBitmap& bitmap);
  bool Empty() const noexcept { return FBitmap.Empty(); }
  int Width() const noexcept { return FBitmap.Width(); }
  int Height() const noexcept { return FBitmap.Height(); }
  void Clear();
  void Assign(const TPicture& source);
  void LoadFromFile(const std::string& path);

  // Strong guarantee: bad data throws EInvalidGraphic and leaves the picture as it was. The bitmap
  // file set here (without a streamed class name or length word) is given back byte for byte until
  // the picture is changed otherwise, so a form saved after reading holds its pictures as read.
  QByteArray Data() const;
  void SetData(const QByteArray& data);
  // The pixels data would decode to, from its header alone (EInvalidGraphic when it is no picture).
  static std::int64_t DataPixels(const QByteArray& data);

  QIcon ToQIcon() const;

  std::function<void()> OnChange;

 private:
  void Changed();

  TBitmap FBitmap;
  QByteArray FIconData;    // the icon file as read, when the picture came from one
  QByteArray FBitmapData;  // the bitmap data as read, when the picture came from it
};

// A region as Qt's, for masks and clips. Rectangles are clipped to the coordinates a widget can
// have (|x|, |y| <= 2^24), so a region reaching the int extremes converts without overflow: Qt keeps
// a rectangle as its last pixel, x + width - 1, in an int.
class QRegion;
QRegion RegionToQRegion(const TRegion& region);

// Our 0x00BBGGRR pixels as a Qt image (a copy: Qt wants the spare byte of RGBX pixels at 0xFF).
// Throws EOutOfResources when the image cannot be allocated.
class QImage;
QImage BitmapToQImage(const TBitmap& bitmap);
// Qt answers a failed image allocation with a null image, whose scan lines are null: every image
// the class library makes of a size is checked here before a pixel is written. Throws
// EOutOfResources ("Not enough memory for a picture of W x H pixels") when image is null although
// width x height is not empty.
void CheckImageAllocated(const QImage& image, int width, int height);
// Saves a screenshot or any other image through the safe writer, in the format its name ends with
// (png when none is recognised). Throws EFileError when it cannot be encoded or written.
void SaveImageFile(const QImage& image, const std::string& path);
