// The dialog in a real window (run under xvfb-run): a picture loaded, its region calculated and
// shown, Ok pressed with the mouse, the region handed over.
#include <gtest/gtest.h>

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
    EXPECT_EQ(dialog.Filter(), "Bitmaps (*.bmp)|*.bmp");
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
