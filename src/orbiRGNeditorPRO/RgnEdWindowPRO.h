// RgnEdWindowPRO: the region editor dialog TRgnEditorForm. Its layout, initial values and event
// bindings come from the unit's form description (RgnEdWindowPRO.dfm); the dialog starts region
// calculations (RgnCalc1) and serves as their host, shows the current region as a hatch over the
// picture, and reports to whoever opened it through two callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "rtl/Bitmap.h"
#include "rtl/Messages.h"
#include "rtl/Region.h"
#include "vcl40/ComCtrls.h"
#include "vcl40/ExtCtrls.h"
#include "vcl40/ExtDlgs.h"
#include "vcl40/Forms.h"
#include "vcl40/StdCtrls.h"

// The result callback: the callee owns Value from the call on, also when it fails.
using TQZResultRGN = std::function<void(HRGN Value)>;
using TQZNoresultRgn = std::function<void()>;

// The settle message the dialog posts to itself until the sliders have rested.
inline constexpr unsigned CM_DTCHANGED = CM_BASE + 101;
static_assert(CM_DTCHANGED == 0xB065);

class TRgnEditorForm : public TForm, public TRgnCalcHost {
  Q_OBJECT
  Q_PROPERTY(TPanel* PicturePanel1 MEMBER PicturePanel1)
  Q_PROPERTY(TPaintBox* PaintBox1 MEMBER PaintBox1)
  Q_PROPERTY(TScrollBar* ScrollBar1 MEMBER ScrollBar1)
  Q_PROPERTY(TScrollBar* ScrollBar2 MEMBER ScrollBar2)
  Q_PROPERTY(TPanel* UpDesignPanel MEMBER UpDesignPanel)
  Q_PROPERTY(TLabel* Label1 MEMBER Label1)
  Q_PROPERTY(TLabel* Label2 MEMBER Label2)
  Q_PROPERTY(TLabel* Label3 MEMBER Label3)
  Q_PROPERTY(TLabel* Label4 MEMBER Label4)
  Q_PROPERTY(TTrackBar* TrackBar1 MEMBER TrackBar1)
  Q_PROPERTY(TTrackBar* TrackBar2 MEMBER TrackBar2)
  Q_PROPERTY(TPanel* InterfacePanel MEMBER InterfacePanel)
  Q_PROPERTY(TBevel* Bevel1 MEMBER Bevel1)
  Q_PROPERTY(TGroupBox* GroupBox1 MEMBER GroupBox1)
  Q_PROPERTY(TRadioButton* RadioButton1 MEMBER RadioButton1)
  Q_PROPERTY(TRadioButton* RadioButton2 MEMBER RadioButton2)
  Q_PROPERTY(TPanel* Panel1 MEMBER Panel1)
  Q_PROPERTY(TQZorbiButtonPRO* QZorbiButtonPRO1 MEMBER QZorbiButtonPRO1)
  Q_PROPERTY(TQZorbiButtonPRO* QZorbiButtonPRO2 MEMBER QZorbiButtonPRO2)
  Q_PROPERTY(TQZorbiButtonPRO* QZorbiButtonPRO3 MEMBER QZorbiButtonPRO3)
  Q_PROPERTY(TQZorbiButtonPRO* QZorbiButtonPRO4 MEMBER QZorbiButtonPRO4)
  Q_PROPERTY(TQZorbiButtonPRO* QZorbiButtonPRO5 MEMBER QZorbiButtonPRO5)
  Q_PROPERTY(TQZorbiButtonPRO* QZorbiButtonPRO6 MEMBER QZorbiButtonPRO6)
  Q_PROPERTY(TOpenPictureDialog* OpenPictureDialog1 MEMBER OpenPictureDialog1)

 public:
  // Reads the form description (FormCreate runs at its end). The owner frees the dialog, and only
  // once CalcCount() is 0: running calculations reach back into it.
  explicit TRgnEditorForm(TComponent* AOwner);
  ~TRgnEditorForm() override;

