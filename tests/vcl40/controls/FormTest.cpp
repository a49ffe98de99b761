// Forms: closing through the close query, painting at once, creation and destruction events.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWindow>

#include "TestForms.h"
#include "rtl/Messages.h"
#include "vcl40/ExtCtrls.h"
#include "vcl40/Forms.h"

namespace {

// Shows real forms and checks what happens to them on closing, repainting, freeing, receiving
// messages and changing size or title. Handlers are lambdas that count calls or store results in
// locals, so each test can compare the effect of one step with the state before it. Closing hides
// a form and keeps the object, while Free destroys it. Sizes exist in two measures, the outer one
// of Width and Height and the client one that Qt's size() reports.
TEST(Form, EveryWayOfClosingRunsTheCloseQueryAndOnlyHides) {
  TOwned<TForm> form(new TForm(nullptr));
  int queries = 0;
  bool allow = false;
  // canClose is passed by reference, and its value on return decides whether the window hides.
  form->OnCloseQuery = [&](TObject* sender, bool& canClose) {
    EXPECT_EQ(sender, form.get());
    ++queries;
    canClose = allow;
  };
  // Three routes to one rule: the form's own Close, Qt's close slot, and a bare QCloseEvent as the
  // window system would deliver it.
  const std::function<void()> ways[] = {
      [&] { form->Close(); },
      [&] { form->close(); },  // what the window's close button and the window manager do
      [&] {
        QCloseEvent e;
        QCoreApplication::sendEvent(form.get(), &e);
      },
  };
  for (const auto& way : ways) {
    // The previous round ended with the form hidden, so it has to be shown again before the next
    // route is tried.
    form->Show();
    ASSERT_TRUE(form->isVisible());
    allow = false;
    way();
    EXPECT_TRUE(form->isVisible()) << "a refused close keeps the window";
    EXPECT_TRUE(form->Visible());
    allow = true;
    way();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->Visible());
  }
  // Three ways, each refused once and allowed once, make six. A route that asked twice for one
  // close would show up here.
  EXPECT_EQ(queries, 6);
  // Closed, not freed: the form is still usable.
  form->Show();
  EXPECT_TRUE(form->isVisible());
}

TEST(Form, CaptionIsTheWindowTitle) {
  TOwned<TForm> form(new TForm(nullptr));
  form->SetCaption("PRO RGN Editor v 1.2");
  EXPECT_EQ(form->windowTitle(), QStringLiteral("PRO RGN Editor v 1.2"));
  form->SetCaption("");
  EXPECT_EQ(form->windowTitle(), QString());
}

TEST(Form, CloseQueryExceptionLeavesTheWindowOpen) {
  TOwned<TForm> form(new TForm(nullptr));
  form->OnCloseQuery = [](TObject*, bool&) { throw EInvalidOperation("callback failed"); };
  form->Show();
  // The exception travels out through Close to the caller, and since the query never gave an
  // answer, the form is not hidden.
  EXPECT_THROW(form->Close(), EInvalidOperation);
  EXPECT_TRUE(form->isVisible());
}

TEST(Form, RepaintRunsThePaintHandlersBeforeItReturns) {
  TOwned<TForm> form(new TForm(nullptr));
  form->SetBounds(0, 0, 200, 150);
  auto* box = new TPaintBox(form.get());
  box->SetParent(form.get());
  box->SetBounds(10, 10, 50, 40);
  int formPaints = 0, boxPaints = 0;
  form->OnPaint = [&](TObject*) { ++formPaints; };
  box->OnPaint = [&](TObject*) {
    ++boxPaints;
    box->Canvas()->Brush().Color = clLime;
    box->Canvas()->FillRect(Rect(0, 0, 5, 5));
  };
  form->Repaint();  // not shown: nothing to paint
  EXPECT_EQ(formPaints + boxPaints, 0);
  form->Show();
  // Showing the form may already paint it any number of times, so the counts are taken afterwards
  // and only the increase is checked.
  const int formBefore = formPaints, boxBefore = boxPaints;
  form->Repaint();
  EXPECT_EQ(formPaints, formBefore + 1);
  EXPECT_EQ(boxPaints, boxBefore + 1);
  // FillRect leaves out the right and bottom edges, so for (0, 0, 5, 5) the pixel at 4, 4 is the
  // last one filled.
  EXPECT_EQ(TColor(box->Canvas()->Pixels[4][4]), clLime);
  EXPECT_EQ(box->Canvas()->Width(), 50);
  EXPECT_EQ(box->Canvas()->Height(), 40);
  // Repainting just the child runs its handler at once too.
  box->Repaint();
  EXPECT_EQ(boxPaints, boxBefore + 2);
}

