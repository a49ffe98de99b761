// Panels, paint boxes and bevels.
#pragma once

#include "vcl40/Controls.h"

// A container with bevels, an optional single border (1 pixel, outside the client area) and its
// caption centred in its font. Aligned children share the client area less the bevels.
class TPanel : public TCustomControl {
  Q_OBJECT
  Q_PROPERTY(Vcl::TPanelBevel BevelOuter READ BevelOuter WRITE SetBevelOuter)
  Q_PROPERTY(Vcl::TPanelBevel BevelInner READ BevelInner WRITE SetBevelInner)
  Q_PROPERTY(int BevelWidth READ BevelWidth WRITE SetBevelWidth)
  Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)
  Q_PROPERTY(Vcl::TFormBorderStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)
  Q_PROPERTY(Vcl::TAlignment Alignment READ Alignment WRITE SetAlignment)

 public:
  explicit TPanel(TComponent* AOwner);
  ~TPanel() override;

  TPanelBevel BevelOuter() const noexcept { return FBevelOuter; }
  void SetBevelOuter(TPanelBevel value);
  TPanelBevel BevelInner() const noexcept { return FBevelInner; }
  void SetBevelInner(TPanelBevel value);
  int BevelWidth() const noexcept { return FBevelWidth; }
  void SetBevelWidth(int value);  // below 1 throws EInvalidOperation
  int BorderWidth() const noexcept { return FBorderWidth; }
  void SetBorderWidth(int value);  // negative throws EInvalidOperation
  // bsNone or bsSingle; other styles throw EInvalidOperation.
  TFormBorderStyle BorderStyle() const noexcept { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle value);
  TAlignment Alignment() const noexcept { return FAlignment; }
  void SetAlignment(TAlignment value);

  int ClientWidth() const noexcept override;
  int ClientHeight() const noexcept override;
  TPoint ClientOrigin() const noexcept override;

 protected:
  void Paint() override;
  void AdjustClientRect(TRect& rect) const override;
  void paintEvent(QPaintEvent* e) override;

 private:
  int Border() const noexcept { return FBorderStyle == bsSingle ? 1 : 0; }
  void BordersChanged();
  TPanelBevel FBevelOuter = bvRaised;
  TPanelBevel FBevelInner = bvNone;
  int FBevelWidth = 1;
  int FBorderWidth = 0;
  TFormBorderStyle FBorderStyle = bsNone;
  TAlignment FAlignment = taCenter;
};

// A canvas of its own size whose drawing shows in the box. OnPaint draws into Canvas(); it runs when
// the box is first painted, after a resize or Invalidate, and at once in Repaint.
class TPaintBox : public TGraphicControl {
  Q_OBJECT

 public:
  explicit TPaintBox(TComponent* AOwner);
  ~TPaintBox() override;

  TNotifyEvent OnPaint;
  TEventBind BindEvent(const std::string& name, QObject* target, const QMetaMethod& method) override;

 protected:
  void Paint() override;
};

// A line or frame drawn lowered or raised; holds nothing and takes no mouse input.
class TBevel : public TGraphicControl {
  Q_OBJECT
  Q_PROPERTY(Vcl::TBevelShape Shape READ Shape WRITE SetShape)
  Q_PROPERTY(Vcl::TBevelStyle Style READ Style WRITE SetStyle)

 public:
  explicit TBevel(TComponent* AOwner);
  ~TBevel() override;

  TBevelShape Shape() const noexcept { return FShape; }
  void SetShape(TBevelShape value);
  TBevelStyle Style() const noexcept { return FStyle; }
  void SetStyle(TBevelStyle value);

 protected:
  void Paint() override;

 private:
  TBevelShape FShape = bsBox;
  TBevelStyle FStyle = bsLowered;
};
