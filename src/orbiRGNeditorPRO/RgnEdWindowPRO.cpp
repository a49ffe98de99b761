#include "orbiRGNeditorPRO/RgnEdWindowPRO.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "orbiRGNeditorPRO/RgnEdWindowPRO_dfm.h"
#include "rtl/Picture.h"
#include "rtl/Raster.h"
#include "rtl/ScopeGuard.h"
#include "rtl/SysUtils.h"
#include "vcl40/Application.h"

namespace {

constexpr TColor PanelBrown = 0x004080;
constexpr TColor RealTimeOnColor = 0xEAA8D2;
constexpr TColor RealTimeOffColor = 0x808080;
constexpr std::uint32_t QuietTime = 1000;  // ms without a slider change before the positions apply
constexpr int ScrollLine = 20;             // pixels per arrow step, as the platform's scroll areas take

// Runs the message loop until nothing is waiting: one pass of the shared wait.
void ProcessPendingMessages() {
  TApplication::ProcessMessagesUntil([] { return true; });
}

// The rectangles of region that meet area, clipped to it and moved by (-dx, -dy). The region is in
// y-x banded order, so the bands and, within each, the spans that meet area are found by binary
// search: the cost follows what the area shows, not the size of the region.
std::vector<TRect> ClipRects(const TRegion& region, const TRect& area, int dx, int dy) {
  std::vector<TRect> out;
  const std::vector<TRect>& rects = region.Rects();
  auto it = std::partition_point(rects.begin(), rects.end(), [&](const TRect& r) { return r.Bottom <= area.Top; });
  while (it != rects.end() && it->Top < area.Bottom) {
    const int top = it->Top;
    const auto bandEnd = std::partition_point(it, rects.end(), [top](const TRect& r) { return r.Top == top; });
    auto span = std::partition_point(it, bandEnd, [&](const TRect& r) { return r.Right <= area.Left; });
    for (; span != bandEnd && span->Left < area.Right; ++span) {
      out.push_back(Rect(std::max(span->Left, area.Left) - dx, std::max(span->Top, area.Top) - dy,
                         std::min(span->Right, area.Right) - dx, std::min(span->Bottom, area.Bottom) - dy));
    }
    it = bandEnd;
  }
  return out;
}

}  // namespace

TRgnEditorForm::TRgnEditorForm(TComponent* AOwner) : TForm(AOwner) {
  // The form names the button class. Loaded as a package, the button package's initialisation has
  // registered it; this covers a program linked without the host (apps/dialog, the tests).
  RegisterOrbiButtonPRO();
  SetMessageHandler(CM_DTCHANGED, [this](TMessage& message) { CMDTChanged(message); });
  LoadForm(RgnEdWindowPROFormText);
  PaintBox1->installEventFilter(this);
}

TRgnEditorForm::~TRgnEditorForm() {
  // The controls' handlers point into this form: free them while it is still whole.
  DestroyComponents();
}

// ---- creation, destruction, closing

void TRgnEditorForm::FormCreate(TObject* /*Sender*/) {
  RGNBitmap = std::make_unique<TBitmap>();
  BitmapLoaded = false;
  FPickBack = false;
  FRealTime = true;
  FRegion = CreateRectRgn(0, 0, 0, 0);
  FPaintRgn = CreateRectRgn(0, 0, 0, 0);
  rgnlocked = false;
  FNeedCalc = true;
  FCalcCount = 0;
}

void TRgnEditorForm::FormDestroy(TObject* /*Sender*/) {
  RGNBitmap.reset();
  FOverlay.reset();
  DeleteObject(FRegion);
  DeleteObject(FPaintRgn);
}

void TRgnEditorForm::FormCloseQuery(TObject* /*Sender*/, bool& CanClose) {
  CanClose = true;
  if (FOnNoResultRgn) {
    const TQZNoresultRgn callback = FOnNoResultRgn;  // the callee may reassign the slot
    callback();
  }
}

// ---- calculations

void TRgnEditorForm::StartCalc() {
  auto calc = std::make_unique<RgnCalc1>(true);
  // FCalc names the calculation while it is set up. Once resumed it owns itself and frees itself
  // at its end, so the field is cleared then, whichever way this returns.
  FCalc = calc.get();
  const TScopeGuard forget([this] { FCalc = nullptr; });
  FCalc->OnTerminate = [this](TObject* Sender) { RgnTerm(Sender); };
  FCalc->SetForm(this);
  FCalc->SetAccuracy(FAccuracy);
  FCalc->SetSmooth(FSmooth);
  FCalc->SetSequence(FCalcSequence + 1);
  FCalc->Resume();
  // Its end event cannot run before we process messages.
  calc.release();
  ++FCalcSequence;
  ++FCalcCount;
  Panel1->Show();
}

