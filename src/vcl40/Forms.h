// TForm: a top-level window with a canvas, its close query and its creation and destruction events.
//
// Frame model: Width and Height are the outer size as a form description stores it, taken as the
// client area plus a fixed frame of 8 x 30 pixels (4-pixel borders, a 26-pixel caption bar);
// Left and Top are the frame's top-left corner. Constraints bound the outer size, and the window
// manager is told the matching client minimum, so a window dragged smaller stops there.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vcl40/Controls.h"
#include "vcl40/PropertyWrite.h"

class QCloseEvent;

class TForm : public TWinControl {
  Q_OBJECT
  Q_PROPERTY(Vcl::TFormBorderStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)
  Q_PROPERTY(Vcl::TBorderIcons BorderIcons READ BorderIcons WRITE SetBorderIcons)
  Q_PROPERTY(Vcl::TPosition Position READ Position WRITE SetPosition)
  Q_PROPERTY(TPicture* Icon READ Icon)
  Q_PROPERTY(int PixelsPerInch READ PixelsPerInch WRITE SetPixelsPerInch)
  Q_PROPERTY(int TextHeight READ TextHeight WRITE SetTextHeight)
  Q_PROPERTY(bool OldCreateOrder READ OldCreateOrder WRITE SetOldCreateOrder)

 public:
  static constexpr int FrameWidth = 8;
  static constexpr int FrameHeight = 30;

  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  // Reads the form description into this form (its class must be the description's root class)
  // and then runs OnCreate. A derived form calls it last in its constructor.
  void LoadForm(std::string_view description);

  int ClientWidth() const noexcept override { return Width() - FrameWidth; }
  int ClientHeight() const noexcept override { return Height() - FrameHeight; }

  TFormBorderStyle BorderStyle() const noexcept { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle value);
  TBorderIcons BorderIcons() const noexcept { return FBorderIcons; }
  void SetBorderIcons(TBorderIcons value);
  TPosition Position() const noexcept { return FPosition; }
  void SetPosition(TPosition value) {
    if (AcceptEnumValue(this, "Position", value)) FPosition = value;
  }
  TPicture* Icon() noexcept { return &FIcon; }
  int PixelsPerInch() const noexcept { return FPixelsPerInch; }
  void SetPixelsPerInch(int value) { FPixelsPerInch = value; }
  int TextHeight() const noexcept { return FTextHeight; }
  void SetTextHeight(int value) { FTextHeight = value; }
  bool OldCreateOrder() const noexcept { return FOldCreateOrder; }
  void SetOldCreateOrder(bool value) { FOldCreateOrder = value; }

  TCanvas* Canvas() noexcept { return &FCanvas.Canvas(); }

  // Shows the window modelessly (centred on the screen with poScreenCenter, its real frame once
  // the window manager has framed it).
  void SetVisible(bool value) override;
  // Runs the close query; when it allows, hides the window. Never frees the form. Every way a
  // window closes (its close button, the window manager, Alt+F4) comes here.
  void Close();
  // OnCloseQuery's answer (true when unassigned).
  virtual bool CloseQuery();

  // The form's and its descendants' paint handlers (OnPaint of the form, of every paint box) run
  // before this returns; then the screen is updated. Only while the form is shown.
  void Repaint() override;
  void Invalidate() override;

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnPaint;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TCloseQueryEvent OnCloseQuery;

  TEventBind BindEvent(const std::string& name, QObject* target, const QMetaMethod& method) override;

  // Runs OnDestroy once, while the derived form is still whole: Free() and the owner call it
  // before deleting. (A plain delete skips it; free forms with Free() or through their owner.)
  void BeforeDestruction() override;

  // The reader assigns each named child to the form's field of that name: a writable Q_PROPERTY of
  // the child's pointer type, else this hook (true: taken).
  virtual bool BindField(const std::string& name, TComponent* component);

  // Shows the form when the description left it Visible.
  void Loaded() override;

 protected:
  virtual void Paint();
  void PaintNow();
  void paintEvent(QPaintEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void ApplyGeometry() override;
  void SizeChanged() override;
  // The caption is the window's title, which the window manager shows in the frame.
  void Changed() override;
  void ConstraintsToWindow();

 private:
  friend class TSizeConstraints;
  void UpdateWindowFlags();
  void BelongToMainWindow();
  void CentreRealFrame();
  void WatchForFrame(int tries);

  TFormBorderStyle FBorderStyle = bsSizeable;
  TBorderIcons FBorderIcons = TBorderIcons(biSystemMenu) | biMinimize | biMaximize;
  TPosition FPosition = poDesigned;
  TPicture FIcon;
  int FPixelsPerInch = 96;
  int FTextHeight = 13;
  bool FOldCreateOrder = false;
  bool FDestroyFired = false;
  bool FApplyingGeometry = false;
  bool FOwnedByMainWindow = false;
  bool FCentrePending = false;  // shown centred; the window manager's frame not yet seen
  TControlCanvas FCanvas;
};

// unique_ptr deleter that frees a component the class library's way (BeforeDestruction first).
struct TFreeDeleter {
  void operator()(TComponent* component) const noexcept { component->Free(); }
};
template <class T>
using TOwned = std::unique_ptr<T, TFreeDeleter>;
