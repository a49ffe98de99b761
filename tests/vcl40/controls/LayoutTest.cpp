// Alignment, anchors and constraints, with the editor dialog's own figures.
#include <gtest/gtest.h>

#include "vcl40/ExtCtrls.h"
#include "vcl40/FormReader.h"
#include "vcl40/Forms.h"
#include "vcl40/StdCtrls.h"

namespace {

// The dialog's control tree, as far as layout goes.
constexpr const char* kDialogLayout = R"(object LayoutForm: TForm
  Left = 340
  Top = 196
  Width = 470
  Height = 480
  Constraints.MinHeight = 480
  Constraints.MinWidth = 470
  object PicturePanel1: TPanel
    Left = 0
    Top = 0
    Width = 320
    Height = 450
    Align = alClient
    BevelOuter = bvNone
    Color = 16512
    object PaintBox1: TPaintBox
      Left = 0
      Top = 72
      Width = 305
      Height = 362
      Align = alClient
      Color = 33023
      ParentColor = False
    end
    object ScrollBar1: TScrollBar
      Left = 305
      Top = 72
      Width = 15
      Height = 362
      Align = alRight
      Kind = sbVertical
      PageSize = 0
      Visible = False
    end
    object ScrollBar2: TScrollBar
      Left = 0
      Top = 434
      Width = 320
      Height = 16
      Align = alBottom
      PageSize = 0
      Visible = False
    end
    object UpDesignPanel: TPanel
      Left = 0
      Top = 0
      Width = 320
      Height = 72
      Align = alTop
      BorderStyle = bsSingle
      Color = 16512
    end
  end
  object InterfacePanel: TPanel
    Left = 320
    Top = 0
    Width = 142
    Height = 450
    Align = alRight
    BorderStyle = bsSingle
    Color = 16512
    object Bevel1: TBevel
      Left = 8
      Top = 8
      Width = 121
      Height = 201
    end
    object GroupBox1: TGroupBox
      Left = 8
      Top = 292
      Width = 121
      Height = 73
      Anchors = [akLeft, akBottom]
    end
  end
end
)";

// Reads the dialog description anew for each test, so a test may resize or hide things without
// affecting the next. Controls are found by the names used in the description.
class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reader creates the form itself from the class named in the text. It gets no owner, so
    // FForm is what frees it.
    FForm.reset(dynamic_cast<TForm*>(ReadComponent(kDialogLayout, nullptr)));
    // A fatal failure in SetUp keeps the test body from running without a form.
    ASSERT_NE(FForm, nullptr);
  }
  // T may be a base class, as Bounds does with TControl. Since the function returns a reference,
  // the fatal ASSERT form, which returns void, cannot be used here.
  template <class T>
  T& Get(const char* name) {
    auto* c = dynamic_cast<T*>(FForm->FindComponent(name));
    EXPECT_NE(c, nullptr) << name;
    return *c;
  }
  // The rectangle is relative to the control's parent, not to the form.
  TRect Bounds(const char* name) { return Get<TControl>(name).BoundsRect(); }

  TOwned<TForm> FForm;
};

TEST_F(LayoutTest, DesignedLayoutWithBothBarsHidden) {
  EXPECT_EQ(FForm->ClientWidth(), 462);
  EXPECT_EQ(FForm->ClientHeight(), 450);
  EXPECT_EQ(Bounds("InterfacePanel"), Rect(320, 0, 462, 450));
  EXPECT_EQ(Bounds("PicturePanel1"), Rect(0, 0, 320, 450));
  EXPECT_EQ(Bounds("UpDesignPanel"), Rect(0, 0, 320, 72));
  // The description gives the box 305 by 362, the room left with both bars visible. Both are
  // hidden, so alignment stretches it to 320 by 450 - 72 = 378.
  EXPECT_EQ(Bounds("PaintBox1"), Rect(0, 72, 320, 450));
  EXPECT_EQ(Get<TPaintBox>("PaintBox1").ClientWidth(), 320);
  EXPECT_EQ(Get<TPaintBox>("PaintBox1").ClientHeight(), 378);
}

TEST_F(LayoutTest, ShownBarsTakeTheirEdgesAtOnce) {
  struct TCase {
    bool Vertical, Horizontal;
    TRect PaintBox, ScrollBar1, ScrollBar2;
  };
  // The bars are 15 wide and 16 high, which gives the inner edges 320 - 15 = 305 and 450 - 16 =
  // 434. Empty rectangles stand for hidden bars and are not compared. The rows share one form, and
  // the last one checks that hiding both bars gives the space back.
  const TCase cases[] = {
      // The horizontal bar spans the whole column at the bottom.
      {false, true, Rect(0, 72, 320, 434), {}, Rect(0, 434, 320, 450)},
      {true, false, Rect(0, 72, 305, 450), Rect(305, 72, 320, 450), {}},
      // Both: the vertical bar sits between the top panel and the horizontal bar.
      {true, true, Rect(0, 72, 305, 434), Rect(305, 72, 320, 434), Rect(0, 434, 320, 450)},
      {false, false, Rect(0, 72, 320, 450), {}, {}},
  };
  auto& bar1 = Get<TScrollBar>("ScrollBar1");
  auto& bar2 = Get<TScrollBar>("ScrollBar2");
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "vertical " << c.Vertical << " horizontal " << c.Horizontal);
    bar1.SetVisible(c.Vertical);
    bar2.SetVisible(c.Horizontal);
    EXPECT_EQ(Bounds("PaintBox1"), c.PaintBox);
    if (c.Vertical) {
      EXPECT_EQ(bar1.BoundsRect(), c.ScrollBar1);
    }
    if (c.Horizontal) {
      EXPECT_EQ(bar2.BoundsRect(), c.ScrollBar2);
    }
    // Qt's geometry follows at once (no layout pass pending).
    const QRect g = Get<TPaintBox>("PaintBox1").geometry();
    EXPECT_EQ(g.width(), c.PaintBox.Width());
    EXPECT_EQ(g.height(), c.PaintBox.Height());
  }
}

