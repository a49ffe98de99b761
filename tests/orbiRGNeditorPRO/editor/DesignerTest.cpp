// The design host as a user meets it: the save question on close, open and new; the undo history
// with the modified mark; the wheel over the inspector; reset to default; window titles; the
// region editor's window belonging to the host, which follows the selection meanwhile; closing with
// the editor open; the status bar; Size to Region.
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "DesignHost.h"
#include "DesignerWindow.h"
#include "PropertyGrid.h"
#include "design/Packages.h"
#include "orbiRGNeditorPRO/QZ_RGNEdPRO.h"
#include "orbiRGNeditorPRO/RgnEdWindowPRO.h"
#include "rtl/Messages.h"
#include "rtl/RegionText.h"
#include "vcl40/Application.h"

namespace {

// The macro must expand to a string literal, since it is joined to the path by literal
// concatenation. The fixture's open-dialog hook answers with this path, so a click on the region
// editor's load button needs no file chooser.
const std::string kSamplePicture = RGN_SOURCE_DIR "/assets/sample.bmp";

// Reads the bytes unchanged, so two results can be compared to tell whether a file was rewritten.
// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a designer window on temporary copies of the sample form, with its two user dialogs
// replaced by queues. A test fills Answers and Files before it acts; the callbacks take from the
// front and log each call in Questions and Chosen, so both the outcome and what was asked can be
// checked.
class TDesignerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPackagePath(DefaultPackagePath());
    LoadDesignPackages();
    // The process id keeps test processes that share the temporary directory from overwriting each
    // other's forms.
    const std::string base = "designer_" + std::to_string(::getpid()) + "_";
    File = std::filesystem::temp_directory_path() / (base + "form.dfm");
    Other = std::filesystem::temp_directory_path() / (base + "other.dfm");
    Untitled = std::filesystem::temp_directory_path() / (base + "untitled.dfm");
    // Without the overwrite option a file left under the same name would make the copy throw.
    // Untitled gets only a path here; the file comes into being when a test saves to it.
    std::filesystem::copy_file(SampleFormPath(), File, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(SampleFormPath(), Other, std::filesystem::copy_options::overwrite_existing);
    Window = std::make_unique<TDesignerWindow>();
    Window->AskSave = [this](const std::string& question) {
      Questions.push_back(question);
      // A question no test has prepared for is a failure, but not a fatal one. The check below it
      // is still needed, because front() on an empty deque is undefined; Cancel is then the answer
      // that leaves the form alone.
      EXPECT_FALSE(Answers.empty()) << "unexpected question: " << question;
      if (Answers.empty()) return TSaveAnswer::Cancel;
      const TSaveAnswer answer = Answers.front();
      Answers.pop_front();
      return answer;
    };
    Window->ChooseFile = [this](bool save) -> std::optional<std::string> {
      Chosen.push_back(save ? "save" : "open");
      // An empty queue acts like a chooser the user cancelled, and so does a queued nullopt.
      // Unlike an unexpected question this fails nothing by itself, so tests that care look at
      // Chosen.
      if (Files.empty()) return std::nullopt;
      auto answer = Files.front();
      Files.pop_front();
      return answer;
    };
    Window->OpenForm(File);
    Window->resize(1100, 600);
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    // The hook is static and outlives the window, which is why TearDown has to clear it.
    TOpenPictureDialog::SetHook([](TOpenPictureDialog&) { return std::optional<std::string>(kSamplePicture); });
  }
  void TearDown() override {
    // The window goes first, so that the property editors its inspector holds are gone before
    // their package is unloaded.
    Window.reset();
    TOpenPictureDialog::SetHook(nullptr);
    UnloadPackage(kEditorPackage);
    // With an error code, remove does not throw, and a file that was never written is no error
    // either.
    std::error_code ignored;
    for (const auto& f : {File, Other, Untitled}) std::filesystem::remove(f, ignored);
  }

