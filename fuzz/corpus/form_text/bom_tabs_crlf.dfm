object Form1: TForm
	Left = 1
	object B1: TQZorbiButtonPRO
		Data = {
		00FF}
	end
end
