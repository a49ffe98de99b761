#include "vcl40/Application.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "rtl/ScopeGuard.h"
#include "rtl/Threads.h"
#include "vcl40/QtConvert.h"

TApplication* Application = nullptr;

namespace {

// Component message numbers we reserve among Qt's user events, so nothing in Qt takes them.
constexpr unsigned ReservedMessageCount = 0x200;

void ReserveMessageNumbers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (unsigned n = 0; n < ReservedMessageCount; ++n) QEvent::registerEventType(int(CM_BASE + n));
  });
}

// Qt's event delivery with a last stop for exceptions: one thrown by any event handler that did not
// catch it itself reaches Application's handler instead of terminating the process. The class
// library's own handlers catch at their edge (TControl::Guarded), so Qt's state is not unwound.
class TQtApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      if (Application) Application->HandleException(e);
    } catch (...) {
      if (Application) Application->HandleException(Exception("an unknown exception was raised"));
    }
    return false;
  }
};

void ShowMessageBox(const std::string& title, const std::string& text) {
  QMessageBox::critical(nullptr, ToQString(title), ToQString(text));
}

}  // namespace

QEvent::Type TApplication::WakeUpEventType() noexcept {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

TApplication::TApplication() : QObject(nullptr), TComponent(nullptr) {
  MessageQueue::SetWakeUp([this] { PostWakeUp(); });
}

TApplication::~TApplication() {
  MessageQueue::SetWakeUp(nullptr);
  // Deferred frees and messages still queued run now, before the owned components go.
  DrainQueue();
}

void TApplication::PostWakeUp() {
  // One wake-up in flight is enough: its handler drains everything queued until then and after.
  if (!FWakePending.exchange(true)) QCoreApplication::postEvent(this, new QEvent(WakeUpEventType()));
}

bool TApplication::event(QEvent* e) {
  if (e->type() == WakeUpEventType()) {
    FWakePending.store(false);  // before draining: an item queued meanwhile posts a fresh one
    DrainQueue();
    return true;
  }
  return QObject::event(e);
}

bool TApplication::DrainQueue() {
  bool ran = false;
  for (;;) {
    try {
      if (MessageQueue::Drain()) ran = true;
      return ran;
    } catch (const std::exception& e) {
      ran = true;
      HandleException(e);
    } catch (...) {
      ran = true;
      HandleException(Exception("an unknown exception was raised"));
    }
  }
}

void TApplication::ProcessMessages() {
  const TValueRollback depth(FDepth, FDepth + 1);
  // Outside exec() and every handler, Qt never honours deleteLater (Qt-internal ones included),
  // so the outermost call does it; anywhere deeper the object may still be on the stack.
  const bool deferredDeletes = FDepth == 1 && !FInRun;
  // One processEvents does not deliver what is posted while it runs, so loop until a pass finds
  // nothing on either side.
  for (;;) {
    bool ran = DrainQueue();
    if (deferredDeletes) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
      ran = dispatcher->processEvents(QEventLoop::AllEvents) || ran;
    if (!ran && MessageQueue::Empty()) return;
  }
}

void TApplication::WaitForActivity(int maxMs) {
  if (!MessageQueue::Empty()) return;
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (!dispatcher) return;
  QTimer limit;  // the dispatcher's wait ends with the first event, this one at the latest
  limit.setSingleShot(true);
  limit.setTimerType(Qt::PreciseTimer);  // a deadline: a coarse timer may be late by 5%
  limit.start(maxMs);
  dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
}

void TApplication::WaitForActivityOrSleep(int maxMs) {
  if (Application)
    Application->WaitForActivity(maxMs);
  else if (MessageQueue::Empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(maxMs, 1)));
}

void TApplication::ProcessMessagesUntil(const std::function<bool()>& done) {
  for (;;) {
    if (Application) {
      Application->ProcessMessages();
    } else {
      while (MessageQueue::Drain()) {
      }
    }
    if (done()) return;
    WaitForActivityOrSleep(10);
  }
}

void TApplication::Run() {
  if (FTerminated) return;
  if (!MessageQueue::Empty()) PostWakeUp();
  FInRun = true;
  QCoreApplication::exec();
  FInRun = false;
}

void TApplication::Terminate() {
  FTerminated = true;
  QCoreApplication::exit(0);
}

void TApplication::HandleException(const std::exception& E) {
  try {
    if (OnException) {
      OnException(this, E);
    } else if (FMessageBox) {
      FMessageBox(Title, E.what());
    } else {
      ShowMessageBox(Title, E.what());
    }
  } catch (...) {
    // The last stop: a failing handler must not take the loop down with it.
  }
}

QWidget* TApplication::MainWindow() const noexcept { return FMainWindow.data(); }
void TApplication::SetMainWindow(QWidget* window) noexcept { FMainWindow = window; }

void TApplication::SetMessageBox(TMessageBoxFunc messageBox) { FMessageBox = std::move(messageBox); }

void TApplication::ReleaseLater(TObject* object) {
  if (object) MessageQueue::Queue([object] { delete object; });
}

TApplicationStartup::TApplicationStartup() {
  static int argc = 1;
  static char name[] = "rgneditor";
  static char* argv[] = {name, nullptr};
  Init(argc, argv);
}

TApplicationStartup::TApplicationStartup(int& argc, char** argv) { Init(argc, argv); }

void TApplicationStartup::Init(int& argc, char** argv) {
  if (Application) throw Exception("the application has already been started");
  if (!QCoreApplication::instance()) FQtApplication = std::make_unique<TQtApplication>(argc, argv);
  SetMainThread();
  ReserveMessageNumbers();
  TApplication::WakeUpEventType();
  FApplication = std::make_unique<TApplication>();
  Application = FApplication.get();
}

TApplicationStartup::~TApplicationStartup() {
  // Running workers need the loop for their synchronised steps and end events.
  while (TThread::RunningCount() > 0) {
    FApplication->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  FApplication->ProcessMessages();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  Application = nullptr;
  FApplication.reset();
  FQtApplication.reset();
}