  // Looks the form up on each call, because opening, New and undo put another form object in
  // place. A reference kept across one of these no longer refers to the form on show.
  TForm& Form() { return *Window->DesignForm(); }
  TQZorbiButtonPRO* Button(const std::string& name = "QZorbiButtonPRO1") {
    // Gives null both when no component has the name and when it is of another class. Like Form(),
    // call it again after an undo instead of keeping the pointer.
    return dynamic_cast<TQZorbiButtonPRO*>(Form().FindComponent(name));
  }
  void SelectButton(const std::string& name = "QZorbiButtonPRO1") {
    // A fatal assertion leaves only this helper, not the test that called it.
    ASSERT_NE(Button(name), nullptr);
    Window->Select(Button(name));
  }
  // Types text into the row's line edit and presses Return, as a user would.
  void Type(const std::string& row, const std::string& text) {
    QWidget* editor = Window->Inspector().ValueEditor(row);
    auto* combo = qobject_cast<QComboBox*>(editor);
    // A row's editor is either a combo box, whose inner line edit takes the text, or a plain line
    // edit. The casts pass null through, so a missing row, another kind of editor and a combo box
    // that is not editable all end at the assertion below.
    auto* line = combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(line, nullptr) << row;
    // Selects the shown value so that the typed text replaces it instead of being added to it.
    line->selectAll();
    QTest::keyClicks(line, QString::fromStdString(text));
    QTest::keyClick(line, Qt::Key_Return);
  }
  // A left-button drag on the surface, from and to points of widget w as they are before the drag
  // (the widget may move under the mouse).
  void Drag(QWidget* w, QPoint from, QPoint to) {
    // Taken once, before the press, so that the path stays fixed on the screen even when the
    // widget follows the mouse. Each event then works out its local position afresh from the
    // global one. From (50, 50) to (70, 60) the moves go to (60, 55) and (70, 60), and a dragged
    // button ends 20 to the right and 10 down.
    const QPoint origin = w->mapToGlobal(QPoint(0, 0));
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
      QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(global), button, buttons, Qt::NoModifier);
      QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, origin + from, Qt::LeftButton, Qt::LeftButton);
    // A move carries no button of its own, only the held ones; the release below names the left
    // button but no longer counts it as held. This is how Qt reports a real drag.
    send(QEvent::MouseMove, origin + (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, origin + to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, origin + to, Qt::LeftButton, Qt::NoButton);
  }
  // Opens the region editor on the selected button, loads the sample picture and presses Ok.
  void StoreRegion() {
    // Queued before the row is edited, because EditRow returns only when the dialog has ended. The
    // steps must already be waiting to run inside that call, and their Ok click is what lets it
    // return.
    MessageQueue::Queue([this] {
      auto* editor = dynamic_cast<TQZRGNEditorPRO*>(Window->Inspector().EditorOf("StringButtonRegion"));
      ASSERT_NE(editor, nullptr);
      TRgnEditorForm& dialog = *editor->Form();
      dialog.QZorbiButtonPRO3->Click();
      dialog.TrackBar1->SetPosition(40);
      dialog.QZorbiButtonPRO1->Click();
    });
    Window->Inspector().EditRow("StringButtonRegion");
  }
  // The placeholder turns a missing button into a readable mismatch instead of a null dereference.
  std::string Caption() { return Button() ? Button()->Caption() : "(gone)"; }

  std::unique_ptr<TDesignerWindow> Window;
  std::filesystem::path File, Other, Untitled;
  std::vector<std::string> Questions, Chosen;
  std::deque<TSaveAnswer> Answers;
  std::deque<std::optional<std::string>> Files;
};

TEST_F(TDesignerTest, CloseOpenAndNewAskAboutUnsavedChanges) {
  enum TAction { acClose, acOpen, acNew };
  struct TCase {
    TAction Action;
    TSaveAnswer Answer;
  };
  // Read before any round has changed the file, so it is the reference for "not written".
  const std::string saved = ReadFile(File);
  for (TAction action : {acClose, acOpen, acNew}) {
    for (TSaveAnswer answer : {TSaveAnswer::Cancel, TSaveAnswer::Discard, TSaveAnswer::Save}) {
      SCOPED_TRACE(std::to_string(action) + "/" + std::to_string(int(answer)));
      // A Save round rewrites the file, New and Open leave another form in the window and a close
      // hides it, so each round sets all three up again. OpenForm itself asks nothing, even over
      // the changes a cancelled round left: Answers is empty here and a question would fail.
      std::filesystem::copy_file(SampleFormPath(), File, std::filesystem::copy_options::overwrite_existing);
      Window->OpenForm(File);
      Window->show();
      Questions.clear();
      SelectButton();
      Type("Caption", "Changed");
      ASSERT_EQ(Caption(), "Changed");
      ASSERT_TRUE(Window->IsModified());
      // Used only to compare addresses: after Cancel the form must be the same object, not an
      // equal one read back.
      TForm* before = &Form();
      Answers.push_back(answer);
      // The same path is queued each time, so an entry that a cancelled round leaves unused does
      // not mislead the next one.
      if (action == acOpen) Files.push_back(Other.string());
      bool done = false;
      switch (action) {
        case acClose:
          Window->close();
          // The result of close() is not used; a window that refused to close is still visible.
          done = !Window->isVisible();
          break;
        case acOpen: done = Window->FileOpen(); break;
        case acNew: done = Window->FileNew(); break;
      }
      // Exactly one question, naming the file without its directory.
      EXPECT_EQ(Questions, std::vector<std::string>{"Save changes to " + File.filename().string() + "?"});
      EXPECT_EQ(done, answer != TSaveAnswer::Cancel);
      // Saved only when told to; the file is the form as it was when asked.
      if (answer == TSaveAnswer::Save) {
        EXPECT_NE(ReadFile(File).find("Caption = 'Changed'"), std::string::npos);
      } else {
        EXPECT_EQ(ReadFile(File), saved);
      }
      if (answer == TSaveAnswer::Cancel) {
        // Everything as it was.
        EXPECT_EQ(&Form(), before);
        EXPECT_EQ(Caption(), "Changed");
        EXPECT_TRUE(Window->IsModified());
        EXPECT_TRUE(Window->isVisible());
        EXPECT_EQ(Window->FileName(), File);
      } else if (action == acOpen) {
        EXPECT_EQ(Window->FileName(), Other);
        EXPECT_EQ(Caption(), "Sample");
        EXPECT_FALSE(Window->IsModified());
      } else if (action == acNew) {
        EXPECT_TRUE(Window->FileName().empty());
        EXPECT_EQ(Form().Name(), "Form1");
        EXPECT_EQ(Form().ComponentCount(), 0);
        EXPECT_FALSE(Window->IsModified());
      }
    }
  }
  EXPECT_TRUE(Answers.empty());
}