void TRgnEditorForm::RgnTerm(TObject* /*Sender*/) {
  --FCalcCount;
  if (FCalcCount == 0) Panel1->Hide();
}

TColor TRgnEditorForm::CalcBackColor() { return QZorbiButtonPRO5->ButtonColor(); }
TColor TRgnEditorForm::CalcForeColor() { return QZorbiButtonPRO6->ButtonColor(); }
bool TRgnEditorForm::CalcBackMode() { return RadioButton1->Checked(); }
HRGN& TRgnEditorForm::CurrentRegion() { return FRegion; }
void TRgnEditorForm::SetRegionNumber(unsigned value) { FRegionNumber = value; }
int TRgnEditorForm::ViewClientWidth() { return PaintBox1->ClientWidth(); }
int TRgnEditorForm::ViewClientHeight() { return PaintBox1->ClientHeight(); }
void TRgnEditorForm::Repaint() { TForm::Repaint(); }

// ---- commands

void TRgnEditorForm::QZorbiButtonPRO1Click(TObject* /*Sender*/) {
  if (FOnResultRgn && BitmapLoaded) {
    const unsigned deliveredBefore = FResultsDelivered;
    // The sliders may show numbers not yet applied: take them over as the pending settle pass
    // would, so the region stored is the one for the numbers on screen.
    if (FSettling) {
      FSettleTakenOver = true;
      ApplySliders();
    }
    StartCalc();
    const unsigned okCalc = FCalcSequence;
    // Every calculation reports on this thread, so the wait runs the message loop.
    TApplication::ProcessMessagesUntil([this] { return FCalcCount <= 0; });
    // An Ok run inside this one's wait may have passed the region on already. Otherwise only a
    // region from Ok's own calculation (or one started after it) is stored: when that scan or its
    // hand-over failed, FRegion is the last preview's or the empty one the dialog started with, and
    // storing it would replace the old value with a region nothing worked out. Say so and stay open.
    if (FResultsDelivered == deliveredBefore) {
      if (!FRegion || FRegionNumber < okCalc)
        throw EOutOfResources("The region could not be worked out (not enough memory). Press Ok to try again.");
      RunResultCallback();
    }
  }
  Close();
}

void TRgnEditorForm::RunResultCallback() {
  HRGN value = std::move(FRegion);  // FRegion is none from here on
  ++FResultsDelivered;
  const TQZResultRGN callback = FOnResultRgn;
  if (callback) callback(std::move(value));
}

void TRgnEditorForm::QZorbiButtonPRO2Click(TObject* /*Sender*/) {
  if (FOnNoResultRgn) {
    const TQZNoresultRgn callback = FOnNoResultRgn;
    callback();
  }
  Close();
}

void TRgnEditorForm::QZorbiButtonPRO3Click(TObject* /*Sender*/) {
  if (!OpenPictureDialog1->Execute()) return;
  // Loaded aside and swapped in: a file that fails leaves the picture on show untouched. BMP, PNG
  // or JPEG, whatever the name says.
  auto picture = std::make_unique<TBitmap>();
  const std::string file = OpenPictureDialog1->FileName();
  // The message names the file: the reader's reasons do not all say which one they are about.
  try {
    *picture = LoadPictureFile(file);
  } catch (const EInvalidGraphic& e) {
    if (e.Message().find(file) != std::string::npos) throw;
    throw EInvalidGraphic(file + ": " + e.Message());
  } catch (const EOutOfResources& e) {
    if (e.Message().find(file) != std::string::npos) throw;
    throw EOutOfResources(file + ": " + e.Message());
  }
  RGNBitmap.swap(picture);
  BitmapLoaded = true;
  SetUpScrollBars();
  FNeedCalc = true;
  Repaint();
}

void TRgnEditorForm::QZorbiButtonPRO4Click(TObject* /*Sender*/) {
  QZorbiButtonPRO4->SetButtonColor(PanelBrown);
  if (FRealTime) {
    QZorbiButtonPRO4->Font()->SetColor(RealTimeOffColor);
    QZorbiButtonPRO4->SetCaption("NO real time");
  } else {
    QZorbiButtonPRO4->Font()->SetColor(RealTimeOnColor);
    QZorbiButtonPRO4->SetCaption("RealTime");
  }
  FRealTime = !FRealTime;
  Repaint();
}