TEST(Form, OnDestroyRunsBeforeTheChildrenGo) {
  for (bool byOwner : {false, true}) {
    // Plain pointers, because freeing by hand, in two different orders, is the subject of the
    // test.
    auto* owner = new TComponent(nullptr);
    auto* form = new TTestForm(owner);
    auto* panel = new TPanel(form);
    panel->SetName("Panel1");
    panel->SetParent(form);
    bool childAlive = false;
    int calls = 0;
    form->OnDestroy = [&, form](TObject*) {
      ++calls;
      // The lookup inside the handler tells whether the panel still belongs to the form at that
      // moment.
      childAlive = form->FindComponent("Panel1") != nullptr;
    };
    if (byOwner) {
      owner->Free();
    } else {
      form->Free();
      // The form is already gone and must have left its owner's list. A second destruction would
      // raise calls to 2.
      owner->Free();
    }
    EXPECT_EQ(calls, 1) << byOwner;
    EXPECT_TRUE(childAlive) << byOwner;
  }
}

TEST(Form, BoundMessagesReachTheirHandler) {
  // Derived from CM_BASE, with the next number left unbound for the default case below.
  constexpr unsigned kMessage = CM_BASE + 101;
  TOwned<TForm> form(new TForm(nullptr));
  std::vector<unsigned> seen;
  form->SetMessageHandler(kMessage, [&](TMessage& m) {
    seen.push_back(m.Msg);
    m.Result = 7;
  });
  // The handler's Result comes back as the return value, both through the window handle and
  // through Perform. With the unbound message not recorded, two entries remain.
  EXPECT_EQ(SendMessage(form->Handle(), kMessage, 0, 0), 7);
  EXPECT_EQ(form->Perform(kMessage), 7);
  EXPECT_EQ(form->Perform(kMessage + 1), 0);  // unbound: default handling
  EXPECT_EQ(seen.size(), 2u);
}

TEST(Form, FrameModelMapsOuterToClientSize) {
  TOwned<TForm> form(new TForm(nullptr));
  // The frame adds 8 to the width and 30 to the height: 462 becomes 470 and 450 becomes 480.
  form->SetClientWidth(462);
  form->SetClientHeight(450);
  EXPECT_EQ(form->Width(), 470);
  EXPECT_EQ(form->Height(), 480);
  EXPECT_EQ(form->size(), QSize(462, 450));
  // Centring may move the window when it is shown but must not resize it.
  form->SetPosition(poScreenCenter);
  form->Show();
  EXPECT_EQ(form->Width(), 470);
  EXPECT_EQ(form->size(), QSize(462, 450));
}

}  // namespace

TEST(Form, CaptionIsTheWindowTitleInStep) {
  TOwned<TTestForm> form(new TTestForm);
  form->LoadForm("object TestForm: TTestForm\n  Caption = 'Read from the description'\nend\n");
  EXPECT_EQ(form->windowTitle(), "Read from the description");
  form->Show();
  // The native window exists only once the form has been shown, and the rest of the test reads its
  // title.
  ASSERT_NE(form->windowHandle(), nullptr);
  struct TCase {
    std::string Caption;
    QString Shown;  // what the window's title bar gets
  };
  // Byte 0xE9 alone is not valid UTF-8 and is taken as Latin-1, so both spellings of the accented
  // word end up the same. Qt treats "[*]" in a window title as the place for its modified marker
  // and would normally drop it, yet here it has to appear literally.
  for (const TCase& c : {TCase{"PRO RGN Editor v 1.2", "PRO RGN Editor v 1.2"}, TCase{"Caf\xc3\xa9", "Caf\u00e9"},
                         TCase{"Caf\xe9", "Caf\u00e9"},  // not UTF-8: Latin-1
                         TCase{"Saved [*] as is", "Saved [*] as is"}, TCase{"", ""}}) {
    form->SetCaption(c.Caption);
    EXPECT_EQ(form->windowHandle()->title(), c.Shown) << c.Caption;
  }
  // Hidden and shown again, the title stays.
  form->SetCaption("Again");
  form->Hide();
  form->Show();
  EXPECT_EQ(form->windowHandle()->title(), "Again");
}