TEST_F(TDesignerTest, NoQuestionWithoutChangesAndSaveOfAnUntitledFormChoosesAFile) {
  // Unmodified: nothing is asked.
  EXPECT_TRUE(Window->FileNew());
  EXPECT_TRUE(Questions.empty());
  EXPECT_EQ(Window->windowTitle(), "Designer - (untitled)");
  // Selects the form itself, so that the Caption row typed into is the form's and not a button's.
  Window->Select(&Form());
  Type("Caption", "Fresh");
  EXPECT_EQ(Window->windowTitle(), "Designer - (untitled) *");
  // Save with the file chooser cancelled: not saved, so the close is cancelled too.
  Answers = {TSaveAnswer::Save, TSaveAnswer::Save};
  // The first close takes Save and then the cancelled chooser; the second takes Save and the
  // Untitled path.
  Files = {std::nullopt, Untitled.string()};
  Window->close();
  EXPECT_TRUE(Window->isVisible());
  // With no file yet, the question names the form by its component name.
  EXPECT_EQ(Questions, std::vector<std::string>{"Save changes to Form1?"});
  Window->close();
  EXPECT_FALSE(Window->isVisible());
  EXPECT_EQ(Chosen, (std::vector<std::string>{"save", "save"}));
  EXPECT_NE(ReadFile(Untitled).find("Caption = 'Fresh'"), std::string::npos);
  EXPECT_FALSE(Window->IsModified());
}

