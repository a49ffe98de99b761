// The sliders under a real hand: mouse and key events through the window system (xdotool, XTEST)
// with a window manager (openbox, started when none runs). Each action must end where a plain
// slider ends, settle once and start one calculation; the GUI thread must sleep through the quiet
// time. Run under xvfb-run; skips itself without a display or without xdotool.
#include <gtest/gtest.h>

#include <QProcess>
#include <QScreen>
#include <QSlider>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "orbiRGNeditorPRO/RgnEdWindowPRO.h"
#include "rtl/Raster.h"
#include "rtl/SysUtils.h"
#include "vcl40/Application.h"

namespace {

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class DialogHand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    FStartup.emplace();
    // A window manager stacks, activates and reparents as on a desktop. openbox without --replace
    // leaves a running one alone (and exits at once).
    if (!QStandardPaths::findExecutable("openbox").isEmpty()) {
      FWindowManager.start("openbox", {"--sm-disable"});
      FWindowManager.waitForStarted();
      QTest::qWait(300);
    }
    const std::string path = ::testing::TempDir() + "/hand_squares.bmp";
    TBitmap picture(200, 150, TPixelFormat::pf24bit, clWhite);
    FillRect(picture, Rect(20, 20, 80, 60), TBrushSpec{clBlack, TBrushStyle::bsSolid});
    picture.SaveToFile(path);
    TOpenPictureDialog::SetHook([path](TOpenPictureDialog&) -> std::optional<std::string> { return path; });
    Form.reset(new TRgnEditorForm(Application));
    Form->FOnNoResultRgn = [] {};
    Form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    QTest::mouseClick(Form->QZorbiButtonPRO3, Qt::LeftButton, {},
                      QPoint(Form->QZorbiButtonPRO3->Width() / 2, Form->QZorbiButtonPRO3->Height() / 2));
    ASSERT_TRUE(Form->IsBitmapLoaded());
    Rest();
  }

  void TearDown() override {
    if (Form) Rest();
    Form.reset();
    TOpenPictureDialog::SetHook(nullptr);
    if (FWindowManager.state() != QProcess::NotRunning) {
      FWindowManager.terminate();
      FWindowManager.waitForFinished(2000);
    }
    FStartup.reset();
  }

  // Runs xdotool with args and the message loop until it has ended.
  void Hand(const QStringList& args) {
    QProcess xdotool;
    xdotool.start("xdotool", args);
    ASSERT_TRUE(xdotool.waitForStarted());
    TApplication::ProcessMessagesUntil([&] { return xdotool.state() == QProcess::NotRunning; });
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
  }

  // Until nothing settles or calculates, and a further half second in which nothing may move.
  void Rest() {
    TApplication::ProcessMessagesUntil([this] { return !Form->Settling() && Form->CalcCount() == 0; });
    const int position = Form->TrackBar1->Position();
    const double until = WallSeconds() + 0.5;
    TApplication::ProcessMessagesUntil([&] { return WallSeconds() > until; });
    EXPECT_EQ(Form->TrackBar1->Position(), position) << "the slider went on moving";
    TApplication::ProcessMessagesUntil([this] { return !Form->Settling() && Form->CalcCount() == 0; });
  }

  // The window system's input focus on the dialog first, so the keys that follow reach it.
  QStringList Focused() const { return {"windowfocus", "--sync", QString::number(Form->winId())}; }

  // A point of TrackBar1 in screen coordinates, as xdotool takes it.
  QStringList At(QPoint local) const {
    const QPoint global = Form->TrackBar1->Native()->mapToGlobal(local);
    return {"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())};
  }
  QRect HandleRect() const { return Part(QStyle::SC_SliderHandle); }
  QRect GrooveRect() const { return Part(QStyle::SC_SliderGroove); }
  QRect Part(QStyle::SubControl part) const {
    QSlider* slider = Form->TrackBar1->Native();
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.tickPosition = slider->tickPosition();
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, part, slider);
  }

  TOwned<TRgnEditorForm> Form;

 private:
  std::optional<TApplicationStartup> FStartup;
  QProcess FWindowManager;
};

