object Panel2: TPanel
  Width = 64
  Height = 48
  Color = clRed
  object ScrollBar1: TScrollBar
    Kind = sbVertical
    Max = 300
    Position = 250
    LargeChange = 10
  end
  object PaintBox1: TPaintBox
    Align = alClient
  end
end
