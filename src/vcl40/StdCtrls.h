// Standard controls: label, group box, radio button, scroll bar.
#pragma once

#include <string>

#include "vcl40/Controls.h"
#include "vcl40/PropertyWrite.h"

class QRadioButton;
class QScrollBar;

// Text in its font. AutoSize fits the bounds to the caption; Transparent leaves the background
// unpainted (the parent shows through).
class TLabel : public TGraphicControl {
  Q_OBJECT
  Q_PROPERTY(Vcl::TAlignment Alignment READ Alignment WRITE SetAlignment)
  Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
  Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
  Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)

 public:
  explicit TLabel(TComponent* AOwner);
  ~TLabel() override;

  TAlignment Alignment() const noexcept { return FAlignment; }
  void SetAlignment(TAlignment value);
  bool AutoSize() const noexcept { return FAutoSize; }
  void SetAutoSize(bool value);
  bool Transparent() const noexcept { return FTransparent; }
  void SetTransparent(bool value);
  bool WordWrap() const noexcept { return FWordWrap; }
  void SetWordWrap(bool value);

  void Loaded() override;

 protected:
  void Paint() override;
  void Changed() override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void AdjustBounds();
  TAlignment FAlignment = taLeftJustify;
  bool FAutoSize = true;
  bool FTransparent = false;
  bool FWordWrap = false;
};

// A frame with its caption in its font at the top left; holds controls.
class TGroupBox : public TCustomControl {
  Q_OBJECT

 public:
  explicit TGroupBox(TComponent* AOwner);
  ~TGroupBox() override;

 protected:
  void Paint() override;
  void AdjustClientRect(TRect& rect) const override;
};

// Checked is exclusive among the radio buttons that share a parent. OnClick fires whenever the
// button becomes checked, by the user or by setting Checked (not while loading).
class TRadioButton : public TWinControl {
  Q_OBJECT
  Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
  Q_PROPERTY(Vcl::TAlignment Alignment READ Alignment WRITE SetAlignment)

 public:
  explicit TRadioButton(TComponent* AOwner);
  ~TRadioButton() override;

  bool Checked() const noexcept { return FChecked; }
  void SetChecked(bool value);
  TAlignment Alignment() const noexcept { return FAlignment; }
  void SetAlignment(TAlignment value) {
    if (AcceptEnumValue(this, "Alignment", value)) FAlignment = value;
  }

  QRadioButton* Native() const noexcept { return FNative; }

 protected:
  void Changed() override;
  void LayoutInner() override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void UserToggled(bool checked);
  QRadioButton* FNative;  // a Qt child of this control
  bool FChecked = false;
  TAlignment FAlignment = taRightJustify;
};

// Position stays within Min..Max (less PageSize - 1 when PageSize > 0): a value set outside is
// clamped, and moving Min or Max past Position moves Position along. Every change of Position
// fires OnChange, whether the user dragged or the program set it (not while loading). A Min set
// above Max raises Max with it, and a Max set below Min lowers Min.
class TScrollBar : public TWinControl {
  Q_OBJECT
  Q_PROPERTY(Vcl::TScrollBarKind Kind READ Kind WRITE SetKind)
  Q_PROPERTY(int Min READ Min WRITE SetMin)
  Q_PROPERTY(int Max READ Max WRITE SetMax)
  Q_PROPERTY(int Position READ Position WRITE SetPosition)
  Q_PROPERTY(int PageSize READ PageSize WRITE SetPageSize)
  Q_PROPERTY(int SmallChange READ SmallChange WRITE SetSmallChange)
  Q_PROPERTY(int LargeChange READ LargeChange WRITE SetLargeChange)

 public:
  explicit TScrollBar(TComponent* AOwner);
  ~TScrollBar() override;

  TScrollBarKind Kind() const noexcept { return FKind; }
  void SetKind(TScrollBarKind value);
  int Min() const noexcept { return FMin; }
  void SetMin(int value);
  int Max() const noexcept { return FMax; }
  void SetMax(int value);
  int Position() const noexcept { return FPosition; }
  void SetPosition(int value);
  int PageSize() const noexcept { return FPageSize; }
  void SetPageSize(int value);  // negative throws EInvalidOperation
  int SmallChange() const noexcept { return FSmallChange; }
  void SetSmallChange(int value);
  int LargeChange() const noexcept { return FLargeChange; }
  void SetLargeChange(int value);
  // All three at once; one OnChange at most.
  void SetParams(int position, int min, int max);

  TNotifyEvent OnChange;
  TEventBind BindEvent(const std::string& name, QObject* target, const QMetaMethod& method) override;

  QScrollBar* Native() const noexcept { return FNative; }

 protected:
  virtual void Change();
  void LayoutInner() override;

 private:
  int Clamp(int position) const noexcept;
  void SyncNative();
  QScrollBar* FNative;
  TScrollBarKind FKind = sbHorizontal;
  int FMin = 0, FMax = 100, FPosition = 0, FPageSize = 0, FSmallChange = 1, FLargeChange = 1;
  bool FSyncing = false;
};
