/*
 * Supplies the button tests with a table of six buttons, the form text generated from it, and
 * helpers for asset paths and pixel colours. DialogButtonsDescription turns each table row into an
 * object and leaves out properties the row does not set, so one table provides both the input and
 * the values expected on reading back. Pictures are embedded as hexadecimal text by BitmapData.
 * During static initialisation the button's registration is handed to the test program's set-up,
 * because the form text can only create classes that are registered.
 */
#include "ButtonTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "QtTestMain.h"
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "vcl40/Application.h"

namespace {

// Linked, not loaded as a package: nothing has run the unit's initialisation.
[[maybe_unused]] const bool kButtonClass = AddQtTestSetUp(RegisterOrbiButtonPRO);

// The picture as the class library streams a bitmap property: length-prefixed class name, the
// file's length, the file.
std::string BitmapData(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The byte 7 is the length of the name TBitmap; the escape ends before the T because that is not
  // a hexadecimal digit.
  std::string data = "\x07TBitmap";
  const auto size = static_cast<std::uint32_t>(file.size());
  // Lowest byte first: a length of 0x1234 is stored as 34 12 00 00.
  for (int i = 0; i < 4; ++i) data += static_cast<char>((size >> (8 * i)) & 0xFF);
  data += file;
  std::string text = "{";
  char hex[3];
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Starts a new line after every 32 bytes, which are 64 digits.
    if (i % 32 == 0) text += "\n      ";
    // Without the cast a byte from 0x80 up could be widened as a negative number; 0x80 would then
    // print as FFFFFF80, and the three-character buffer would keep only FF.
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(data[i]));
    text += hex;
  }
  return text + "}";
}

}  // namespace

// Built once on the first call, so the reference stays valid. Text and value columns must agree,
// since the text goes into the form and the value is what the tests expect back. Row order matters
// too, as it decides the handler's number.
const std::vector<TDialogButton>& DialogButtons() {
  // clang-format off
  static const std::vector<TDialogButton> buttons = {
      // Name, Caption, Left, Top, Width, Height, Anchors, TabOrder, FontHeight, FontColor (text, value),
      // ButtonColor (text, value), Kind (text, value), SetsBorder, CaptionAngle, CaptionKind (text, value),
      // Material, TileMode: one button a row, as the form description lists them.
      {"QZorbiButtonPRO1", "Ok", 16, 24, 100, 25, "[akLeft, akTop]", 2, -13, "clRed", clRed,
       "16512", 16512, "bkOkRect2", bkOkRect2, true, 0, "ckEmbossed", ckEmbossed, true, true},
      {"QZorbiButtonPRO2", "Cancel", 16, 56, 100, 25, "[akLeft, akTop]", 3, -13, "33023", 33023,
       "16512", 16512, "bkCancelRect2", bkCancelRect2, true, 0, "ckEmbossed", ckEmbossed, true, false},
      {"QZorbiButtonPRO3", "LoadBitmap", 16, 88, 100, 25, "[akLeft, akTop]", 4, -13, "clLime", clLime,
       "16512", 16512, "bkCutCircleRect", bkCutCircleRect, true, 0, "ckEmbossed", ckEmbossed, true, false},
      {"QZorbiButtonPRO4", "RealTime", 16, 120, 100, 25, "[akLeft, akTop]", 5, -13, "15378642", 15378642,
       "16512", 16512, "bkCutCircleRect", bkCutCircleRect, true, 0, "ckEmbossed", ckEmbossed, true, false},
      {"QZorbiButtonPRO5", "BackColor", 8, 384, 65, 57, "[akLeft, akBottom]", 6, -11, "33023", 33023,
       "clPurple", clPurple, "bkCross1", bkCross1, false, 450, "ckEmbossed", ckEmbossed, false, false},
      {"QZorbiButtonPRO6", "ForeColor", 64, 384, 65, 57, "[akLeft, akBottom]", 7, -11, "clWindowText", clWindowText,
       "4767743", 4767743, "bkCross", bkCross, false, 0, "ckPressed", ckPressed, false, false},
  };
  // clang-format on
  return buttons;
}

std::string DialogButtonsDescription(const std::string& rootClass) {
  // Encoded once and reused for every row with Material set.
  const std::string wood = BitmapData(AssetPath("wood.bmp"));
  std::ostringstream s;
  s << "object ButtonTestForm: " << rootClass << "\n"
    << "  Left = 0\n  Top = 0\n  Width = 150\n  Height = 480\n  Caption = 'Buttons'\n  Color = 16512\n";
  for (std::size_t i = 0; i < DialogButtons().size(); ++i) {
    const TDialogButton& b = DialogButtons()[i];
    // The properties are written in the order in which the class publishes them.
    s << "  object " << b.Name << ": TQZorbiButtonPRO\n"
      << "    Left = " << b.Left << "\n    Top = " << b.Top << "\n    Width = " << b.Width
      << "\n    Height = " << b.Height << "\n    Anchors = " << b.Anchors << "\n    Caption = '" << b.Caption << "'\n"
      << "    Font.Charset = DEFAULT_CHARSET\n    Font.Color = " << b.FontColorText
      << "\n    Font.Height = " << b.FontHeight
      << "\n    Font.Name = 'Times New Roman'\n    Font.Style = []\n    ParentFont = False\n"
      << "    TabOrder = " << b.TabOrder << "\n    OnClick = QZorbiButtonPRO" << (i + 1) << "Click\n"
      << "    CaptionAngle = " << b.CaptionAngle << "\n    ButtonColor = " << b.ButtonColorText << "\n"
      << "    ButtonKind = " << b.KindText << "\n";
    // Left out for the other rows, so that reading them back shows the component's defaults.
    if (b.SetsBorder) s << "    Button3DKind = dk3DSimpleBorder\n    ButtonDepth = 3\n";
    s << "    Transparent = False\n    ButtonAngle = 0\n    ButtonWidth = " << b.Width
      << "\n    ButtonHeight = " << b.Height
      << "\n    UserRGNAUTO = True\n    RotationPointX = 0\n    RotationPointY = 0\n    Rotated = False\n"
      << "    CaptionFixed = False\n    GradientFixed = False\n    GradientBitmapLine = 0\n"
      << "    Caption3dKind = " << b.CaptionKindText << "\n    RadiusRatio = 0.5\n    ArcAngle = 2.0943951023931957\n"
      << "    ShowFocusRGN = False\n";
    if (b.Material) s << "    ButtonMaterial.Data = " << wood << "\n";
    if (b.TileMode) s << "    ButtonMaterialMode = mmTile\n";
    s << "    ButtonFixed = False\n    MouseAction = False\n";
    // Written apart from the other border values to keep the published order, where
    // ButtonDepthInner follows MouseAction.
    if (b.SetsBorder) s << "    ButtonDepthInner = 1\n";
    s << "    CaptionSemiTransp = False\n  end\n";
  }
  s << "end\n";
  return s.str();
}

// RGN_SOURCE_DIR has to be defined as a string by the build.
std::string AssetPath(const char* name) { return std::string(RGN_SOURCE_DIR) + "/assets/" + name; }

// QRgb holds red in the higher bits, TColor in the lowest byte, so the channels are repacked and
// alpha is dropped: red 128, green 64, blue 0 becomes 0x004080, which is 16512.
TColor ColorOf(QRgb rgb) { return RGB(qRed(rgb), qGreen(rgb), qBlue(rgb)); }
TColor PixelColor(const QImage& image, int x, int y) { return ColorOf(image.pixel(x, y)); }