TEST_F(TDesignerTest, EveryChangeIsOneUndoStepAndUndoingToTheSavedStateClearsTheMark) {
  SelectButton();
  ASSERT_FALSE(Button()->StringButtonRegion().empty());
  // The point lies one past the button's last pixel, outside the widget. That is why the sizing
  // step sends its drag to the form, with the point mapped to the form's coordinates.
  const QPoint corner(Button()->Width(), Button()->Height());  // the bottom-right handle
  struct TStep {
    std::string Name;
    std::function<void()> Do;
  };
  // The names double as the expected undo names. The order matters too: the reset needs the
  // sample's region still in place, and the store after it needs a change from the empty one.
  const std::vector<TStep> steps = {
      {"Edit Caption", [&] { Type("Caption", "Edited"); }},
      {"Move QZorbiButtonPRO1", [&] { Drag(Button(), QPoint(50, 50), QPoint(70, 60)); }},
      {"Size QZorbiButtonPRO1",
       [&] { Drag(&Form(), Button()->mapTo(&Form(), corner), Button()->mapTo(&Form(), corner + QPoint(15, -10))); }},
      {"Reset StringButtonRegion", [&] { Window->Inspector().ResetRow("StringButtonRegion"); }},
      {"Edit StringButtonRegion", [&] { StoreRegion(); }},
      {"Edit Font.Color", [&] { Type("Font.Color", "clRed"); }},
  };
  // What the steps change, read afresh each time (undo reads the form back: new objects).
  auto state = [&] {
    TQZorbiButtonPRO* b = Button();
    return b->Caption() + " " + std::to_string(b->Left()) + "," + std::to_string(b->Top()) + " " +
           std::to_string(b->Width()) + "x" + std::to_string(b->Height()) + " " + b->StringButtonRegion() + " " +
           std::to_string(b->Font()->Color());
  };
  const std::string sampleRegion = Button()->StringButtonRegion();
  const int width = Button()->Width(), height = Button()->Height();
  // states[0] is the form before any step and states[i] the form after steps[i - 1], so six steps
  // give seven states. The undo and redo checks below rely on this offset.
  std::vector<std::string> states = {state()};
  std::string shownColor;
  EXPECT_FALSE(Window->CanUndo());
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    // Overwritten before each step, so after the loop it holds what the inspector showed just
    // before the last one, the colour edit. The check after a single undo near the end needs that
    // value.
    shownColor = Window->Inspector().ShownValue("Font.Color");
    step.Do();
    states.push_back(state());
    // Guards the rest of the test: if a step had no effect, the undo checks could not tell its two
    // sides apart.
    EXPECT_NE(states.back(), states[states.size() - 2]) << "the step changed nothing";
    EXPECT_EQ(Window->UndoName(), step.Name);
    EXPECT_TRUE(Window->IsModified());
    if (step.Name == "Reset StringButtonRegion") {
      EXPECT_EQ(Button()->StringButtonRegion(), "");
    }
    if (step.Name == "Edit StringButtonRegion") {
      EXPECT_FALSE(Button()->StringButtonRegion().empty());
      EXPECT_NE(Button()->StringButtonRegion(), sampleRegion);  // accuracy 40, not the sample's
    }
  }
  EXPECT_EQ(Button()->Left(), 12 + 20);
  EXPECT_EQ(Button()->Top(), 16 + 10);
  EXPECT_EQ(Button()->Width(), width + 15);
  EXPECT_EQ(Button()->Height(), height - 10);
  EXPECT_EQ(Button()->Font()->Color(), clRed);
  // Saved in the middle of the history: the mark follows the distance from that step.
  Window->Undo();
  Window->Undo();
  Window->Undo();
  // Three undos from states[6] lead to states[3], the form after the sizing and before the reset.
  // Saving here leaves three steps on either side.
  ASSERT_EQ(state(), states[3]);
  Window->SaveForm(File);
  EXPECT_FALSE(Window->IsModified());
  // The test runs before the decrement, so the body sees 2, 1 and 0 and the unsigned index is not
  // used after it wraps.
  for (std::size_t i = 3; i-- > 0;) {
    Window->Undo();
    EXPECT_EQ(state(), states[i]);
    EXPECT_TRUE(Window->IsModified());
    EXPECT_EQ(Window->windowTitle().endsWith(" *"), true);
  }
  EXPECT_FALSE(Window->CanUndo());
  for (std::size_t i = 1; i < states.size(); ++i) {
    EXPECT_EQ(Window->RedoName(), steps[i - 1].Name);
    Window->Redo();
    EXPECT_EQ(state(), states[i]);
    // Redo passes through the saved state once, at i = 3; the mark must vanish there and come back
    // with the next step.
    EXPECT_EQ(Window->IsModified(), i != 3) << i;
  }
  EXPECT_FALSE(Window->CanRedo());
  // The selection survives undo by name, and the inspector shows the restored values.
  EXPECT_EQ(Window->Selected(), Button());
  Window->Undo();
  EXPECT_EQ(Window->Inspector().ShownValue("Font.Color"), shownColor);
  // A new change after undoing drops the steps ahead; the saved state is then out of reach.
  for (int i = 0; i < 3; ++i) Window->Undo();
  // One undo above and three here lead from states[6] to states[2], one step before the saved
  // state. The saved state then lies among the steps ahead, which the next edit drops.
  ASSERT_EQ(state(), states[2]);
  Type("Caption", "Other");
  EXPECT_FALSE(Window->CanRedo());
  EXPECT_TRUE(Window->IsModified());
  Window->Undo();
  EXPECT_EQ(state(), states[2]);
  // The form equals states[2] again, which was never the saved state, and no undo or redo leads to
  // that one any more.
  EXPECT_TRUE(Window->IsModified());
}

TEST_F(TDesignerTest, TheHistoryKeepsTheLatestStepsAndTheMarkOnceTheSavedOneIsGone) {
  ASSERT_TRUE(Window->FileNew());
  Window->Select(&Form());
  // Each value differs from the one before, so each call is a step of its own: 205 in all. The
  // editor is fetched anew for each.
  for (int i = 1; i <= 205; ++i) Window->Inspector().EditorOf("Caption")->SetValue("Step " + std::to_string(i));
  int undone = 0;
  while (Window->CanUndo()) {
    Window->Undo();
    Application->ProcessMessages();  // as the event loop would between two presses
    ++undone;
  }
  // The history holds 200 steps, so the first five of the 205 are dropped and undoing ends at the
  // form as the fifth left it. The clean new form before "Step 1" went with them, hence the mark.
  EXPECT_EQ(undone, 200);
  EXPECT_EQ(Form().Caption(), "Step 5");
  EXPECT_TRUE(Window->IsModified());  // the saved state is no longer in the history
}

TEST_F(TDesignerTest, UndoWaitsForTheOpenDialog) {
  SelectButton();
  Type("Caption", "Edited");
  bool refused = false;
  MessageQueue::Queue([&] {
    auto* editor = dynamic_cast<TQZRGNEditorPRO*>(Window->Inspector().EditorOf("StringButtonRegion"));
    // Tried while the dialog is open: the caption must stay as typed. The click below ends the
    // dialog so that EditRow can return.
    Window->Undo();
    refused = Caption() == "Edited";
    editor->Form()->QZorbiButtonPRO2->Click();
  });
  Window->Inspector().EditRow("StringButtonRegion");
  EXPECT_TRUE(refused);
  // Takes back the caption edit, which shows two things: undo works again, and the dismissed
  // dialog left no step of its own on top.
  Window->Undo();
  EXPECT_EQ(Caption(), "Sample");
}

