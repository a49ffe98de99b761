object Form1: TFuzzForm
  Ratio = 1.5e-3
  Bytes = #128#255'x'
  OnCreate = FormCreate
  OnCloseQuery = FormCloseQuery
  object QZorbiButtonPRO1: TQZorbiButtonPRO
    Left = 4
    Top = 4
    Width = 40
    Height = 30
    Caption = 'OK'
    ButtonKind = bkCutCircleRect
    Button3DKind = dk3DFlatBorder
    Caption3dKind = ckPressed
    ButtonDepth = 3
    RadiusRatio = 0.25
    ArcAngle = 1.0
    Rotated = True
    CaptionAngle = 30
    UserRGNAUTO = False
    StringButtonRegion = '!'#160'!'#128'!'#128'!'#128'!'#129'!'#128'!'#128'!'#128#184#184'!'
    OnClick = QZorbiButtonPRO1Click
  end
  object PaintBox1: TPaintBox
    OnMouseDown = PaintBox1MouseDown
    OnMouseMove = PaintBox1MouseMove
    OnPaint = FormPaint
  end
end
