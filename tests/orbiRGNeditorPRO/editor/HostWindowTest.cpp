// The design host under a real hand, with a window manager (openbox, started when none runs): the
// region editor opened with a click on "..." sits at the screen's centre, and a second click on
// "..." brings the open editor to the front and activates it. Run under xvfb-run; skips itself
// without a display or without xdotool.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DesignHost.h"
#include "DesignerWindow.h"
#include "PropertyGrid.h"
#include "design/Packages.h"
#include "orbiRGNeditorPRO/QZ_RGNEdPRO.h"
#include "orbiRGNeditorPRO/RgnEdWindowPRO.h"
#include "vcl40/Application.h"

namespace {

class THostWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    // openbox without --replace leaves a running window manager alone (and exits at once).
    if (!QStandardPaths::findExecutable("openbox").isEmpty()) {
      FWindowManager.start("openbox", {"--sm-disable"});
      FWindowManager.waitForStarted();
      QTest::qWait(300);
    }
    SetPackagePath(DefaultPackagePath());
    LoadDesignPackages();
    RegisterHostClasses();
    Window = std::make_unique<TDesignerWindow>();
    Window->SetForm(LoadDesignForm(SampleFormPath()), SampleFormPath());
    Window->resize(1000, 560);
    Window->move(20, 20);
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    Window->Select(Window->DesignForm()->FindComponent("QZorbiButtonPRO1"));
    Window->Inspector().ShowRow("StringButtonRegion");
    QTest::qWait(100);
  }
  void TearDown() override {
    Window.reset();
    UnloadPackage(kEditorPackage);
    if (FWindowManager.state() != QProcess::NotRunning) {
      FWindowManager.terminate();
      FWindowManager.waitForFinished(2000);
    }
  }

  // Clicks the middle of w through the window system, xdotool running while the loop does.
  static void ClickThroughTheWindowSystem(QWidget* w) {
    const QPoint p = w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2));
    QProcess xdotool;
    // --sync waits for the pointer to move: none when it is there already.
    QStringList args{"click", "1"};
    if (QCursor::pos() != p)
      args = QStringList{"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())} + args;
    xdotool.start("xdotool", args);
    ASSERT_TRUE(xdotool.waitForStarted());
    TApplication::ProcessMessagesUntil([&] { return xdotool.state() == QProcess::NotRunning; });
  }
  // Runs the loop until done holds or two seconds have passed.
  static bool WaitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    TApplication::ProcessMessagesUntil([&] { return done() || std::chrono::steady_clock::now() > until; });
    return done();
  }

  // Runs script from a timer once an Edit is running (so from inside its loop).
  void WhileEditing(std::function<void()> script) {
    QTimer::singleShot(20, Window.get(), [this, script] {
      if (Window->Inspector().RunningEdits().empty())
        WhileEditing(script);
      else
        script();
    });
  }

  QToolButton* Ellipsis() const { return Window->Inspector().findChild<QToolButton*>("StringButtonRegion_Edit"); }
  TRgnEditorForm* OpenDialog() const {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = dynamic_cast<TRgnEditorForm*>(w); dialog && dialog->isVisible()) return dialog;
    return nullptr;
  }

  std::unique_ptr<TDesignerWindow> Window;

 private:
  QProcess FWindowManager;
};

TEST_F(THostWindowTest, TheEditorOpensCentredAndASecondEllipsisBringsItBack) {
  ASSERT_NE(Ellipsis(), nullptr);
  std::optional<QRect> frame;
  bool activeAgain = false, raisedOnce = false;
  int dialogs = 0;
  // Inside the editor's Edit, which the first click starts.
  WhileEditing([&] {
    TRgnEditorForm* dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (dialog = OpenDialog()) && dialog->isActiveWindow(); }));
    // The window manager has framed and placed it by now.
    QTest::qWait(200);
    frame = dialog->frameGeometry();
    // The host takes the focus back; "..." again brings the dialog back to the front.
    Window->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return Window->isActiveWindow(); }));
    raisedOnce = !dialog->isActiveWindow();
    ClickThroughTheWindowSystem(Ellipsis());
    activeAgain = WaitFor([&] { return dialog->isActiveWindow(); });
    for (QWidget* w : QApplication::topLevelWidgets())
      if (dynamic_cast<TRgnEditorForm*>(w) && w->isVisible()) ++dialogs;
    dialog->QZorbiButtonPRO2->Click();
  });
  ClickThroughTheWindowSystem(Ellipsis());
  ASSERT_TRUE(WaitFor([&] { return Window->Inspector().RunningEdits().empty(); }));
  ASSERT_TRUE(frame.has_value());
  const QRect screen = Window->screen()->availableGeometry();
  EXPECT_NEAR(frame->center().x(), screen.center().x(), 2) << "frame " << frame->x() << "," << frame->y();
  EXPECT_NEAR(frame->center().y(), screen.center().y(), 2) << "frame " << frame->x() << "," << frame->y();
  EXPECT_TRUE(raisedOnce);
  EXPECT_TRUE(activeAgain);
  EXPECT_EQ(dialogs, 1);
}

}  // namespace
