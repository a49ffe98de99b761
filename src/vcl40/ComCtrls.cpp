#include "vcl40/ComCtrls.h"

#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>

TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner), FNative(new QSlider(Qt::Horizontal, this)) {
  QObject::connect(FNative, &QSlider::valueChanged, this, [this](int value) {
    if (FSyncing) return;
    Guarded([this, value] { SetPosition(value); });
  });
  SetTabStop(true);
  SetBounds(0, 0, 150, 45);
  SyncNative();
}

TTrackBar::~TTrackBar() = default;

void TTrackBar::SetMin(int value) {
  FMin = value;
  FMax = std::max(FMax, value);
  SetPosition(FPosition);
  SyncNative();
}

void TTrackBar::SetMax(int value) {
  FMax = value;
  FMin = std::min(FMin, value);
  SetPosition(FPosition);
  SyncNative();
}

void TTrackBar::SetPosition(int value) {
  value = std::clamp(value, FMin, FMax);
  if (value == FPosition) {
    SyncNative();
    return;
  }
  FPosition = value;
  SyncNative();
  Change();
}

void TTrackBar::SetFrequency(int value) {
  FFrequency = value;
  SyncNative();
}

void TTrackBar::SetLineSize(int value) {
  FLineSize = value;
  SyncNative();
}

void TTrackBar::SetPageSize(int value) {
  FPageSize = value;
  SyncNative();
}

void TTrackBar::SetOrientation(TTrackBarOrientation value) {
  if (value == FOrientation) return;
  FOrientation = value;
  if (!Loading()) SetBounds(Left(), Top(), Height(), Width());
  SyncNative();
}

void TTrackBar::SetThumbLength(int value) {
  FThumbLength = value;
  SyncNative();
}

void TTrackBar::SetTickMarks(TTickMark value) {
  FTickMarks = value;
  SyncNative();
}

void TTrackBar::SetTickStyle(TTickStyle value) {
  FTickStyle = value;
  SyncNative();
}

void TTrackBar::SyncNative() {
  FSyncing = true;
  const bool vertical = FOrientation == trVertical;
  FNative->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
  // The platform's vertical track bar has its minimum at the top.
  FNative->setInvertedAppearance(vertical);
  FNative->setRange(FMin, FMax);
  FNative->setSingleStep(FLineSize);
  FNative->setPageStep(FPageSize);
  FNative->setTickInterval(std::max(1, FFrequency));
  QSlider::TickPosition ticks = QSlider::NoTicks;
  if (FTickStyle != tsNone) {
    switch (FTickMarks) {
      case tmTopLeft: ticks = vertical ? QSlider::TicksLeft : QSlider::TicksAbove; break;
      case tmBoth: ticks = QSlider::TicksBothSides; break;
      default: ticks = vertical ? QSlider::TicksRight : QSlider::TicksBelow; break;
    }
  }
  FNative->setTickPosition(ticks);
  FNative->setValue(FPosition);
  FSyncing = false;
}

void TTrackBar::Change() {
  if (Loading()) return;
  if (OnChange) OnChange(this);
}

void TTrackBar::LayoutInner() { FNative->setGeometry(0, 0, Width(), Height()); }

TEventBind TTrackBar::BindEvent(const std::string& name, QObject* target, const QMetaMethod& method) {
  if (name == "OnChange") return BindMethodTo(OnChange, target, method);
  return TWinControl::BindEvent(name, target, method);
}
