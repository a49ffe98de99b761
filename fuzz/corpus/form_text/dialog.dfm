object RgnEditorForm: TFuzzForm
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
  Icon.Data = {
    0000010001002020100001000400E80200001600000028000000200000004000
    000001000400000000008002000000000000000000001000000000000000FF00
    FF0000000000000080000080000000808000800000008000800080800000C0C0
    C000808080000000FF0000FF000000FFFF00FF000000FFFF0000FFFFFF001111
    1111111111111111111111111111111111111111111111111111111111111111
    1111111111111111111111111111111111111111111111111111111111111111
    1111111111111111111111111111111111111111111111111111111111111111
    1199999999999999999991111111111199999999999999999999991111111119
    8888888888888888888999111111111888888888888888888998991111111118
    8888888888888888889899911111111888888888888888888898999911111111
    8888888888888888988889999111111118888888888888888988889999111111
    1888888888888888898888899991111111888888888989898888888899911111
    1188888888899888988888888911111118888888999888888888888881111111
    1888888889888888888888881111111118888999888888888888811111111111
    1888889888888888888811111111111118888888888888888881111111111111
    1118888888888888889111111111111111111888888888888991111111111111
    1111118888888888891111111111111111111118888888888111111111111111
    1111111188888888111111111111111111111111188888111111111111111111
    1111111111111111111111111111111111111111111111111111111111111111
    111111111111111111111111111111111111111111111111111111111111FFFF
    FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC00007FF000003FE000
    003FE000003FE000001FE000000FF0000007F8000003F8000001FC000001FC00
    0003F8000007F800000FF800007FF80000FFF80001FFFE0001FFFF8001FFFFC0
    03FFFFE007FFFFF00FFFFFF83FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF}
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
    object QZorbiButtonPRO1: TQZorbiButtonPRO
      Left = 16
      Top = 24
      Width = 100
      Height = 25
      Caption = 'Ok'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clRed
      Font.Height = -13
      Font.Name = 'Times New Roman'
      Font.Style = []
      ParentFont = False
      TabOrder = 2
      OnClick = QZorbiButtonPRO1Click
      CaptionAngle = 0
      ButtonColor = 16512
      ButtonKind = bkOkRect2
      Button3DKind = dk3DSimpleBorder
      ButtonDepth = 3
      Transparent = False
      ButtonAngle = 0
      ButtonWidth = 100
      ButtonHeight = 25
      UserRGNAUTO = True
      RotationPointX = 0
      RotationPointY = 0
      Rotated = False
      CaptionFixed = False
      GradientFixed = False
      GradientBitmapLine = 0
      Caption3dKind = ckEmbossed
      RadiusRatio = 0.5
      ArcAngle = 2.0943951023931957
      ShowFocusRGN = False
      ButtonMaterial.Data = {
        07544269746D617086000000424D860000000000000036000000280000000600
        000004000000010018000000000050000000610F0000610F0000000000000000
        000000000028001E50003C78005AA00078C800960000003C1E283C3C503C5A78
        3C78A03C96C83CB4000000783C28785A507878787896A078B4C878D2000000B4
        5A28B47850B49678B4B4A0B4D2C8B4F00000}
      ButtonMaterialMode = mmTile
      ButtonFixed = False
      MouseAction = False
      ButtonDepthInner = 1
      CaptionSemiTransp = False
    end
    object QZorbiButtonPRO2: TQZorbiButtonPRO
      Left = 16
      Top = 56
      Width = 100
      Height = 25
      Caption = 'Cancel'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = 33023
      Font.Height = -13
      Font.Name = 'Times New Roman'
      Font.Style = []
      ParentFont = False
      TabOrder = 3
      OnClick = QZorbiButtonPRO2Click
      CaptionAngle = 0
      ButtonColor = 16512
      ButtonKind = bkCancelRect2
      Button3DKind = dk3DSimpleBorder
      ButtonDepth = 3
      Transparent = False
      ButtonAngle = 0
      ButtonWidth = 100
      ButtonHeight = 25
      UserRGNAUTO = True
      RotationPointX = 0
      RotationPointY = 0
      Rotated = False
      CaptionFixed = False
      GradientFixed = False
      GradientBitmapLine = 0
      Caption3dKind = ckEmbossed
      RadiusRatio = 0.5
      ArcAngle = 2.0943951023931957
      ShowFocusRGN = False
      ButtonMaterial.Data = {
        07544269746D617086000000424D860000000000000036000000280000000600
        000004000000010018000000000050000000610F0000610F0000000000000000
        00003200005A001E82003CAA005AD20078FA00960000323C1E5A3C3C823C5AAA
        3C78D23C96FA3CB4000032783C5A785A827878AA7896D278B4FA78D2000032B4
        5A5AB47882B496AAB4B4D2B4D2FAB4F00000}
      ButtonFixed = False
      MouseAction = False
      ButtonDepthInner = 1
      CaptionSemiTransp = False
    end
    object QZorbiButtonPRO3: TQZorbiButtonPRO
      Left = 16
      Top = 88
      Width = 100
      Height = 25
      Caption = 'LoadBitmap'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clLime
      Font.Height = -13
      Font.Name = 'Times New Roman'
      Font.Style = []
      ParentFont = False
      TabOrder = 4
      OnClick = QZorbiButtonPRO3Click
      CaptionAngle = 0
      ButtonColor = 16512
      ButtonKind = bkCutCircleRect
      Button3DKind = dk3DSimpleBorder
      ButtonDepth = 3
      Transparent = False
      ButtonAngle = 0
      ButtonWidth = 100
      ButtonHeight = 25
      UserRGNAUTO = True
      RotationPointX = 0
      RotationPointY = 0
      Rotated = False
      CaptionFixed = False
      GradientFixed = False
      GradientBitmapLine = 0
      Caption3dKind = ckEmbossed
      RadiusRatio = 0.5
      ArcAngle = 2.0943951023931957
      ShowFocusRGN = False
      ButtonMaterial.Data = {
        07544269746D617086000000424D860000000000000036000000280000000600
        000004000000010018000000000050000000610F0000610F0000000000000000
        00006400008C001EB4003CDC005A0400782C00960000643C1E8C3C3CB43C5ADC
        3C78043C962C3CB4000064783C8C785AB47878DC78960478B42C78D2000064B4
        5A8CB478B4B496DCB4B404B4D22CB4F00000}
      ButtonFixed = False
      MouseAction = False
      ButtonDepthInner = 1
      CaptionSemiTransp = False
    end
    object QZorbiButtonPRO4: TQZorbiButtonPRO
      Left = 16
      Top = 120
      Width = 100
      Height = 25
      Caption = 'RealTime'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = 15378642
      Font.Height = -13
      Font.Name = 'Times New Roman'
      Font.Style = []
      ParentFont = False
      TabOrder = 5
      OnClick = QZorbiButtonPRO4Click
      CaptionAngle = 0
      ButtonColor = 16512
      ButtonKind = bkCutCircleRect
      Button3DKind = dk3DSimpleBorder
      ButtonDepth = 3
      Transparent = False
      ButtonAngle = 0
      ButtonWidth = 100
      ButtonHeight = 25
      UserRGNAUTO = True
      RotationPointX = 0
      RotationPointY = 0
      Rotated = False
      CaptionFixed = False
      GradientFixed = False
      GradientBitmapLine = 0
      Caption3dKind = ckEmbossed
      RadiusRatio = 0.5
      ArcAngle = 2.0943951023931957
      ShowFocusRGN = False
      ButtonMaterial.Data = {
        07544269746D617086000000424D860000000000000036000000280000000600
        000004000000010018000000000050000000610F0000610F0000000000000000
        0000960000BE001EE6003C0E005A3600785E00960000963C1EBE3C3CE63C5A0E
        3C78363C965E3CB4000096783CBE785AE678780E78963678B45E78D2000096B4
        5ABEB478E6B4960EB4B436B4D25EB4F00000}
      ButtonFixed = False
      MouseAction = False
      ButtonDepthInner = 1
      CaptionSemiTransp = False
    end
    object QZorbiButtonPRO5: TQZorbiButtonPRO
      Left = 8
      Top = 384
      Width = 65
      Height = 57
      Anchors = [akLeft, akBottom]
      Caption = 'BackColor'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = 33023
      Font.Height = -11
      Font.Name = 'Times New Roman'
      Font.Style = []
      ParentFont = False
      TabOrder = 6
      OnClick = QZorbiButtonPRO5Click
      CaptionAngle = 450
      ButtonColor = clPurple
      ButtonKind = bkCross1
      Transparent = False
      ButtonAngle = 0
      ButtonWidth = 65
      ButtonHeight = 57
      UserRGNAUTO = True
      RotationPointX = 0
      RotationPointY = 0
      Rotated = False
      CaptionFixed = False
      GradientFixed = False
      GradientBitmapLine = 0
      Caption3dKind = ckEmbossed
      RadiusRatio = 0.5
      ArcAngle = 2.0943951023931957
      ShowFocusRGN = False
      ButtonFixed = False
      MouseAction = False
      CaptionSemiTransp = False
    end
    object QZorbiButtonPRO6: TQZorbiButtonPRO
      Left = 64
      Top = 384
      Width = 65
      Height = 57
      Anchors = [akLeft, akBottom]
      Caption = 'ForeColor'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clWindowText
      Font.Height = -11
      Font.Name = 'Times New Roman'
      Font.Style = []
      ParentFont = False
      TabOrder = 7
      OnClick = QZorbiButtonPRO6Click
      CaptionAngle = 0
      ButtonColor = 4767743
      ButtonKind = bkCross
      Transparent = False
      ButtonAngle = 0
      ButtonWidth = 65
      ButtonHeight = 57
      UserRGNAUTO = True
      RotationPointX = 0
      RotationPointY = 0
      Rotated = False
      CaptionFixed = False
      GradientFixed = False
      GradientBitmapLine = 0
      Caption3dKind = ckPressed
      RadiusRatio = 0.5
      ArcAngle = 2.0943951023931957
      ShowFocusRGN = False
      ButtonFixed = False
      MouseAction = False
      CaptionSemiTransp = False
    end
  end
  object OpenPictureDialog1: TOpenPictureDialog
    Filter = 'Bitmaps (*.bmp)|*.bmp'
  end
end
