#!/usr/bin/env python3
"""Writes src/orbiRGNeditorPRO/RgnEdWindowPRO.dfm: the region editor dialog's form description.

The layout text is below; the two pictures are embedded as hex data:
- ButtonMaterial.Data of the four command buttons: assets/wood.bmp as the class library streams a
  bitmap property (length-prefixed class name "TBitmap", the file's 32-bit length, the file);
- Icon.Data: assets/stone-icon.bmp turned into an icon file (.ico, 32 x 32, 16 colours), whose
  AND mask makes the key colour (palette entry 0) transparent.

Run it again after changing an asset: python3 tools/gen/make_dfm.py
"""
import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ASSETS = os.path.join(ROOT, "assets")
OUT = os.path.join(ROOT, "src", "orbiRGNeditorPRO", "RgnEdWindowPRO.dfm")


def hex_block(data, indent):
    lines = []
    for i in range(0, len(data), 32):
        lines.append(indent + data[i:i + 32].hex().upper())
    return "{\n" + "\n".join(lines) + "}"


def bitmap_property(path):
    data = open(path, "rb").read()
    return b"\x07TBitmap" + struct.pack("<I", len(data)) + data


def icon_from_bmp(path):
    """A 4-bit BMP (BITMAPINFOHEADER, bottom-up) as a one-image .ico; palette entry 0 is transparent."""
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    if size != 40 or bits != 4 or compression != 0 or height <= 0 or width != 32 or height != 32:
        sys.exit("make_dfm: %s: expected a 32 x 32 4-bit uncompressed bottom-up BMP" % path)
    palette = data[14 + 40:14 + 40 + 16 * 4]
    stride = ((width * 4 + 31) // 32) * 4
    rows = [bytearray(data[offset + r * stride:offset + (r + 1) * stride]) for r in range(height)]
    mask_stride = ((width + 31) // 32) * 4
    mask = bytearray(mask_stride * height)
    for r in range(height):  # bottom-up, as the pixels
        for x in range(width):
            byte = rows[r][x // 2]
            index = (byte >> 4) if x % 2 == 0 else (byte & 0x0F)
            if index == 0:
                mask[r * mask_stride + x // 8] |= 0x80 >> (x % 8)
                # A masked pixel is drawn black-xor: index 1 is black.
                rows[r][x // 2] = (byte & 0x0F) | 0x10 if x % 2 == 0 else (byte & 0xF0) | 0x01
    pixels = b"".join(bytes(r) for r in rows)
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 4, 0, len(pixels) + len(mask), 0, 0, 16, 0)
    image = header + palette + pixels + bytes(mask)
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width, height, 16, 0, 1, 4, len(image), 6 + 16)
    return icondir + entry + image


def command_button(index, caption, top, tab, font_color, kind, tile):
    mode = "      ButtonMaterialMode = mmTile\n" if tile else ""
    return f"""    object QZorbiButtonPRO{index}: TQZorbiButtonPRO
      Left = 16
      Top = {top}
      Width = 100
      Height = 25
      Caption = '{caption}'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = {font_color}
      Font.Height = -13
      Font.Name = 'Times New Roman'
      Font.Style = []
      ParentFont = False
      TabOrder = {tab}
      OnClick = QZorbiButtonPRO{index}Click
      CaptionAngle = 0
      ButtonColor = 16512
      ButtonKind = {kind}
      Button3DKind = dk3DSimpleBorder
      ButtonDepth = 3
{COMMON_1}      Caption3dKind = ckEmbossed
{COMMON_2}      ButtonMaterial.Data = @WOOD@
{mode}      ButtonFixed = False
      MouseAction = False
      ButtonDepthInner = 1
      CaptionSemiTransp = False
    end
"""


def colour_button(index, caption, left, tab, font_color, button_color, kind, angle, caption_kind):
    return f"""    object QZorbiButtonPRO{index}: TQZorbiButtonPRO
      Left = {left}
      Top = 384
      Width = 65
      Height = 57
      Anchors = [akLeft, akBottom]
      Caption = '{caption}'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = {font_color}
      Font.Height = -11
      Font.Name = 'Times New Roman'
      Font.Style = []
      ParentFont = False
      TabOrder = {tab}
      OnClick = QZorbiButtonPRO{index}Click
      CaptionAngle = {angle}
      ButtonColor = {button_color}
      ButtonKind = {kind}
{COMMON_1}      Caption3dKind = {caption_kind}
{COMMON_2}      ButtonFixed = False
      MouseAction = False
      CaptionSemiTransp = False
    end
"""


def common_1(width, height):
    return f"""      Transparent = False
      ButtonAngle = 0
      ButtonWidth = {width}
      ButtonHeight = {height}
      UserRGNAUTO = True
      RotationPointX = 0
      RotationPointY = 0
      Rotated = False
      CaptionFixed = False
      GradientFixed = False
      GradientBitmapLine = 0
"""


COMMON_2 = """      RadiusRatio = 0.5
      ArcAngle = 2.0943951023931957
      ShowFocusRGN = False
"""
COMMON_1 = "@COMMON1@"

HEAD = """object RgnEditorForm: TRgnEditorForm
  Left = 340
  Top = 196
  Width = 470
  Height = 480
  Caption = 'PRO RGN Editor v 1.2'
  Color = clBtnFace
  Constraints.MinHeight = 480
  Constraints.MinWidth = 470
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  Icon.Data = @ICON@
  OldCreateOrder = False
  Position = poScreenCenter
  OnCloseQuery = FormCloseQuery
  OnCreate = FormCreate
  OnDestroy = FormDestroy
  OnPaint = FormPaint
  OnResize = FormResize
  PixelsPerInch = 96
  TextHeight = 13
  object PicturePanel1: TPanel
    Left = 0
    Top = 0
    Width = 320
    Height = 450
    Align = alClient
    BevelOuter = bvNone
    Color = 16512
    TabOrder = 0
    object PaintBox1: TPaintBox
      Left = 0
      Top = 72
      Width = 305
      Height = 362
      Align = alClient
      Color = 33023
      ParentColor = False
      OnMouseDown = PaintBox1MouseDown
      OnMouseMove = PaintBox1MouseMove
      OnPaint = FormPaint
    end
    object ScrollBar1: TScrollBar
      Left = 305
      Top = 72
      Width = 15
      Height = 362
      Align = alRight
      Kind = sbVertical
      PageSize = 0
      TabOrder = 0
      Visible = False
      OnChange = FormPaint
    end
    object ScrollBar2: TScrollBar
      Left = 0
      Top = 434
      Width = 320
      Height = 16
      Align = alBottom
      PageSize = 0
      TabOrder = 1
      Visible = False
      OnChange = FormPaint
    end
    object UpDesignPanel: TPanel
      Left = 0
      Top = 0
      Width = 320
      Height = 72
      Align = alTop
      BorderStyle = bsSingle
      Color = 16512
      TabOrder = 2
      object Label2: TLabel
        Left = 8
        Top = 14
        Width = 60
        Height = 19
        Caption = 'Accuracy'
        Font.Charset = DEFAULT_CHARSET
        Font.Color = 2574332
        Font.Height = -16
        Font.Name = 'Times New Roman'
        Font.Style = [fsItalic]
        ParentColor = True
        ParentFont = False
      end
      object Label1: TLabel
        Left = 224
        Top = 14
        Width = 8
        Height = 19
        Caption = '0'
        Font.Charset = DEFAULT_CHARSET
        Font.Color = clLime
        Font.Height = -16
        Font.Name = 'Times New Roman'
        Font.Style = [fsItalic]
        ParentColor = True
        ParentFont = False
      end
      object Label3: TLabel
        Left = 8
        Top = 38
        Width = 49
        Height = 19
        Caption = 'Smooth'
        Font.Charset = DEFAULT_CHARSET
        Font.Color = 2574332
        Font.Height = -16
        Font.Name = 'Times New Roman'
        Font.Style = [fsItalic]
        ParentColor = True
        ParentFont = False
      end
      object Label4: TLabel
        Left = 224
        Top = 38
        Width = 8
        Height = 19
        Caption = '1'
        Font.Charset = DEFAULT_CHARSET
        Font.Color = clLime
        Font.Height = -16
        Font.Name = 'Times New Roman'
        Font.Style = [fsItalic]
        ParentColor = True
        ParentFont = False
      end
      object TrackBar1: TTrackBar
        Left = 88
        Top = 8
        Width = 118
        Height = 33
        Max = 255
        Orientation = trHorizontal
        Frequency = 16
        Position = 0
        SelEnd = 0
        SelStart = 0
        TabOrder = 0
        ThumbLength = 12
        TickMarks = tmTopLeft
        TickStyle = tsAuto
        OnChange = TrackBar1Change
      end
      object TrackBar2: TTrackBar
        Left = 88
        Top = 32
        Width = 118
        Height = 33
        Max = 100
        Min = 1
        Orientation = trHorizontal
        Frequency = 10
        Position = 1
        SelEnd = 0
        SelStart = 0
        TabOrder = 1
        ThumbLength = 12
        TickMarks = tmTopLeft
        TickStyle = tsAuto
        OnChange = TrackBar2Change
      end
    end
  end
  object InterfacePanel: TPanel
    Left = 320
    Top = 0
    Width = 142
    Height = 450
    Align = alRight
    BorderStyle = bsSingle
    Color = 16512
    TabOrder = 1
    object Bevel1: TBevel
      Left = 8
      Top = 8
      Width = 121
      Height = 201
    end
    object GroupBox1: TGroupBox
      Left = 8
      Top = 292
      Width = 121
      Height = 73
      Anchors = [akLeft, akBottom]
      Caption = 'Select Rgn at'
      Color = 16512
      Font.Charset = DEFAULT_CHARSET
      Font.Color = 2574332
      Font.Height = -11
      Font.Name = 'MS Sans Serif'
      Font.Style = [fsItalic]
      ParentColor = False
      ParentFont = False
      TabOrder = 0
      object RadioButton1: TRadioButton
        Left = 16
        Top = 16
        Width = 80
        Height = 17
        Caption = 'BackGround'
        Checked = True
        ParentColor = True
        TabOrder = 0
        TabStop = True
        OnClick = RadioButton1Click
      end
      object RadioButton2: TRadioButton
        Left = 16
        Top = 40
        Width = 80
        Height = 17
        Caption = 'ForeGround'
        ParentColor = True
        TabOrder = 1
        OnClick = RadioButton1Click
      end
    end
    object Panel1: TPanel
      Left = 8
      Top = 216
      Width = 121
      Height = 25
      BorderStyle = bsSingle
      Caption = 'RUN calculation'
      Color = 2574332
      Font.Charset = RUSSIAN_CHARSET
      Font.Color = clYellow
      Font.Height = -11
      Font.Name = 'Times New Roman'
      Font.Style = [fsItalic]
      ParentFont = False
      TabOrder = 1
      Visible = False
    end
"""

TAIL = """  end
  object OpenPictureDialog1: TOpenPictureDialog
    Filter = 'Bitmaps (*.bmp)|*.bmp|Pictures (*.png *.jpg *.jpeg *.bmp)|*.png;*.jpg;*.jpeg;*.bmp|All files|*'
  end
end
"""


def main():
    wood = hex_block(bitmap_property(os.path.join(ASSETS, "wood.bmp")), "        ")
    icon = hex_block(icon_from_bmp(os.path.join(ASSETS, "stone-icon.bmp")), "    ")
    buttons = [
        command_button(1, "Ok", 24, 2, "clRed", "bkOkRect2", True),
        command_button(2, "Cancel", 56, 3, "33023", "bkCancelRect2", False),
        command_button(3, "LoadBitmap", 88, 4, "clLime", "bkCutCircleRect", False),
        command_button(4, "RealTime", 120, 5, "15378642", "bkCutCircleRect", False),
        colour_button(5, "BackColor", 8, 6, "33023", "clPurple", "bkCross1", 450, "ckEmbossed"),
        colour_button(6, "ForeColor", 64, 7, "clWindowText", "4767743", "bkCross", 0, "ckPressed"),
    ]
    sizes = [(100, 25)] * 4 + [(65, 57)] * 2
    body = "".join(b.replace(COMMON_1, common_1(*s)) for b, s in zip(buttons, sizes))
    text = (HEAD + body + TAIL).replace("@WOOD@", wood).replace("@ICON@", icon)
    if ";" in text or ")DFM\"" in text:
        sys.exit("make_dfm: the text would not survive being compiled in")
    with open(OUT, "w", newline="\n") as f:
        f.write(text)
    print("wrote", os.path.relpath(OUT, ROOT), len(text), "characters")


if __name__ == "__main__":
    main()
