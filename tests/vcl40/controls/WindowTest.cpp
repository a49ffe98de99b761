// A real window on a display (run under xvfb-run): shown, painted, closed through the query.
#include <gtest/gtest.h>

#include <QtGui/qguiapplication_platform.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

#include "vcl40/Application.h"
#include "vcl40/ExtCtrls.h"
#include "vcl40/Forms.h"

// Drives real forms through showing, painting and closing, and reads back what reached the screen
// side: pixels in the first test, X server properties in the second. Both wait for a window to be
// exposed before checking it, since showing is asynchronous. XProperty does the server queries for
// the second test, which also depends on when the application's main window is set and cleared.
TEST(Window, ShowsPaintsAndClosesThroughTheQuery) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // Skips only when offscreen is requested and DISPLAY is unset; with no platform named, the test
  // goes on.
  if (platform && std::strcmp(platform, "offscreen") == 0 && !std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  TOwned<TForm> form(new TForm(nullptr));
  form->SetClientWidth(200);
  form->SetClientHeight(120);
  form->Constraints()->SetMinWidth(208);
  form->Constraints()->SetMinHeight(150);
  auto* box = new TPaintBox(form.get());
  box->SetParent(form.get());
  box->SetAlign(alClient);
  int paints = 0;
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
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  // Handles events still queued after exposure, so a pending paint runs before the count is
  // checked.
  Application->ProcessMessages();
  // A lower bound, because the window system may ask for more than one repaint.
  EXPECT_GE(paints, 1);
  EXPECT_EQ(TColor(box->Canvas()->Pixels[10][10]), clLime);
  // Grabbing renders the box again and can raise the paint count, so it comes after that check.
  const QImage shot = box->grab().toImage();
  EXPECT_EQ(shot.pixelColor(10, 10), QColor(0, 255, 0));
  form->close();
  EXPECT_EQ(queries, 1);
  EXPECT_FALSE(form->isVisible());
}

namespace {

// A window property as the X server holds it (empty when unset).
QByteArray XProperty(xcb_connection_t* connection, WId window, xcb_atom_t property) {
  // The 0 leaves the property in place after reading; the length is in 32-bit units, so 1024
  // allows up to 4096 bytes.
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(connection, 0, xcb_window_t(window), property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
  // A failed request also gives an empty result, the same as an unset property.
  if (!reply) return {};
  const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
  // xcb leaves the reply to the caller to free; the byte array has already copied the data out of
  // it.
  std::free(reply);
  return value;
}

}  // namespace

TEST(Window, AFormShownWhileThereIsAMainWindowBelongsToIt) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && std::strcmp(platform, "offscreen") == 0 && !std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) GTEST_SKIP() << "not on X11";
  QWidget main;
  main.resize(300, 200);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  Application->SetMainWindow(&main);
  TOwned<TForm> owned(new TForm(nullptr));
  owned->SetCaption("PRO RGN Editor v 1.2");
  owned->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(owned.get()));
  // Cleared before the second form is created, so that one has no main window to belong to, while
  // the first was shown with one.
  Application->SetMainWindow(nullptr);
  TOwned<TForm> alone(new TForm(nullptr));
  alone->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(alone.get()));
  xcb_connection_t* connection = x11->connection();
  // What the window manager reads to keep the form above the main window: WM_TRANSIENT_FOR.
  const QByteArray transient = XProperty(connection, owned->winId(), XCB_ATOM_WM_TRANSIENT_FOR);
  // One 32-bit window id; the size must be checked before the copy below reads four bytes.
  ASSERT_EQ(transient.size(), 4);
  xcb_window_t parent = 0;
  std::memcpy(&parent, transient.constData(), sizeof parent);
  EXPECT_EQ(WId(parent), main.winId());
  EXPECT_TRUE(XProperty(connection, alone->winId(), XCB_ATOM_WM_TRANSIENT_FOR).isEmpty());
  EXPECT_EQ(XProperty(connection, owned->winId(), XCB_ATOM_WM_NAME), "PRO RGN Editor v 1.2");
  // Both stay usable: nothing is modal.
  EXPECT_FALSE(owned->isModal());
  EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
}
