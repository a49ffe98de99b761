// The dialog in a real window (run under xvfb-run): a picture loaded, its region calculated and
// shown, Ok pressed with the mouse, the region handed over.
#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "orbiRGNeditorPRO/RgnEdWindowPRO.h"
#include "vcl40/Application.h"

TEST(DialogWindow, LoadsCalculatesAndHandsOverOnOk) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  TApplicationStartup startup;
  const std::string sample = std::string(RGN_SOURCE_DIR) + "/assets/sample.bmp";
  TOpenPictureDialog::SetHook([&](TOpenPictureDialog& dialog) -> std::optional<std::string> {
    EXPECT_EQ(dialog.Filter(),
              "Bitmaps (*.bmp)|*.bmp|Pictures (*.png *.jpg *.jpeg *.bmp)|*.png;*.jpg;*.jpeg;*.bmp|All files|*");
    return sample;
  });
  std::vector<std::string> calls;
  HRGN result;
  {
    TOwned<TRgnEditorForm> form(new TRgnEditorForm(Application));
    form->FOnResultRgn = [&](HRGN Value) {
      calls.push_back("result");
      result = std::move(Value);
    };
    form->FOnNoResultRgn = [&] { calls.push_back("noresult"); };
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto click = [&](TQZorbiButtonPRO* button) {
      QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->Width() / 2, button->Height() / 2));
    };
    click(form->QZorbiButtonPRO3);
    EXPECT_TRUE(form->IsBitmapLoaded());
    while (form->CalcCount() > 0) {
      Application->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Application->ProcessMessages();
    ASSERT_NE(form->Region(), nullptr);
    EXPECT_FALSE(form->Region()->IsEmpty());
    const QImage shot = form->PaintBox1->grab().toImage();
    EXPECT_EQ(shot.width(), form->PaintBox1->Width());
    click(form->QZorbiButtonPRO1);
    EXPECT_FALSE(form->isVisible());
    while (form->CalcCount() > 0) Application->ProcessMessages();
  }
  TOpenPictureDialog::SetHook(nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"result", "noresult"}));
  ASSERT_NE(result, nullptr);
  EXPECT_FALSE(result->IsEmpty());
}

// A hand-over shows anew only what its region changes in the view; what reaches the screen must
// still be the view's whole picture, before and after, whatever part of it changed.
TEST(DialogWindow, ScreenShowsTheViewAfterEachHandOver) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  TApplicationStartup startup;
  // White, a black square and a grey one: in foreground mode the key picks one square or the other.
  TBitmap picture(400, 300, TPixelFormat::pf24bit, clWhite);
  for (int y = 20; y < 60; ++y)
    for (int x = 30; x < 90; ++x) picture.SetPixel(x, y, clBlack);
  for (int y = 150; y < 210; ++y)
    for (int x = 120; x < 200; ++x) picture.SetPixel(x, y, RGB(100, 100, 100));
  const std::string path = ::testing::TempDir() + "/handover_screen.bmp";
  picture.SaveToFile(path);
  TOpenPictureDialog::SetHook([&](TOpenPictureDialog&) -> std::optional<std::string> { return path; });
  {
    TOwned<TRgnEditorForm> form(new TRgnEditorForm(Application));
    form->FOnNoResultRgn = [] {};
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto settle = [&] {
      while (form->CalcCount() > 0) {
        Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      for (int i = 0; i < 5; ++i) {
        Application->ProcessMessages();
        QTest::qWait(20);
      }
    };
    // The window system shows a paint when it gets to it: a busy machine may take a while, so the
    // screen is read again until it agrees or two seconds have passed.
    auto expectScreenShowsView = [&](const char* step) {
      const TBitmap& view = *form->PaintBox1->Canvas()->Bitmap();
      const QPoint at = form->PaintBox1->mapTo(form.get(), QPoint(0, 0));
      auto grab = [&] {
        return form->screen()->grabWindow(form->winId(), at.x(), at.y(), view.Width(), view.Height()).toImage();
      };
      auto firstDifference = [&](const QImage& shot) -> std::optional<QPoint> {
        for (int y = 0; y < view.Height(); ++y)
          for (int x = 0; x < view.Width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (RGB(qRed(p), qGreen(p), qBlue(p)) != view.Pixel(x, y)) return QPoint(x, y);
          }
        return std::nullopt;
      };
      QImage shot = grab();
      for (int attempt = 0; attempt < 100; ++attempt) {
        if (shot.size() == QSize(view.Width(), view.Height()) && !firstDifference(shot)) break;
        Application->ProcessMessages();
        QTest::qWait(20);
        shot = grab();
      }
      ASSERT_EQ(shot.width(), view.Width()) << step;
      ASSERT_EQ(shot.height(), view.Height()) << step;
      if (const auto d = firstDifference(shot)) {
        const QRgb p = shot.pixel(*d);
        FAIL() << step << " at " << d->x() << "," << d->y() << ": screen " << RGB(qRed(p), qGreen(p), qBlue(p))
               << ", view " << view.Pixel(d->x(), d->y());
      }
    };
    form->RadioButton2->SetChecked(true);
    form->QZorbiButtonPRO6->SetButtonColor(clBlack);
    form->QZorbiButtonPRO3->Click();
    settle();
    ASSERT_NE(form->Region(), nullptr);
    EXPECT_TRUE(form->Region()->Contains(40, 30));
    expectScreenShowsView("black square");
    // The calculation's steps one at a time, so nothing but the hand-over paints (a started one
    // also shows and hides "RUN calculation").
    unsigned sequence = form->CalcStarted();
    for (const TColor key : {RGB(100, 100, 100), clBlack}) {
      form->QZorbiButtonPRO6->SetButtonColor(key);
      settle();
      RgnCalc1 calc(true);
      calc.SetForm(form.get());
      calc.SetSequence(++sequence);
      calc.PrepareSteps();
      calc.GetCopy();
      calc.ScanFastStep();
      calc.IGetRegion();
      settle();
      EXPECT_EQ(form->Region()->Contains(130, 160), key != clBlack);
      EXPECT_EQ(form->Region()->Contains(40, 30), key == clBlack);
      expectScreenShowsView(key == clBlack ? "black square again" : "grey square");
    }
  }
  TOpenPictureDialog::SetHook(nullptr);
}
