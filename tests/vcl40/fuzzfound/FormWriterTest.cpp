// A child that keeps its own font or colour must read back with it, even when that font or colour
// equals a fresh instance's: the reader starts a child from its parent's, not from a fresh one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "vcl40/Application.h"
#include "vcl40/ExtCtrls.h"
#include "vcl40/FormReader.h"
#include "vcl40/Forms.h"
#include "vcl40/StdCtrls.h"

namespace {

struct TOwnState {
  const char* Name;
  // Gives the child its own copy of the property, set to the fresh instance's value.
  std::function<void(TControl& child, TControl& fresh)> Detach;
  std::function<bool(TControl& a, TControl& b)> Same;
};

TEST(FormWriter, ChildKeepsItsOwnFontAndColourEqualToTheDefault) {
  const TOwnState cases[] = {
      {"font",
       [](TControl& child, TControl& fresh) {
         child.SetParentFont(false);
         child.Font()->SetHeight(fresh.Font()->Height());
       },
       [](TControl& a, TControl& b) { return a.Font()->Height() == b.Font()->Height() && !a.ParentFont(); }},
      {"colour",
       [](TControl& child, TControl& fresh) {
         child.SetParentColor(false);
         child.SetColor(fresh.Color());
       },
       [](TControl& a, TControl& b) { return a.Color() == b.Color() && !a.ParentColor(); }},
  };
  for (const TOwnState& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TLabel> fresh(new TLabel(nullptr));
    TOwned<TForm> form(new TForm(nullptr));
    form->SetName("Form1");
    // The parent differs from the defaults, so a child that inherited would show it.
    form->Font()->SetHeight(fresh->Font()->Height() - 7);
    form->SetColor(fresh->Color() == 0x0000FF ? 0xFF0000 : 0x0000FF);
    auto* label = new TLabel(form.get());
    label->SetName("Label1");
    label->SetParent(form.get());
    c.Detach(*label, *fresh);
    ASSERT_TRUE(c.Same(*label, *fresh));

    const std::string text = WriteComponent(*form);
    TOwned<TComponent> copy(ReadComponent(text, nullptr));
    auto* copiedLabel = dynamic_cast<TLabel*>(copy->FindComponent("Label1"));
    ASSERT_NE(copiedLabel, nullptr) << text;
    EXPECT_TRUE(c.Same(*copiedLabel, *label)) << text;
    EXPECT_EQ(WriteComponent(*copy), text);
  }
}

}  // namespace