TEST_F(LayoutTest, FormNeverSmallerThanItsConstraints) {
  FForm->Show();
  // Asked for too little in our units...
  FForm->SetBounds(FForm->Left(), FForm->Top(), 300, 200);
  EXPECT_EQ(FForm->Width(), 470);
  EXPECT_EQ(FForm->Height(), 480);
  // ...and dragged smaller through the window itself.
  FForm->resize(100, 100);
  EXPECT_EQ(FForm->Width(), 470);
  EXPECT_EQ(FForm->Height(), 480);
  EXPECT_EQ(FForm->size(), QSize(462, 450));
  // The refused sizes must not leave traces in the children either: the box keeps its designed
  // height.
  EXPECT_EQ(Get<TPaintBox>("PaintBox1").ClientHeight(), 378);
}

TEST_F(LayoutTest, GrowingWidensThePictureColumnAndMovesBottomAnchoredControls) {
  FForm->Show();
  // The client area grows by 100 and 60, and the outer size by the same amounts, to 570 by 540.
  FForm->resize(462 + 100, 450 + 60);  // as a drag of the frame does
  EXPECT_EQ(FForm->Width(), 570);
  EXPECT_EQ(FForm->Height(), 540);
  // The right-aligned panel keeps its width of 142 and moves from 320 to 420; the picture column
  // takes the whole gain.
  EXPECT_EQ(Bounds("InterfacePanel"), Rect(420, 0, 562, 510));
  EXPECT_EQ(Bounds("PicturePanel1"), Rect(0, 0, 420, 510));
  EXPECT_EQ(Bounds("PaintBox1"), Rect(0, 72, 420, 510));
  // Anchored to the bottom: same distance to the column's bottom edge; the frame stays put.
  EXPECT_EQ(Bounds("GroupBox1"), Rect(8, 352, 129, 425));
  EXPECT_EQ(Bounds("Bevel1"), Rect(8, 8, 129, 209));
  // And back: everything returns to the designed places.
  FForm->SetBounds(FForm->Left(), FForm->Top(), 470, 480);
  EXPECT_EQ(Bounds("GroupBox1"), Rect(8, 292, 129, 365));
  EXPECT_EQ(Bounds("PaintBox1"), Rect(0, 72, 320, 450));
}

TEST(Anchors, RuleTable) {
  // A 40 x 20 child at (10, 10) in a 200 x 100 container that grows to 260 x 130.
  struct TCase {
    TAnchors Anchors;
    TRect Expected;
  };
  // The container gains 60 in width and 30 in height. An edge moves with the side it is anchored
  // to: akRight alone shifts the child from 10 to 70, while akLeft with akRight keeps the left
  // edge and moves the right one from 50 to 110. Vertically, akBottom alone shifts it from 10 to
  // 40, and akTop with akBottom stretches it to 60.
  const TCase cases[] = {
      {TAnchors(akLeft) | akTop, Rect(10, 10, 50, 30)},
      {TAnchors(akRight) | akTop, Rect(70, 10, 110, 30)},
      {TAnchors(akLeft) | akRight | akTop, Rect(10, 10, 110, 30)},
      {TAnchors(akLeft) | akBottom, Rect(10, 40, 50, 60)},
      {TAnchors(akLeft) | akTop | akBottom, Rect(10, 10, 50, 60)},
  };
  for (const TCase& c : cases) {
    TOwned<TPanel> panel(new TPanel(nullptr));
    panel->SetBevelOuter(bvNone);
    panel->SetBounds(0, 0, 200, 100);
    auto* child = new TPanel(panel.get());
    child->SetParent(panel.get());
    child->SetBounds(10, 10, 40, 20);
    // The anchors are set while the container still has its first size, because the distances to
    // be kept are those in the 200 x 100 container.
    child->SetAnchors(c.Anchors);
    panel->SetBounds(0, 0, 260, 130);
    EXPECT_EQ(child->BoundsRect(), c.Expected) << int(c.Anchors);
  }
}

TEST(Constraints, ApplyToAlignedAndExplicitSizes) {
  TOwned<TPanel> panel(new TPanel(nullptr));
  panel->SetBevelOuter(bvNone);
  panel->SetBounds(0, 0, 200, 100);
  auto* client = new TPanel(panel.get());
  client->SetParent(panel.get());
  client->Constraints()->SetMaxWidth(150);
  client->SetAlign(alClient);
  // alClient offers the full 200, but the maximum cuts the width to 150. The height has no limit
  // and fills the 100.
  EXPECT_EQ(client->BoundsRect(), Rect(0, 0, 150, 100));
  // Alignment is switched off so that the height checks below concern the explicit size alone.
  client->SetAlign(alNone);
  client->Constraints()->SetMinHeight(120);
  // A new minimum acts at once: the height rises from 100 to 120 without another size call, even
  // though the parent is only 100 high.
  EXPECT_EQ(client->Height(), 120);
  client->SetHeight(10);
  EXPECT_EQ(client->Height(), 120);
  // A negative limit is refused, and the earlier value 0 stays.
  EXPECT_THROW(client->Constraints()->SetMinWidth(-1), EInvalidOperation);
  EXPECT_EQ(client->Constraints()->MinWidth(), 0);
}

}  // namespace