TEST_F(TDesignerTest, TheWheelScrollsTheInspectorAndChangesOnlyAFocusedEditor) {
  SelectButton();
  TObjectInspector& inspector = Window->Inspector();
  // Brings the row into view; the events processed next let the layout and the scroll range settle
  // before they are read.
  inspector.ShowRow("CaptionFixed");
  QApplication::processEvents();
  QScrollBar* bar = inspector.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the inspector must be able to scroll";
  auto* combo = qobject_cast<QComboBox*>(inspector.ValueEditor("CaptionFixed"));
  ASSERT_NE(combo, nullptr);
  const QString shown = combo->currentText();
  auto wheel = [&](int delta) {
    const QPoint at = combo->rect().center();
    QWheelEvent e(QPointF(at), QPointF(combo->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&e);  // as from the window system: focus by the wheel applies
    QApplication::sendEvent(combo, &e);
  };
  // Down, back up, then further up. Each notch must move the bar, so the starting position has to
  // lie away from both ends.
  for (int delta : {-120, 120, 120}) {
    const int position = bar->value();
    wheel(delta);
    EXPECT_NE(bar->value(), position) << delta;
    EXPECT_FALSE(combo->hasFocus());
    EXPECT_EQ(combo->currentText(), shown);
    EXPECT_FALSE(Button()->CaptionFixed());
    EXPECT_FALSE(Window->IsModified());
  }
  // With the focus the wheel is the editor's.
  Window->activateWindow();
  // Keyboard focus takes effect only in an active window, so setFocus has to wait for this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
  combo->setFocus();
  ASSERT_TRUE(combo->hasFocus());
  const int position = bar->value();
  wheel(-120);
  // The same notch that scrolled before now leaves the bar where it is and steps the combo box
  // from false to true, which is a change to the form.
  EXPECT_EQ(bar->value(), position);
  EXPECT_NE(combo->currentText(), shown);
  EXPECT_TRUE(Button()->CaptionFixed());
  EXPECT_TRUE(Window->IsModified());
}

TEST_F(TDesignerTest, ResetToDefaultIsOfferedForValuesOnly) {
  SelectButton();
  TObjectInspector& inspector = Window->Inspector();
  struct TCase {
    std::string Path;
    bool Offered;
  };
  // A row is refused when it is the component's name, when it only groups sub-properties, as Font
  // does for Font.Color, or when it does not exist.
  for (const TCase& c :
       {TCase{"StringButtonRegion", true}, TCase{"Caption", true}, TCase{"Font.Color", true},
        TCase{"ButtonColor", true}, TCase{"Name", false}, TCase{"Font", false}, TCase{"NoSuchProperty", false}})
    EXPECT_EQ(inspector.CanReset(c.Path), c.Offered) << c.Path;
  // A newly built button supplies the default to compare with, so no colour is written into the
  // test. It has no owner, and TOwned frees it.
  const TOwned<TQZorbiButtonPRO> fresh(new TQZorbiButtonPRO(nullptr));
  // If the sample had the default colour, the reset would have nothing to show.
  ASSERT_NE(Button()->ButtonColor(), fresh->ButtonColor());
  inspector.ResetRow("ButtonColor");
  EXPECT_EQ(Button()->ButtonColor(), fresh->ButtonColor());
  inspector.ResetRow("Caption");
  EXPECT_EQ(Caption(), "");
  EXPECT_EQ(Window->UndoName(), "Reset Caption");
  // Resetting what already is the default is no step.
  inspector.ResetRow("Caption");
  Window->Undo();
  // The single undo reaches back past the second, idle reset. Had that one been recorded, the
  // caption would still be empty here.
  EXPECT_EQ(Caption(), "Sample");
  EXPECT_EQ(Window->UndoName(), "Reset ButtonColor");
}

TEST_F(TDesignerTest, WindowTitlesFollowTheCaptions) {
  Window->Select(&Form());
  EXPECT_EQ(Window->windowTitle(), QString::fromStdString("Designer - " + File.filename().string()));
  Window->RunForm();
  ASSERT_NE(Window->RunView(), nullptr);
  // A widget has no window handle until its native window exists, so this is checked before the
  // title is read.
  ASSERT_NE(Window->RunView()->windowHandle(), nullptr);
  EXPECT_EQ(Window->RunView()->windowHandle()->title(), "Shaped buttons");
  Type("Caption", "Renamed");
  EXPECT_EQ(Form().windowTitle(), "Renamed");
  // Running again is what brings the new caption into the run view; the design form's own title
  // had changed at once.
  Window->RunForm();
  EXPECT_EQ(Window->RunView()->windowHandle()->title(), "Renamed");
  Window->RunView()->SetCaption("Changed while running");
  EXPECT_EQ(Window->RunView()->windowHandle()->title(), "Changed while running");
}

TEST_F(TDesignerTest, TheEditorsDialogBelongsToTheHostWhichFollowsTheSelectionMeanwhile) {
  SelectButton();
  const std::string before2 = Button("QZorbiButtonPRO2")->StringButtonRegion();
  // These are filled in while the dialog is open and checked afterwards, when it is gone.
  // Capturing them by reference is sound because the queued function has run by the time EditRow
  // returns.
  QWindow* transientParent = nullptr;
  QString title;
  std::string shownWhileOpen;
  bool hostUsable = false;
  MessageQueue::Queue([&] {
    auto* editor = dynamic_cast<TQZRGNEditorPRO*>(Window->Inspector().EditorOf("StringButtonRegion"));
    TRgnEditorForm& dialog = *editor->Form();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isModal());
    transientParent = dialog.windowHandle() ? dialog.windowHandle()->transientParent() : nullptr;
    // The window systems keep only such a window above the one it belongs to.
    EXPECT_EQ(dialog.windowType(), Qt::Dialog);
    title = dialog.windowHandle() ? dialog.windowHandle()->title() : QString();
    // The host goes on working meanwhile, and its inspector shows the new selection at once.
    Window->Select(Button("QZorbiButtonPRO2"));
    hostUsable = Window->Selected() == Button("QZorbiButtonPRO2");
    shownWhileOpen = Window->Inspector().EditorOf("Caption")->GetValue();
    // The dialog still edits the button it was opened on.
    dialog.QZorbiButtonPRO3->Click();
    dialog.TrackBar1->SetPosition(40);
    dialog.QZorbiButtonPRO1->Click();
  });
  // Still the old region: the function queued above does not run before EditRow.
  const std::string before1 = Button()->StringButtonRegion();
  Window->Inspector().EditRow("StringButtonRegion");
  EXPECT_EQ(transientParent, Window->windowHandle());
  EXPECT_EQ(title, "PRO RGN Editor v 1.2");
  EXPECT_TRUE(hostUsable);
  EXPECT_EQ(shownWhileOpen, "Ok");
  // Written as a plain condition, a failure does not print the two region texts.
  EXPECT_TRUE(Button()->StringButtonRegion() != before1);
  EXPECT_TRUE(Button("QZorbiButtonPRO2")->StringButtonRegion() == before2);
  // The selection made meanwhile stays after the dialog has ended, although the stored region and
  // the undo step belong to the first button.
  EXPECT_EQ(Window->Inspector().EditorOf("Caption")->GetValue(), "Ok");
  EXPECT_EQ(Window->UndoName(), "Edit StringButtonRegion");
}