  // The controls, bound by the form reader; owned by the form.
  TPanel* PicturePanel1 = nullptr;
  TPaintBox* PaintBox1 = nullptr;
  TScrollBar* ScrollBar1 = nullptr;
  TScrollBar* ScrollBar2 = nullptr;
  TPanel* UpDesignPanel = nullptr;
  TLabel* Label1 = nullptr;
  TLabel* Label2 = nullptr;
  TLabel* Label3 = nullptr;
  TLabel* Label4 = nullptr;
  TTrackBar* TrackBar1 = nullptr;
  TTrackBar* TrackBar2 = nullptr;
  TPanel* InterfacePanel = nullptr;
  TBevel* Bevel1 = nullptr;
  TGroupBox* GroupBox1 = nullptr;
  TRadioButton* RadioButton1 = nullptr;
  TRadioButton* RadioButton2 = nullptr;
  TPanel* Panel1 = nullptr;
  TQZorbiButtonPRO* QZorbiButtonPRO1 = nullptr;
  TQZorbiButtonPRO* QZorbiButtonPRO2 = nullptr;
  TQZorbiButtonPRO* QZorbiButtonPRO3 = nullptr;
  TQZorbiButtonPRO* QZorbiButtonPRO4 = nullptr;
  TQZorbiButtonPRO* QZorbiButtonPRO5 = nullptr;
  TQZorbiButtonPRO* QZorbiButtonPRO6 = nullptr;
  TOpenPictureDialog* OpenPictureDialog1 = nullptr;

  // Set by the owner before the dialog is shown.
  TQZResultRGN FOnResultRgn;
  TQZNoresultRgn FOnNoResultRgn;

  // Handlers bound by the form description.
  Q_INVOKABLE void FormCreate(TObject* Sender);
  Q_INVOKABLE void FormDestroy(TObject* Sender);
  Q_INVOKABLE void FormCloseQuery(TObject* Sender, bool& CanClose);
  Q_INVOKABLE void FormPaint(TObject* Sender);
  Q_INVOKABLE void FormResize(TObject* Sender);
  Q_INVOKABLE void PaintBox1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  Q_INVOKABLE void PaintBox1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  Q_INVOKABLE void TrackBar1Change(TObject* Sender);
  Q_INVOKABLE void TrackBar2Change(TObject* Sender);
  Q_INVOKABLE void RadioButton1Click(TObject* Sender);
  Q_INVOKABLE void QZorbiButtonPRO1Click(TObject* Sender);  // Ok
  Q_INVOKABLE void QZorbiButtonPRO2Click(TObject* Sender);  // Cancel
  Q_INVOKABLE void QZorbiButtonPRO3Click(TObject* Sender);  // LoadBitmap
  Q_INVOKABLE void QZorbiButtonPRO4Click(TObject* Sender);  // RealTime
  Q_INVOKABLE void QZorbiButtonPRO5Click(TObject* Sender);  // BackColor
  Q_INVOKABLE void QZorbiButtonPRO6Click(TObject* Sender);  // ForeColor

  // Starts one calculation with the settings of this moment and counts it.
  void StartCalc();
  // OnTerminate of every calculation started here: counts it out.
  void RgnTerm(TObject* Sender);
  // One settle pass (CM_DTCHANGED).
  void CMDTChanged(TMessage& Message);

  // Calculations started and not yet ended.
  int CalcCount() const noexcept { return FCalcCount; }