TEST_F(DialogHand, EachActionStopsWhereAPlainSliderDoesAndCalculatesOnce) {
  QSlider* slider = Form->TrackBar1->Native();
  const int page = Form->TrackBar1->PageSize(), line = Form->TrackBar1->LineSize();
  ASSERT_GT(page, line);
  struct TCase {
    const char* Name;
    int Start;
    // The hand's actions, given the handle's rectangle at the start; and the expected position
    // (std::nullopt: where the handle was dropped, read from the slider's geometry).
    std::function<QStringList(const QRect& handle)> Actions;
    std::optional<int> Expected;
  };
  // Where a press lands on the groove, not on the tick marks beside it.
  const int y = GrooveRect().center().y();
  const TCase cases[] = {
      {"groove right of the handle, press and release", 100,
       [&](const QRect& h) {
         return At({std::min(slider->width() - 3, h.right() + 25), y}) + QStringList{"click", "1"};
       },
       100 + page},
      {"groove left of the handle, press and release", 100,
       [&](const QRect& h) {
         return At({std::max(2, h.left() - 25), y}) + QStringList{"click", "1"};
       },
       100 - page},
      {"handle dragged to the right", 40,
       [&](const QRect& h) {
         QStringList a = At(h.center()) + QStringList{"mousedown", "1"};
         for (int dx = 5; dx <= 40; dx += 5) a += At(h.center() + QPoint(dx, 0));
         return a + QStringList{"sleep", "0.05", "mouseup", "1"};
       },
       std::nullopt},
      {"arrow right", 100,
       [&](const QRect&) {
         return Focused() + QStringList{"key", "Right"};
       },
       100 + line},
      {"arrow left", 100,
       [&](const QRect&) {
         return Focused() + QStringList{"key", "Left"};
       },
       100 - line},
      {"page up", 100,
       [&](const QRect&) {
         return Focused() + QStringList{"key", "Prior"};
       },
       100 + page},
      {"page down", 100,
       [&](const QRect&) {
         return Focused() + QStringList{"key", "Next"};
       },
       100 - page},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Form->TrackBar1->SetPosition(c.Start);
    Rest();
    ASSERT_EQ(Form->Accuracy(), c.Start);
    Form->activateWindow();
    slider->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->hasFocus(); }));
    const unsigned started = Form->CalcStarted();
    Hand(c.Actions(HandleRect()));
    const int released = Form->TrackBar1->Position();
    Rest();
    const int expected = c.Expected ? *c.Expected : released;
    EXPECT_EQ(Form->TrackBar1->Position(), expected);
    EXPECT_EQ(Form->Label1->Caption(), IntToStr(expected));
    EXPECT_EQ(Form->Accuracy(), expected);
    EXPECT_EQ(Form->CalcStarted(), started + 1);
    EXPECT_FALSE(slider->isSliderDown());
    if (!c.Expected) {
      // The drag went 40 px to the right: the handle sits under the pointer's last place.
      EXPECT_GT(expected, c.Start + 40);
      const QPoint pointer = slider->mapFromGlobal(QCursor::pos());
      EXPECT_NEAR(HandleRect().center().x(), pointer.x(), 2);
    }
  }
}

TEST_F(DialogHand, OpensWithItsFrameCentredOnTheScreen) {
  // The window manager's frame, whatever its size, once it has framed the window.
  const QRect area = Form->screen()->availableGeometry();
  EXPECT_TRUE(QTest::qWaitFor([&] {
    const QRect frame = Form->frameGeometry();
    return frame.size() != Form->size() && std::abs(frame.center().x() - area.center().x()) <= 1 &&
           std::abs(frame.center().y() - area.center().y()) <= 1;
  })) << "frame at "
      << Form->frameGeometry().x() << "," << Form->frameGeometry().y();
}

TEST_F(DialogHand, TheGuiThreadSleepsThroughTheQuietTime) {
  QSlider* slider = Form->TrackBar1->Native();
  Form->activateWindow();
  slider->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return slider->hasFocus(); }));
  const double cpu0 = ThreadCpuSeconds(), wall0 = WallSeconds();
  Hand({"key", "Right"});
  TApplication::ProcessMessagesUntil([this] { return !Form->Settling(); });
  const double cpu = ThreadCpuSeconds() - cpu0, wall = WallSeconds() - wall0;
  std::printf("GUI thread over one key's quiet time: %.3f s CPU / %.3f s wall = %.3f\n", cpu, wall, cpu / wall);
  EXPECT_GT(wall, 1.0);  // the quiet time did run
  EXPECT_LT(cpu / wall, 0.1);
}

}  // namespace