TEST_F(TDesignerTest, TheEllipsisOfAnOpenEditorBringsThatEditorBack) {
  SelectButton();
  int dialogs = 0;
  bool sameDialog = false;
  MessageQueue::Queue([&] {
    auto* editor = dynamic_cast<TQZRGNEditorPRO*>(Window->Inspector().EditorOf("StringButtonRegion"));
    TRgnEditorForm* dialog = editor->Form();
    // The loaded picture serves as a marker: finding it again later shows that the dialog was kept
    // and not built anew.
    dialog->QZorbiButtonPRO3->Click();
    // Away and back: the row, and its editor, are new; "..." reaches the running one.
    Window->Select(Button("QZorbiButtonPRO2"));
    SelectButton();
    ASSERT_NE(Window->Inspector().EditorOf("StringButtonRegion"), editor);
    // This inner call must return with the dialog still open, unlike the outer one: the counting
    // and the click that ends the dialog come after it.
    Window->Inspector().EditRow("StringButtonRegion");
    for (QWidget* w : QApplication::topLevelWidgets())
      if (dynamic_cast<TRgnEditorForm*>(w) && w->isVisible()) ++dialogs;
    sameDialog = editor->Form() == dialog && dialog->isVisible() && dialog->IsBitmapLoaded();
    dialog->QZorbiButtonPRO2->Click();
  });
  Window->Inspector().EditRow("StringButtonRegion");
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(sameDialog);
  EXPECT_TRUE(Window->Inspector().RunningEdits().empty());
}