  // State, for the owner and tests.
  const TBitmap& Picture() const noexcept { return *RGNBitmap; }
  bool IsBitmapLoaded() const noexcept { return BitmapLoaded; }
  bool PickBack() const noexcept { return FPickBack; }
  bool PickFore() const noexcept { return FPickFore; }
  bool RealTime() const noexcept { return FRealTime; }
  bool NeedCalc() const noexcept { return FNeedCalc; }
  std::uint32_t ChangeTick() const noexcept { return FChangeTick; }
  bool Settling() const noexcept { return FSettling; }
  // Ok has taken the settling sliders over; the pending pass will not apply them again.
  bool SettleTakenOver() const noexcept { return FSettleTakenOver; }
  int Accuracy() const noexcept { return FAccuracy; }
  int Smooth() const noexcept { return FSmooth; }
  // The current region (nullptr: none).
  const TRegion* Region() const noexcept { return FRegion.get(); }
  const TRegion& PaintRgn() const noexcept { return *FPaintRgn; }
  // The overlay of the last paint that drew one (nullptr before).
  const TBitmap* Overlay() const noexcept { return FOverlay.get(); }
  // Where FOverlay's top-left pixel lies in the picture.
  TPoint OverlayOrigin() const noexcept { return {FOverlayArea.Left, FOverlayArea.Top}; }
  // Calculations started by this dialog so far (each one's sequence number).
  unsigned CalcStarted() const noexcept { return FCalcSequence; }

  // TRgnCalcHost: the calculation's view of the dialog (GUI thread only).
  const TBitmap& CalcPicture() override { return *RGNBitmap; }
  TColor CalcBackColor() override;
  TColor CalcForeColor() override;
  bool CalcBackMode() override;
  bool RgnLocked() const override { return rgnlocked; }
  void SetRgnLocked(bool value) override { rgnlocked = value; }
  HRGN& CurrentRegion() override;
  unsigned RegionNumber() const override { return FRegionNumber; }
  void SetRegionNumber(unsigned value) override;
  int ViewClientWidth() override;
  int ViewClientHeight() override;
  // Paints the whole dialog at once (both TForm and the calculation's host ask for this).
  void Repaint() override;
  // After a hand-over: the picture view only, and of it only what the new region changed.
  void RepaintRegion() override;

 protected:
  // Esc is Cancel: the same handler, so the same callbacks.
  void keyPressEvent(QKeyEvent* e) override;
  // The wheel over the picture scrolls it: vertically, with Shift horizontally.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // The bars' arrow and page steps for the current view (a line of the platform's size, a view
  // less one line).
  void SetScrollSteps();
  // Scroll offsets: a hidden bar counts as 0.
  int OffsetX() const noexcept;
  int OffsetY() const noexcept;
  void SetUpScrollBars();
  void PaintView();
  void DrawOverlay(TCanvas& canvas, int h, int v);
  void RunResultCallback();
  // Takes both slider positions over, marks the region stale and repaints (a settle pass's end).
  void ApplySliders();

  // Picture state.
  std::unique_ptr<TBitmap> RGNBitmap;
  bool BitmapLoaded = false;
  bool rgnlocked = false;

  bool FPickBack = false;
  bool FPickFore = false;
  bool FRealTime = false;
  bool FNeedCalc = false;
  std::uint32_t FChangeTick = 0;
  bool FSettling = false;
  // Ok took the sliders over while they were settling; the pending pass then has nothing to apply
  // unless a slider moves again.
  bool FSettleTakenOver = false;
  int FAccuracy = 0;
  int FSmooth = 0;
  RgnCalc1* FCalc = nullptr;  // the calculation being set up in StartCalc; none otherwise (not owned)
  int FCalcCount = 0;
  // The overlay of the last paint: black, the hatch in white where the region lies. It covers the
  // part of the picture the view shows (from FOverlayArea's top left), not the whole picture.
  std::unique_ptr<TBitmap> FOverlay;
  HRGN FRegion;
  // The part of FRegion the view shows, in the overlay's coordinates.
  HRGN FPaintRgn;

  // Numbering of calculations, so a result older than the one on show never replaces it.
  unsigned FCalcSequence = 0;
  unsigned FResultsDelivered = 0;  // regions passed to the result callback, to tell a failed hand-over
  unsigned FRegionNumber = 0;
  TRect FOverlayArea;          // picture coordinates the overlay covers
  bool FOverlayShown = false;  // the last paint drew the overlay
  TPoint FViewOffset;          // the scroll offsets of the last paint
};