void TRgnEditorForm::QZorbiButtonPRO5Click(TObject* /*Sender*/) {
  FPickBack = true;
  PaintBox1->SetCursor(crHandPoint);
}

void TRgnEditorForm::QZorbiButtonPRO6Click(TObject* /*Sender*/) {
  FPickFore = true;
  PaintBox1->SetCursor(crHandPoint);
}

void TRgnEditorForm::RadioButton1Click(TObject* /*Sender*/) {
  FNeedCalc = true;
  Repaint();
}

// ---- picture view

int TRgnEditorForm::OffsetX() const noexcept { return ScrollBar2->Visible() ? ScrollBar2->Position() : 0; }
int TRgnEditorForm::OffsetY() const noexcept { return ScrollBar1->Visible() ? ScrollBar1->Position() : 0; }

void TRgnEditorForm::FormPaint(TObject* /*Sender*/) {
  if (!RGNBitmap) return;  // destroyed
  PaintView();
  // Drawn from the form's or a bar's event too: the box shows its picture anew.
  PaintBox1->update();
}

// The paint step on PaintBox1's canvas; the caller decides how much of the box to show anew.
void TRgnEditorForm::PaintView() {
  TCanvas& canvas = *PaintBox1->Canvas();
  canvas.SetCopyMode(SRCCOPY);
  canvas.Brush() = TBrush{PaintBox1->Color(), TBrushStyle::bsSolid};
  canvas.FillRect(PaintBox1->ClientRect());
  const int h = OffsetX(), v = OffsetY();
  FViewOffset = {h, v};
  FOverlayShown = false;
  if (BitmapLoaded && RGNBitmap->HasAlpha()) {
    // Seen over the back colour, as the calculation keys it; only the part in view is composed.
    const TBitmap shown = ComposeRect(
        *RGNBitmap, Rect(h, v, h + PaintBox1->ClientWidth(), v + PaintBox1->ClientHeight()), CalcBackColor());
    if (!shown.Empty()) canvas.Draw(0, 0, shown);
  } else if (BitmapLoaded) {
    canvas.Draw(-h, -v, *RGNBitmap);
  }
  if (FNeedCalc && BitmapLoaded && FRealTime) {
    StartCalc();
    FNeedCalc = false;
  }
  if (FRealTime && FRegion && !rgnlocked) {
    const TValueRollback locked(rgnlocked, true);
    DrawOverlay(canvas, h, v);
    FOverlayShown = true;
  }
}

// A hand-over changes the view only where the old and the new region differ in it. The whole
// paint step still runs (the canvas is always complete), but only the pixels that changed are
// shown anew, and the rest of the dialog, whose look the region does not touch, is left alone.
void TRgnEditorForm::RepaintRegion() {
  if (!RGNBitmap || !Showing()) return;
  const bool shownBefore = FOverlayShown;
  const TRect areaBefore = FOverlayArea;
  const TPoint offsetBefore = FViewOffset;
  const TRegion before = *FPaintRgn;  // shares the rectangles: constant time
  {
    // Drawing outside a paint event would ask for the whole box to be shown anew.
    TCanvas& canvas = *PaintBox1->Canvas();
    const TValueRollback<decltype(canvas.OnChange)> mute(canvas.OnChange, nullptr);
    PaintView();
  }
  if (!shownBefore || !FOverlayShown || areaBefore != FOverlayArea || offsetBefore != FViewOffset) {
    PaintBox1->update();
    return;
  }
  TRegion changed = before;
  changed.Subtract(*FPaintRgn);
  TRegion added = *FPaintRgn;
  added.Subtract(before);
  changed.Unite(added);
  if (changed.IsEmpty()) return;
  const TRect b = changed.Bounds();
  const TPoint origin = PaintBox1->ClientOrigin();
  const int dx = FOverlayArea.Left - FViewOffset.X + origin.X, dy = FOverlayArea.Top - FViewOffset.Y + origin.Y;
  PaintBox1->update(b.Left + dx, b.Top + dy, b.Width(), b.Height());
}

