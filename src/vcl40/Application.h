// The application object: joins our message queue (PostMessage, Synchronize, deferred frees) to
// Qt's event loop, and is the last stop of exceptions raised by handlers.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "rtl/Messages.h"
#include "vcl40/Component.h"

class QApplication;
class QWidget;

// Handler of exceptions that reach the application; replaces the message box when assigned.
using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;
// Shows a message to the user; the default is a critical QMessageBox.
using TMessageBoxFunc = std::function<void(const std::string& title, const std::string& text)>;

class TApplication : public QObject, public TComponent {
  Q_OBJECT

 public:
  // Use TApplicationStartup; it sets the global Application.
  TApplication();
  ~TApplication() override;

  QObject* AsObject() noexcept override { return this; }

  // Runs every message and queued item pending for the GUI thread, including those posted while
  // it runs, and Qt's pending events; returns when a pass found nothing. Never waits; nestable.
  void ProcessMessages();
  // For loops that poll a condition between ProcessMessages passes: when nothing is pending, sleeps
  // in Qt's dispatcher until an event or a queued item arrives (a worker's queue item posts a
  // wake-up event), at most maxMs. Returns at once when our queue holds something. Keeps a polling
  // wait from spinning the GUI thread at full load without delaying any message.
  void WaitForActivity(int maxMs);
  // WaitForActivity on the application object; without one (a unit driven alone) a short sleep.
  static void WaitForActivityOrSleep(int maxMs);
  // Runs the message loop until done() holds: a ProcessMessages pass, the check, WaitForActivity
  // between passes. done is checked after every pass (and the last pass ran before it held), so a
  // caller waiting for callbacks sees the ones the pass delivered. Static, so a unit driven without
  // an application object still works: then our queue alone is drained, with a short sleep between.
  static void ProcessMessagesUntil(const std::function<bool()>& done);
  // The main loop: returns after Terminate. Items queued from other threads run while it idles.
  void Run();
  void Terminate();
  bool Terminated() const noexcept { return FTerminated; }

  // Shows E's message (OnException instead when assigned). Never throws.
  void HandleException(const std::exception& E);
  TExceptionEvent OnException;
  void SetMessageBox(TMessageBoxFunc messageBox);  // nullptr restores the QMessageBox

  std::string Title = "Application";

  // The host's main window (none by default). Every form shown while there is one belongs to it:
  // its window stays above the main window, both stay usable (as a modeless form's window that
  // the main form owns).
  QWidget* MainWindow() const noexcept;
  void SetMainWindow(QWidget* window) noexcept;

  // Frees object from our queue, after the handler that asked for it has returned. deleteLater
  // is not used: Qt does not honour it inside nested loops.
  void ReleaseLater(TObject* object);

  // The Qt event type that wakes the loop to drain our queue.
  static QEvent::Type WakeUpEventType() noexcept;

 protected:
  bool event(QEvent* e) override;

 private:
  // Drains our queue; an exception from an item goes to HandleException and draining goes on.
  bool DrainQueue();
  void PostWakeUp();

  TMessageBoxFunc FMessageBox;
  QPointer<QWidget> FMainWindow;
  std::atomic<bool> FWakePending{false};
  bool FTerminated = false;
  bool FInRun = false;
  int FDepth = 0;  // ProcessMessages nesting
};

// The application object while a TApplicationStartup lives; nullptr otherwise.
extern TApplication* Application;

// Start-up and shutdown of the GUI side: creates the QApplication unless one exists, makes the
// calling thread the GUI thread, reserves our message numbers among Qt's user events and creates
// Application. Its destruction waits for every TThread to be freed (running our loop meanwhile),
// runs the deferred frees, frees Application (and what it owns), then the QApplication it made.
class TApplicationStartup {
 public:
  TApplicationStartup();
  TApplicationStartup(int& argc, char** argv);
  ~TApplicationStartup();
  TApplicationStartup(const TApplicationStartup&) = delete;
  TApplicationStartup& operator=(const TApplicationStartup&) = delete;

 private:
  void Init(int& argc, char** argv);

  std::unique_ptr<QApplication> FQtApplication;
  std::unique_ptr<TApplication> FApplication;
};
