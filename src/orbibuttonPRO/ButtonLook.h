// How the shaped button looks: the outline of each kind as exact pixels, and the picture of the
// whole button (face, 3D border, glyph, caption) for a given state. Kept apart from the control
// so the drawing is checked on pictures, without a window.
#pragma once

#include <QFont>
#include <QImage>
#include <QRegion>
#include <QString>

#include "orbibuttonPRO/ButtonKinds.h"
#include "rtl/Graphics.h"
#include "rtl/Region.h"

struct TButtonLook {
  int Width = 0;
  int Height = 0;
  TButtonKind Kind = bkRect;
  TButton3DKind Border = dk3DSimpleBorder;
  int Depth = 2;
  int DepthInner = 1;
  TColor Color = clSilver;
  const QImage* Material = nullptr;  // null or empty: the face is Color
  TButtonMaterialMode MaterialMode = mmStretch;
  bool Transparent = false;  // the face is left out; border, glyph and caption stay
  QString Caption;
  QFont Font;
  TColor FontColor = clBlack;
  int CaptionAngle = 0;  // tenths of a degree, counter-clockwise
  TCaption3dKind CaptionKind = ckNone;
  bool CaptionSemiTransp = false;
  bool Pressed = false;
  bool ShowFocus = false;  // a dotted ring inside the border
};

// True when both render the same picture (materials compared by their image's identity).
bool SameLook(const TButtonLook& a, const TButtonLook& b) noexcept;

// The kind's outline at w x h: a pixel belongs to it when its centre lies inside the figure.
// RadiusRatio sizes the corner arcs of bkCutCircleRect and the arm widths of the crosses; ArcAngle
// (radians) is the angle each corner arc of bkCutCircleRect spans.
TRegion KindOutline(TButtonKind kind, int w, int h, double radiusRatio, double arcAngle);

// The button as a w x h ARGB picture; every pixel outside shape is fully transparent. Throws
// EOutOfResources, before allocating, for more than TBitmap::MaxPixels pixels.
QImage RenderButton(const TButtonLook& look, const TRegion& shape);