// The overlay covers only the part of the picture the view shows. Its origin lies on the hatch's
// 8-pixel period, so the hatch stays anchored at the picture's top left and the screen gets what a
// picture-sized overlay would give: outside the region, and outside the overlay, black (no change).
void TRgnEditorForm::DrawOverlay(TCanvas& canvas, int h, int v) {
  const int viewWidth = PaintBox1->ClientWidth(), viewHeight = PaintBox1->ClientHeight();
  const TRect shown = Rect(std::max(h, 0), std::max(v, 0), std::min(h + viewWidth, RGNBitmap->Width()),
                           std::min(v + viewHeight, RGNBitmap->Height()));
  TRect area;
  if (!shown.IsEmpty()) area = Rect(shown.Left & ~7, shown.Top & ~7, shown.Right, shown.Bottom);
  if (!FOverlay) FOverlay = std::make_unique<TBitmap>();
  if (FOverlay->Width() != area.Width() || FOverlay->Height() != area.Height())
    FOverlay->SetSize(area.Width(), area.Height(), clBlack);
  else
    FillRect(*FOverlay, Rect(0, 0, area.Width(), area.Height()), TBrushSpec{clBlack, TBrushStyle::bsSolid});
  FOverlay->SetPixelFormat(RGNBitmap->PixelFormat());
  FOverlayArea = area;
  const std::vector<TRect> rects =
      area.IsEmpty() ? std::vector<TRect>{} : ClipRects(*FRegion, area, area.Left, area.Top);
  *FPaintRgn = TRegion::FromRects(rects);
  FillRgn(*FOverlay, *FPaintRgn, TBrushSpec{clWhite, TBrushStyle::bsDiagCross});
  canvas.SetCopyMode(SRCINVERT);
  canvas.Draw(area.Left - h, area.Top - v, *FOverlay);
  canvas.SetCopyMode(SRCCOPY);
}

void TRgnEditorForm::FormResize(TObject* /*Sender*/) {
  if (!RGNBitmap) return;
  const int position1 = ScrollBar1->Position(), max1 = ScrollBar1->Max();
  const int position2 = ScrollBar2->Position(), max2 = ScrollBar2->Max();
  const int newMax1 = std::max(100, RGNBitmap->Height() - PaintBox1->ClientHeight());
  const int newMax2 = std::max(100, RGNBitmap->Width() - PaintBox1->ClientWidth());
  ScrollBar1->SetMax(newMax1);
  ScrollBar2->SetMax(newMax2);
  if (RGNBitmap->Height() > PaintBox1->ClientHeight()) {
    // Half the change keeps the picture point at the centre of the view in place.
    ScrollBar1->SetPosition(ScrollBar1->Visible() ? position1 + (newMax1 - max1) / 2 : 0);
    ScrollBar1->Show();
  } else {
    ScrollBar1->Hide();
  }
  if (RGNBitmap->Width() > PaintBox1->ClientWidth()) {
    ScrollBar2->SetPosition(ScrollBar2->Visible() ? position2 + (newMax2 - max2) / 2 : 0);
    ScrollBar2->Show();
  } else {
    ScrollBar2->Hide();
  }
  SetScrollSteps();
}

void TRgnEditorForm::SetUpScrollBars() {
  ScrollBar1->SetPosition(0);
  ScrollBar1->SetMax(std::max(100, RGNBitmap->Height() - PaintBox1->ClientHeight()));
  ScrollBar1->SetVisible(RGNBitmap->Height() > PaintBox1->ClientHeight());
  ScrollBar2->SetPosition(0);
  ScrollBar2->SetMax(std::max(100, RGNBitmap->Width() - PaintBox1->ClientWidth()));
  ScrollBar2->SetVisible(RGNBitmap->Width() > PaintBox1->ClientWidth());
  SetScrollSteps();
}

void TRgnEditorForm::SetScrollSteps() {
  ScrollBar1->SetSmallChange(ScrollLine);
  ScrollBar1->SetLargeChange(std::max(ScrollLine, PaintBox1->ClientHeight() - ScrollLine));
  ScrollBar2->SetSmallChange(ScrollLine);
  ScrollBar2->SetLargeChange(std::max(ScrollLine, PaintBox1->ClientWidth() - ScrollLine));
}