// Closing, New or Open with the region editor open: the question comes first; Cancel keeps the
// host and the editor (which can still store its region); Save or Discard end the editor, storing
// nothing, and the host goes on to close or to the other form.
TEST_F(TDesignerTest, ClosingWithTheEditorOpenAsksFirstAndCancelKeepsTheEditor) {
  enum TAction { acClose, acOpen, acNew };
  struct TCase {
    const char* Name;
    TAction Action;
    TSaveAnswer Answer;
    bool EditorKept;       // the dialog still open, its picture loaded, after the answer
    bool FormWritten;      // the file holds the changed caption
    bool RegionStored;     // the button took a region (only the kept editor's Ok stores one)
    bool Modified = true;  // the caption changed before the editor opened
  };
  const TCase cases[] = {
      {"close, Cancel", acClose, TSaveAnswer::Cancel, true, false, true},
      {"close, Save", acClose, TSaveAnswer::Save, false, true, false},
      {"close, Discard", acClose, TSaveAnswer::Discard, false, false, false},
      {"New, Cancel", acNew, TSaveAnswer::Cancel, true, false, true},
      {"New, Discard", acNew, TSaveAnswer::Discard, false, false, false},
      {"Open, Save", acOpen, TSaveAnswer::Save, false, true, false},
      // Nothing to save, but the editor's picture and settings would go: asked all the same.
      {"unchanged, close, Cancel", acClose, TSaveAnswer::Cancel, true, false, true, false},
      {"unchanged, close, Discard", acClose, TSaveAnswer::Discard, false, false, false, false},
  };
  // The untouched sample form; a round has written the file exactly when its contents differ from
  // this.
  const std::string saved = ReadFile(File);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::copy_file(SampleFormPath(), File, std::filesystem::copy_options::overwrite_existing);
    Window->OpenForm(File);
    Window->show();
    Questions.clear();
    SelectButton();
    if (c.Modified) Type("Caption", "Changed");
    // Kept as a pointer on purpose, to check the very button the editor was opened on. It may be
    // followed only while that form exists, as the condition near the end of the loop ensures.
    TQZorbiButtonPRO* button = Button();
    const std::string regionBefore = button->StringButtonRegion();
    bool kept = false, hostShownMeanwhile = false;
    MessageQueue::Queue([&] {
      auto* editor = dynamic_cast<TQZRGNEditorPRO*>(Window->Inspector().EditorOf("StringButtonRegion"));
      TRgnEditorForm* dialog = editor->Form();
      dialog->QZorbiButtonPRO3->Click();
      // A setting to look for after the answer: a kept editor must still show 30.
      dialog->TrackBar1->SetPosition(30);
      Answers.push_back(c.Answer);
      if (c.Action == acOpen) Files.push_back(Other.string());
      switch (c.Action) {
        case acClose: Window->close(); break;
        case acOpen: Window->FileOpen(); break;
        case acNew: Window->FileNew(); break;
      }
      // True in every case, even for a close answered with Save or Discard: the host closes only
      // once the running edit has ended, after this function.
      hostShownMeanwhile = Window->isVisible();
      // The order of the tests matters. The dialog pointer is followed only when the editor still
      // has that dialog; after Save or Discard the first comparison fails and the rest is skipped.
      kept = editor->Form() == dialog && dialog->isVisible() && dialog->IsBitmapLoaded() &&
             dialog->TrackBar1->Position() == 30;
      // A kept dialog has to be ended here or EditRow would not return. Its Ok also proves that it
      // can still store a region.
      if (kept) dialog->QZorbiButtonPRO1->Click();
    });
    Window->Inspector().EditRow("StringButtonRegion");
    // Runs the event loop for about 50 ms, so that a close, New or Open held back by the editor
    // can finish before the results are read.
    for (int i = 0; i < 5; ++i) QTest::qWait(10);
    EXPECT_EQ(Questions, std::vector<std::string>{c.Modified ? "Save changes to " + File.filename().string() + "?"
                                                             : "Close the open property editor? What it holds is "
                                                               "not stored yet."});
    EXPECT_TRUE(hostShownMeanwhile);
    EXPECT_EQ(kept, c.EditorKept);
    EXPECT_TRUE(Window->Inspector().RunningEdits().empty());
    EXPECT_EQ(ReadFile(File) != saved, c.FormWritten);
    if (c.FormWritten) {
      EXPECT_NE(ReadFile(File).find("Caption = 'Changed'"), std::string::npos);
    }
    // The button of the form the editor was opened on (a closed host still holds its form).
    if (c.Answer == TSaveAnswer::Cancel || c.Action == acClose) {
      EXPECT_EQ(button->StringButtonRegion() != regionBefore, c.RegionStored);
    }
    // Only a close that was not cancelled hides the host.
    EXPECT_EQ(Window->isVisible(), c.Answer == TSaveAnswer::Cancel || c.Action != acClose);
    if (c.Answer != TSaveAnswer::Cancel && c.Action == acNew) {
      EXPECT_EQ(Form().Name(), "Form1");
    }
    if (c.Answer != TSaveAnswer::Cancel && c.Action == acOpen) {
      EXPECT_EQ(Window->FileName(), Other);
    }
  }
  EXPECT_TRUE(Answers.empty());
}

