#include "orbibuttonPRO/ButtonLook.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "rtl/Bitmap.h"
#include "rtl/SysUtils.h"
#include "vcl40/Canvas.h"
#include "vcl40/QtConvert.h"

namespace {

constexpr double kPi = std::numbers::pi;

template <class Inside>
TRegion RegionOf(int w, int h, Inside inside) {
  TRegionBuilder builder;
  for (int y = 0; y < h; ++y) {
    int x = 0;
    while (x < w) {
      while (x < w && !inside(x + 0.5, y + 0.5)) ++x;
      const int start = x;
      while (x < w && inside(x + 0.5, y + 0.5)) ++x;
      if (x > start) builder.AddRun(y, start, x);
    }
  }
  return builder.Finish();
}

// Chamfer of the bevelled kinds: a fifth of the short side, at least one pixel.
int BevelOf(int w, int h) { return std::max(1, static_cast<int>(std::lround(std::min(w, h) * 0.2))); }

// Corner cut of bkCutCircleRect in corner-local coordinates (u, v: distances from the corner's two
// edges). The arc joins (r, 0) and (0, r) and spans angle: pi/2 is the quarter circle centred at
// the corner, a smaller angle is flatter (0: a straight chamfer), up to pi, a half circle.
struct TCornerCut {
  double R = 0;
  double Centre = 0;  // the circle's centre is (Centre, Centre)
  double Radius = 0;
  bool Straight = false;

  TCornerCut(double r, double angle) : R(r) {
    angle = std::clamp(angle, 0.0, kPi);
    if (angle < 1e-3) {
      Straight = true;
      return;
    }
    Radius = r * std::numbers::sqrt2 / (2 * std::sin(angle / 2));
    // From the chord's midpoint (r/2, r/2) towards the corner by Radius * cos(angle / 2).
    Centre = r / 2 - Radius * std::cos(angle / 2) / std::numbers::sqrt2;
  }
  bool Cut(double u, double v) const {
    if (R <= 0) return false;
    if (Straight) return u + v < R;
    return std::hypot(u - Centre, v - Centre) < Radius;
  }
};

QRgb Blend(QRgb base, QRgb towards, double amount) {
  auto mix = [amount](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * amount)); };
  return qRgb(mix(qRed(base), qRed(towards)), mix(qGreen(base), qGreen(towards)), mix(qBlue(base), qBlue(towards)));
}

QImage FaceImage(const TButtonLook& look) {
  QImage face(look.Width, look.Height, QImage::Format_RGB32);
  face.fill(ToQColor(look.Color));
  if (look.Material == nullptr || look.Material->isNull()) return face;
  QPainter p(&face);
  if (look.MaterialMode == mmTile)
    p.drawTiledPixmap(face.rect(), QPixmap::fromImage(*look.Material));
  else
    p.drawImage(face.rect(), *look.Material);
  return face;
}

// Draws what at the button's centre as a raised or sunk relief: light and shadow copies one
// pixel apart, then the thing itself in its colour.
template <class DrawAt>
void Relief(QPainter& p, TCaption3dKind kind, const QColor& color, double opacity, DrawAt drawAt) {
  const QColor light(255, 255, 255, 170);
  const QColor shadow(0, 0, 0, 170);
  if (kind == ckEmbossed) {
    drawAt(-1, -1, light);
    drawAt(1, 1, shadow);
  } else if (kind == ckPressed) {
    drawAt(-1, -1, shadow);
    drawAt(1, 1, light);
  }
  p.setOpacity(opacity);
  drawAt(0, 0, color);
  p.setOpacity(1.0);
}

}  // namespace

TRegion KindOutline(TButtonKind kind, int w, int h, double radiusRatio, double arcAngle) {
  if (w <= 0 || h <= 0) return {};
  const double cx = w / 2.0, cy = h / 2.0;
  const double ratio = std::isfinite(radiusRatio) ? std::clamp(radiusRatio, 0.05, 1.0) : 0.5;
  switch (kind) {
    case bkRect: return TRegion(Rect(0, 0, w, h));
    case bkRound:
      return RegionOf(w, h, [&](double x, double y) {
        const double dx = (x - cx) / cx, dy = (y - cy) / cy;
        return dx * dx + dy * dy <= 1.0;
      });
    case bkOkRect2:
    case bkCancelRect2: {
      const int bevel = BevelOf(w, h);
      return RegionOf(w, h, [&](double x, double y) { return std::min(x, w - x) + std::min(y, h - y) >= bevel; });
    }
    case bkCutCircleRect: {
      const TCornerCut cut(ratio * std::min(w, h) / 2.0, std::isfinite(arcAngle) ? arcAngle : kPi / 2);
      return RegionOf(w, h, [&](double x, double y) { return !cut.Cut(std::min(x, w - x), std::min(y, h - y)); });
    }
    case bkCross: {
      const double armW = ratio * w / 2.0, armH = ratio * h / 2.0;
      return RegionOf(w, h, [&](double x, double y) { return std::abs(x - cx) <= armW || std::abs(y - cy) <= armH; });
    }
    case bkCross1: {
      // Two bands along the diagonals, each 0.6 * ratio of the short side thick.
      const double half = 0.3 * ratio * std::min(w, h);
      const double length = std::hypot(w, h);
      return RegionOf(w, h, [&](double x, double y) {
        return std::abs(h * x - w * y) / length <= half || std::abs(h * x + w * y - double(w) * h) / length <= half;
      });
    }
  }
  return TRegion(Rect(0, 0, w, h));
}