bool TRgnEditorForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched != PaintBox1 || e->type() != QEvent::Wheel) return TForm::eventFilter(watched, e);
  const auto* wheel = static_cast<QWheelEvent*>(e);
  int dx = wheel->angleDelta().x(), dy = wheel->angleDelta().y();
  if ((wheel->modifiers() & Qt::ShiftModifier) && dx == 0) std::swap(dx, dy);
  // The platform's step: its lines per notch (120 eighths of a degree), each an arrow step.
  const int lines = QApplication::wheelScrollLines();
  Guarded([&] {
    if (dy != 0 && ScrollBar1->Visible())
      ScrollBar1->SetPosition(ScrollBar1->Position() - dy * lines * ScrollBar1->SmallChange() / 120);
    if (dx != 0 && ScrollBar2->Visible())
      ScrollBar2->SetPosition(ScrollBar2->Position() - dx * lines * ScrollBar2->SmallChange() / 120);
  });
  e->accept();
  return true;
}

void TRgnEditorForm::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && !(e->modifiers() & ~Qt::KeypadModifier)) {
    Guarded([this] { QZorbiButtonPRO2->Click(); });
    e->accept();
    return;
  }
  TForm::keyPressEvent(e);
}

void TRgnEditorForm::PaintBox1MouseMove(TObject* /*Sender*/, TShiftState /*Shift*/, int X, int Y) {
  if (PaintBox1->Cursor() != crHandPoint || !BitmapLoaded) return;
  const int px = X + OffsetX(), py = Y + OffsetY();
  if (px < 0 || px >= RGNBitmap->Width() || py < 0 || py >= RGNBitmap->Height()) return;
  const TColor c = ComposedPixel(*RGNBitmap, px, py, CalcBackColor());  // the colour seen
  if (FPickBack) {
    QZorbiButtonPRO5->SetButtonColor(c);
    QZorbiButtonPRO5->Font()->SetColor(c ^ 0xFFFFFF);
  }
  if (FPickFore) {
    QZorbiButtonPRO6->SetButtonColor(c);
    QZorbiButtonPRO6->Font()->SetColor(c ^ 0xFFFFFF);
  }
}

void TRgnEditorForm::PaintBox1MouseDown(TObject* /*Sender*/, TMouseButton /*Button*/, TShiftState /*Shift*/, int X,
                                        int Y) {
  if (PaintBox1->Cursor() != crHandPoint) return;
  if (BitmapLoaded) {
    const int px = X + OffsetX(), py = Y + OffsetY();
    if (px >= 0 && px < RGNBitmap->Width() && py >= 0 && py < RGNBitmap->Height()) {
      const TColor c = ComposedPixel(*RGNBitmap, px, py, CalcBackColor());  // the colour seen
      if (FPickBack) QZorbiButtonPRO5->SetButtonColor(c);
      if (FPickFore) QZorbiButtonPRO6->SetButtonColor(c);
    }
  }
  PaintBox1->SetCursor(crDefault);
  FPickBack = false;
  FPickFore = false;
  FNeedCalc = true;
  Repaint();
}

// ---- slider settling

void TRgnEditorForm::TrackBar1Change(TObject* /*Sender*/) {
  Label1->SetCaption(IntToStr(TrackBar1->Position()));
  FChangeTick = GetTickCount();
  FSettleTakenOver = false;
  if (!FSettling) SendMessage(Handle(), CM_DTCHANGED, 0, 0);
}

void TRgnEditorForm::TrackBar2Change(TObject* /*Sender*/) {
  Label4->SetCaption(IntToStr(TrackBar2->Position()));
  FChangeTick = GetTickCount();
  FSettleTakenOver = false;
  if (!FSettling) SendMessage(Handle(), CM_DTCHANGED, 0, 0);
}

void TRgnEditorForm::CMDTChanged(TMessage& /*Message*/) {
  FSettling = true;
  const std::uint32_t elapsed = GetTickCount() - FChangeTick;  // modulo 2^32: right across the wrap
  if (elapsed <= QuietTime) {
    ProcessPendingMessages();
    // Asleep until the quiet time could be over or anything arrives (input, a message, a
    // calculation's step), instead of polling the clock at full load: what arrives is handled
    // before the next pass, and a change meanwhile only makes that pass wait on. A replaced clock
    // (a simulation) has no real time to sleep through.
    if (TickCountIsReal()) TApplication::WaitForActivityOrSleep(int(QuietTime + 1 - elapsed));
    PostMessage(Handle(), CM_DTCHANGED, 0, 0);
    return;
  }
  // After Ok's take-over the positions are applied already: one calculation per drag.
  if (!FSettleTakenOver) ApplySliders();
  FSettleTakenOver = false;
  FSettling = false;
}

void TRgnEditorForm::ApplySliders() {
  FAccuracy = TrackBar1->Position();
  FSmooth = TrackBar2->Position();
  FNeedCalc = true;
  Repaint();
}
