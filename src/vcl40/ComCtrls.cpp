#include "vcl40/ComCtrls.h"

#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <functional>
#include <utility>

#include "rtl/ScopeGuard.h"
#include "vcl40/PropertyWrite.h"

namespace {

// QSlider arms its press auto-repeat, its drag state and its key handling only after the value has
// changed, so a handler that runs the message loop from inside valueChanged would take the release
// (or the next key) before QSlider is ready for it: a groove press would then repeat for good. The
// slider therefore reports its user's changes once its own handler has returned.
class TNativeSlider : public QSlider {
 public:
  TNativeSlider(QWidget* parent, std::function<void()> handled)
      : QSlider(Qt::Horizontal, parent), FHandled(std::move(handled)) {}
  bool InHandler() const noexcept { return FDepth > 0; }

 protected:
  bool event(QEvent* e) override {
    bool result = false;
    {
      const TValueRollback depth(FDepth, FDepth + 1);
      result = QSlider::event(e);
    }
    if (FDepth == 0) FHandled();
    return result;
  }

 private:
  std::function<void()> FHandled;
  int FDepth = 0;
};

}  // namespace

TTrackBar::TTrackBar(TComponent* AOwner)
    : TWinControl(AOwner), FNative(new TNativeSlider(this, [this] { NativeHandled(); })) {
  QObject::connect(FNative, &QSlider::valueChanged, this, [this](int value) {
    if (FSyncing) return;
    if (static_cast<TNativeSlider*>(FNative)->InHandler()) {
      FNativeValue = value;
      return;
    }
    Guarded([this, value] { SetPosition(value); });
  });
  SetTabStop(true);
  SetBounds(0, 0, 150, 45);
  SyncNative();
}

// The native slider goes first: nothing it reports may reach a half-destroyed track bar.
TTrackBar::~TTrackBar() { delete FNative; }

void TTrackBar::NativeHandled() {
  if (!FNativeValue) return;
  const int value = *std::exchange(FNativeValue, std::nullopt);
  Guarded([this, value] { SetPosition(value); });
}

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
  if (!AcceptEnumValue(this, "Orientation", value)) return;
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
  if (!AcceptEnumValue(this, "TickMarks", value)) return;
  FTickMarks = value;
  SyncNative();
}

void TTrackBar::SetTickStyle(TTickStyle value) {
  if (!AcceptEnumValue(this, "TickStyle", value)) return;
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