QImage RenderButton(const TButtonLook& look, const TRegion& shape) {
  const int w = look.Width, h = look.Height;
  if (std::int64_t(w) * h > TBitmap::MaxPixels)
    throw EOutOfResources("A button of " + IntToStr(w) + " x " + IntToStr(h) +
                          " pixels is too large to paint (the limit is 64 megapixels)");
  QImage image(std::max(w, 0), std::max(h, 0), QImage::Format_ARGB32);
  if (w > 0 && h > 0) CheckImageAllocated(image, w, h);
  image.fill(Qt::transparent);
  if (w <= 0 || h <= 0) return image;

  // Distance of every pixel to the outside of the shape, in rings of one pixel (8-connected),
  // counted up to the deepest ring the border or the focus ring needs.
  const int depth = look.Border == dk3DSimpleBorder ? std::max(0, look.Depth) : look.Border == dk3DFlatBorder ? 1 : 0;
  const int inner = look.Border == dk3DSimpleBorder ? std::max(0, look.DepthInner) : 0;
  const int focusRing = depth + inner + 2;
  const int deepest = std::min(focusRing, std::max(w, h));
  const int far = deepest + 1;
  std::vector<int> dist(std::size_t(w) * h, 0);
  auto at = [&](int x, int y) { return (x < 0 || y < 0 || x >= w || y >= h) ? 0 : dist[std::size_t(y) * w + x]; };
  for (const TRect& r : shape.Rects())
    for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, h); ++y)
      for (int x = std::max(r.Left, 0); x < std::min(r.Right, w); ++x) dist[std::size_t(y) * w + x] = far;
  for (int k = 1; k <= deepest; ++k)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int& d = dist[std::size_t(y) * w + x];
        if (d != far) continue;
        bool touches = false;
        for (int dy = -1; dy <= 1 && !touches; ++dy)
          for (int dx = -1; dx <= 1 && !touches; ++dx) touches = at(x + dx, y + dy) == k - 1;
        if (touches) d = k;
      }

  const QImage face = FaceImage(look);
  const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
  for (int y = 0; y < h; ++y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    const auto* base = reinterpret_cast<const QRgb*>(face.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      const int d = at(x, y);
      if (d == 0) continue;
      if (d > depth + inner) {
        if (look.ShowFocus && d == focusRing && (x + y) % 2 == 0)
          out[x] = Blend(base[x], black, 0.8);
        else if (!look.Transparent)
          out[x] = base[x];
        continue;
      }
      if (look.Border == dk3DFlatBorder) {
        out[x] = Blend(base[x], black, 0.7);
        continue;
      }
      // The outside lies below or right of a shadow pixel: the right and bottom edges run full length.
      const bool shadowSide = at(x + 1, y) < d || at(x, y + 1) < d || at(x + 1, y + 1) < d;
      const bool lit = shadowSide == look.Pressed;
      const double amount = d <= depth ? 0.65 : 0.35;
      out[x] = Blend(base[x], lit ? white : black, amount);
    }
  }

  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setClipRegion(RegionToQRegion(shape) & QRegion(0, 0, w, h));
  const double sink = look.Pressed ? 1.0 : 0.0;
  const QColor ink = ToQColor(look.FontColor);
  const double opacity = look.CaptionSemiTransp ? 0.5 : 1.0;

  if (look.Kind == bkOkRect2 || look.Kind == bkCancelRect2) {
    // A tick or a cross in a square at the left, in the caption's colour and relief.
    const int edge = depth + inner;
    const double side = std::max(4.0, h - 2.0 * edge - 8.0);
    const double x0 = edge + BevelOf(w, h) + 2.0 + sink, y0 = (h - side) / 2.0 + sink;
    const double penWidth = std::max(1.5, side / 6.0);
    Relief(p, look.CaptionKind, ink, opacity, [&](int dx, int dy, const QColor& color) {
      p.setPen(QPen(color, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      const QPointF o(x0 + dx, y0 + dy);
      if (look.Kind == bkOkRect2) {
        const QPointF tick[] = {o + QPointF(0, side * 0.55), o + QPointF(side * 0.38, side), o + QPointF(side, 0)};
        p.drawPolyline(tick, 3);
      } else {
        p.drawLine(o, o + QPointF(side, side));
        p.drawLine(o + QPointF(side, 0), o + QPointF(0, side));
      }
    });
  }

  if (!look.Caption.isEmpty()) {
    p.setFont(look.Font);
    p.translate(w / 2.0 + sink, h / 2.0 + sink);
    p.rotate(-(look.CaptionAngle / 10.0));  // no int negation: INT_MIN has none
    const QRectF box(-2.0 * w - 2.0 * h, -2.0 * h - 2.0 * w, 4.0 * (w + h), 4.0 * (w + h));
    Relief(p, look.CaptionKind, ink, opacity, [&](int dx, int dy, const QColor& color) {
      p.setPen(color);
      p.drawText(box.translated(dx, dy), Qt::AlignCenter, look.Caption);
    });
  }
  return image;
}

bool SameLook(const TButtonLook& a, const TButtonLook& b) noexcept {
  const auto materialKey = [](const TButtonLook& look) {
    return look.Material && !look.Material->isNull() ? look.Material->cacheKey() : 0;
  };
  return a.Width == b.Width && a.Height == b.Height && a.Kind == b.Kind && a.Border == b.Border && a.Depth == b.Depth &&
         a.DepthInner == b.DepthInner && a.Color == b.Color && materialKey(a) == materialKey(b) &&
         a.MaterialMode == b.MaterialMode && a.Transparent == b.Transparent && a.Caption == b.Caption &&
         a.Font == b.Font && a.FontColor == b.FontColor && a.CaptionAngle == b.CaptionAngle &&
         a.CaptionKind == b.CaptionKind && a.CaptionSemiTransp == b.CaptionSemiTransp && a.Pressed == b.Pressed &&
         a.ShowFocus == b.ShowFocus;
}
