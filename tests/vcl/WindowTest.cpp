// A real window on a display (run under xvfb-run): shown, painted, closed through the query.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <cstdlib>
#include <cstring>

#include "vcl40/Application.h"
#include "vcl40/ExtCtrls.h"
#include "vcl40/Forms.h"

TEST(Window, ShowsPaintsAndClosesThroughTheQuery) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // Offscreen without DISPLAY means there is no real window to expose, so the test skips.
  if (platform && std::strcmp(platform, "offscreen") == 0 && !std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  TOwned<TForm> form(new TForm(nullptr));
  form->SetClientWidth(200);
  form->SetClientHeight(120);
  // The minimum size is set after the client size and is slightly larger than it.
  form->Constraints()->SetMinWidth(208);
  form->Constraints()->SetMinHeight(150);
  auto* box = new TPaintBox(form.get());
  box->SetParent(form.get());
  box->SetAlign(alClient);
  int paints = 0;
  // The handler captures locals by reference, so they must outlive any paint.
  box->OnPaint = [&](TObject*) {
    ++paints;
    box->Canvas()->Brush().Color = clLime;
    box->Canvas()->FillRect(box->ClientRect());
  };
  int queries = 0;
  form->OnCloseQuery = [&](TObject*, bool& canClose) {
    ++queries;
    canClose = true;
  };
  form->Show();
  // Painting waits for exposure, so the count is checked only after this and one message pass.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  Application->ProcessMessages();
  EXPECT_GE(paints, 1);
  EXPECT_EQ(TColor(box->Canvas()->Pixels[10][10]), clLime);
  // Checks the widget's rendered output as well as the canvas read-back above.
  const QImage shot = box->grab().toImage();
  EXPECT_EQ(shot.pixelColor(10, 10), QColor(0, 255, 0));
  form->close();
  // One close must ask exactly once.
  EXPECT_EQ(queries, 1);
  EXPECT_FALSE(form->isVisible());
}
