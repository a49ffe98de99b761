object Form1: TForm
  Left = 10
  Top = -20
  Width = 300
  Height = 200
  Caption = 'It''s #1 '#65'B' +
    'C'#233#$263A
  Color = clBtnFace
  Constraints.MinWidth = 200
  Constraints.MaxHeight = 400
  Font.Charset = RUSSIAN_CHARSET
  Font.Color = $FF0000
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = [fsBold, fsItalic]
  BorderIcons = [biSystemMenu, biMinimize]
  BorderStyle = bsDialog
  Icon.Data = {}
  // a comment
  object Panel1: TPanel
    Left = 8
    Top = 16
    Width = 121
    Height = 25
    Align = alTop
    Anchors = [akLeft, akBottom]
    BevelOuter = bvNone
    Caption = ''
    Cursor = crHandPoint
    ParentFont = False
    Visible = False
    object Label1: TLabel
      Left = 1
      Top = 2
      Caption = 'x'
      Alignment = taCenter
      Transparent = True
    end
    object Bevel1: TBevel
      Shape = bsTopLine
      Style = bsRaised
    end
  end
  object TrackBar1: TTrackBar
    Max = 100
    Min = -5
    Position = 7
    Orientation = trVertical
    TickStyle = tsManual
  end
  object GroupBox1: TGroupBox
    Caption = 'Mode'
    object RadioButton1: TRadioButton
      Caption = 'a'
      Checked = True
    end
  end
  object OpenPictureDialog1: TOpenPictureDialog
    Filter = 'Bitmaps (*.bmp)|*.bmp'
  end
end
