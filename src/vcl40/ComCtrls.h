// The track bar (a slider over QSlider).
#pragma once

#include <optional>

#include "vcl40/Controls.h"

class QSlider;

// Position stays within Min..Max; every change of Position fires OnChange, by the user or the
// program (not while loading). A change by the user's mouse, key or wheel fires it just after the
// native slider's own handler has returned, so OnChange may run the message loop. A Min set above Max raises Max with
// it, a Max below Min lowers Min.
class TTrackBar : public TWinControl {
  Q_OBJECT
  Q_PROPERTY(int Min READ Min WRITE SetMin)
  Q_PROPERTY(int Max READ Max WRITE SetMax)
  Q_PROPERTY(int Position READ Position WRITE SetPosition)
  Q_PROPERTY(int Frequency READ Frequency WRITE SetFrequency)
  Q_PROPERTY(int LineSize READ LineSize WRITE SetLineSize)
  Q_PROPERTY(int PageSize READ PageSize WRITE SetPageSize)
  Q_PROPERTY(Vcl::TTrackBarOrientation Orientation READ Orientation WRITE SetOrientation)
  Q_PROPERTY(int ThumbLength READ ThumbLength WRITE SetThumbLength)
  Q_PROPERTY(Vcl::TTickMark TickMarks READ TickMarks WRITE SetTickMarks)
  Q_PROPERTY(Vcl::TTickStyle TickStyle READ TickStyle WRITE SetTickStyle)
  Q_PROPERTY(int SelStart READ SelStart WRITE SetSelStart)
  Q_PROPERTY(int SelEnd READ SelEnd WRITE SetSelEnd)

 public:
  explicit TTrackBar(TComponent* AOwner);
  ~TTrackBar() override;

  int Min() const noexcept { return FMin; }
  void SetMin(int value);
  int Max() const noexcept { return FMax; }
  void SetMax(int value);
  int Position() const noexcept { return FPosition; }
  void SetPosition(int value);
  int Frequency() const noexcept { return FFrequency; }
  void SetFrequency(int value);
  int LineSize() const noexcept { return FLineSize; }
  void SetLineSize(int value);
  int PageSize() const noexcept { return FPageSize; }
  void SetPageSize(int value);
  TTrackBarOrientation Orientation() const noexcept { return FOrientation; }
  void SetOrientation(TTrackBarOrientation value);
  int ThumbLength() const noexcept { return FThumbLength; }
  void SetThumbLength(int value);
  TTickMark TickMarks() const noexcept { return FTickMarks; }
  void SetTickMarks(TTickMark value);
  TTickStyle TickStyle() const noexcept { return FTickStyle; }
  void SetTickStyle(TTickStyle value);
  int SelStart() const noexcept { return FSelStart; }
  void SetSelStart(int value) { FSelStart = value; }
  int SelEnd() const noexcept { return FSelEnd; }
  void SetSelEnd(int value) { FSelEnd = value; }

  TNotifyEvent OnChange;
  TEventBind BindEvent(const std::string& name, QObject* target, const QMetaMethod& method) override;

  QSlider* Native() const noexcept { return FNative; }

 protected:
  virtual void Change();
  void LayoutInner() override;

 private:
  void SyncNative();
  // The native slider's handler has returned: the position it reached becomes Position.
  void NativeHandled();
  QSlider* FNative;
  std::optional<int> FNativeValue;  // reached inside the native slider's handler, not yet taken
  int FMin = 0, FMax = 10, FPosition = 0, FFrequency = 1, FLineSize = 1, FPageSize = 2;
  TTrackBarOrientation FOrientation = trHorizontal;
  int FThumbLength = 20;
  TTickMark FTickMarks = tmBottomRight;
  TTickStyle FTickStyle = tsAuto;
  int FSelStart = 0, FSelEnd = 0;
  bool FSyncing = false;
};