TEST_F(TDesignerTest, TheStatusBarSaysWhatTheLastActionDid) {
  QAction* add = nullptr;
  for (QAction* a : Window->findChildren<QAction*>())
    if (a->text() == "Add TQZorbiButtonPRO") add = a;
  ASSERT_NE(add, nullptr);
  struct TStep {
    const char* Action;
    std::function<void()> Run;
    // A function and not a string, because some texts can be known only after the step has run,
    // such as the name given to an added component.
    std::function<std::string()> Expected;
  };
  // The inner lambda holds its own copy of the text, since the parameter is gone once this call
  // returns.
  auto is = [](std::string text) { return [text] { return text; }; };
  // One continuous session: each step starts from what the one before it left. Storing a region
  // after the undo drops the caption edit from redo, so the redo that follows does nothing and the
  // note stays as it was.
  const std::vector<TStep> steps = {
      {"type a caption",
       [&] {
         SelectButton();
         Type("Caption", "Typed");
       },
       is("Edit Caption")},
      {"undo", [&] { Window->Undo(); }, is("Undone: Edit Caption")},
      {"store a region after the undo",
       [&] {
         SelectButton();
         StoreRegion();
       },
       is("Edit StringButtonRegion")},
      {"redo with nothing to redo", [&] { Window->Redo(); }, is("Edit StringButtonRegion")},
      {"move", [&] { Drag(Button(), QPoint(20, 20), QPoint(40, 30)); }, is("Move QZorbiButtonPRO1")},
      {"size to region",
       [&] {
         SelectButton();
         Window->SizeToRegion();
       },
       is("Size to Region QZorbiButtonPRO1")},
      {"save", [&] { Window->FileSave(); }, [&] { return "Saved " + File.string(); }},
      {"new", [&] { Window->FileNew(); }, is("New form")},
      {"add after new", [&] { add->trigger(); }, [&] { return "Add " + Window->Selected()->Name(); }},
      {"undo the add", [&] { Window->Undo(); }, [&] { return "Undone: Add QZorbiButtonPRO1"; }},
      {"open",
       [&] {
         // No question here either: undoing the add has brought the new form back to its
         // unmodified state.
         Files.push_back(Other.string());
         Window->FileOpen();
       },
       [&] { return "Opened " + Other.string(); }},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Action);
    step.Run();
    QTest::qWait(10);
    EXPECT_EQ(Window->StatusNote(), step.Expected());
  }
  EXPECT_TRUE(Answers.empty());
}

TEST_F(TDesignerTest, SizeToRegionIsOneUndoableStep) {
  const std::string name = "QZorbiButtonPRO2";
  SelectButton(name);
  // No region yet: nothing changes, and the status says why.
  Window->SizeToRegion();
  EXPECT_EQ(Window->StatusNote(), "Size to Region: " + name + " has no region.");
  EXPECT_FALSE(Window->IsModified());
  StoreRegion();
  TQZorbiButtonPRO* button = Button(name);
  const TRect bounds = RegionFromText(button->StringButtonRegion()).Bounds();
  const TRect before =
      Rect(button->Left(), button->Top(), button->Left() + button->Width(), button->Top() + button->Height());
  // If the button fitted its region by chance, the command below would record no step and the test
  // would show nothing.
  ASSERT_TRUE(bounds.Right != button->Width() || bounds.Bottom != button->Height());
  const std::string region = button->StringButtonRegion();
  Window->SizeToRegion();
  EXPECT_EQ(Window->UndoName(), "Size to Region " + name);
  // Finds the button by name each time, because undo and redo replace the objects. The region text
  // must stay the same throughout: only the size follows the region.
  auto expectBounds = [&](int left, int top, int width, int height) {
    EXPECT_EQ(Button(name)->Left(), left);
    EXPECT_EQ(Button(name)->Top(), top);
    EXPECT_EQ(Button(name)->Width(), width);
    EXPECT_EQ(Button(name)->Height(), height);
    EXPECT_TRUE(Button(name)->StringButtonRegion() == region);
  };
  // The size comes from the region's right and bottom edges, not from its width and height,
  // because the region is measured from the button's top left. Bounds from (5, 3) to (105, 63)
  // would give 105 x 63, keeping the empty margin, and the position does not move.
  expectBounds(before.Left, before.Top, bounds.Right, bounds.Bottom);
  // Fitting already: no second step.
  Window->SizeToRegion();
  EXPECT_EQ(Window->StatusNote(), "Size to Region: " + name + " fits its region already.");
  Window->Undo();
  // One undo is enough to restore the old size, so the call that found the button fitting added no
  // step.
  expectBounds(before.Left, before.Top, before.Width(), before.Height());
  EXPECT_EQ(Window->UndoName(), "Edit StringButtonRegion");
  Window->Redo();
  expectBounds(before.Left, before.Top, bounds.Right, bounds.Bottom);
  EXPECT_FALSE(Window->CanRedo());
  // Anything but a shaped button selected: nothing to size.
  Window->Select(&Form());
  Window->SizeToRegion();
  EXPECT_EQ(Window->StatusNote(), "Size to Region: select a shaped button first.");
  // The newest step is still the earlier sizing: the refused command only set the status.
  EXPECT_EQ(Window->UndoName(), "Size to Region " + name);
}

}  // namespace
