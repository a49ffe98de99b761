// Shared pieces of the button tests: the Qt application, the dialog's six buttons as a table and as
// a form description built from it, and small picture helpers.
#pragma once

#include <QImage>
#include <optional>
#include <string>
#include <vector>

#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "rtl/Region.h"

// One of the six buttons of the region editor dialog, as its form description sets it.
struct TDialogButton {
  const char* Name;
  const char* Caption;
  int Left, Top, Width, Height;
  const char* Anchors;
  int TabOrder;
  int FontHeight;
  const char* FontColorText;
  TColor FontColor;
  const char* ButtonColorText;
  TColor ButtonColor;
  const char* KindText;
  TButtonKind Kind;
  bool SetsBorder;  // Button3DKind dk3DSimpleBorder, ButtonDepth 3, ButtonDepthInner 1
  int CaptionAngle;
  const char* CaptionKindText;
  TCaption3dKind CaptionKind;
  bool Material;  // the wood texture
  bool TileMode;  // ButtonMaterialMode = mmTile written
};

const std::vector<TDialogButton>& DialogButtons();

// A form description: root `object ButtonTestForm: <rootClass>`, 142 x 450 client, brown, holding
// the six buttons with every value of the dialog's tables (OnClick bound to QZorbiButtonPRONClick).
std::string DialogButtonsDescription(const std::string& rootClass);

std::string AssetPath(const char* name);

// The colour of a pixel as the class library writes it (red in the low byte).
TColor PixelColor(const QImage& image, int x, int y);
TColor ColorOf(QRgb rgb);
