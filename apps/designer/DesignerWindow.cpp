/*
 * Puts a TForm on a grey surface, lets the mouse select, move and resize its controls, and keeps
 * the list, inspector, title and undo history in step. Mouse input arrives through eventFilter,
 * which swallows it before the controls react; a finished change goes to Modified, which records a
 * step at once and queues one refresh of the views. SetForm and RestoreState swap the whole form,
 * so both first drop the pointers into the old one (inspector, FSelected, FDragControl). Commands
 * that would pull the form from under a running property edit are either refused or parked in
 * FAfterEdits until EditEnded releases them.
 */
#include "DesignerWindow.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "ButtonEx.h"
#include "DesignHost.h"
#include "PropertyGrid.h"
#include "design/Packages.h"
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "rtl/SafeWrite.h"
#include "rtl/ScopeGuard.h"
#include "vcl40/Application.h"
#include "vcl40/Controls.h"
#include "vcl40/FormReader.h"
#include "vcl40/QtConvert.h"

namespace {

// Used twice: the room Fit leaves beyond the form's frame, and the left and top of a newly added
// button.
constexpr int kMargin = 16;
constexpr int kHandle = 6;

// Bits, so a corner is the sum of its two edges: top left is 1 | 2 = 3, bottom right 4 | 8 = 12.
// The drag code tests each bit on its own.
enum TEdge { edLeft = 1, edTop = 2, edRight = 4, edBottom = 8 };

// The control a widget of the surface belongs to (a control's inner native widgets included).
TControl* ControlOf(QObject* object) {
  // Climbs from the widget that got the event towards its window and stops at the nearest
  // TControl. An object that is no widget gives null at once, as does a chain without a control.
  for (auto* w = qobject_cast<QWidget*>(object); w; w = w->parentWidget())
    if (auto* control = dynamic_cast<TControl*>(w)) return control;
  return nullptr;
}

// Draws eight squares centred on the corners and edge middles of r; the ninth point, the centre,
// is skipped. HandleAt repeats this layout for hit testing, so a change here must be made there
// too.
void DrawHandles(QPainter& p, const QRect& r) {
  p.setPen(Qt::black);
  p.setBrush(QColor(0, 0, 0));
  const int xs[] = {r.left(), r.center().x(), r.right()};
  const int ys[] = {r.top(), r.center().y(), r.bottom()};
  for (int x : xs)
    for (int y : ys)
      if (x != r.center().x() || y != r.center().y()) p.drawRect(x - kHandle / 2, y - kHandle / 2, kHandle, kHandle);
}

}  // namespace

// The design surface draws the designed form's window frame around the embedded form, in the
// frame model of TForm (its bounds are the frame's).
class TDesignSurface : public QWidget {
 public:
  explicit TDesignSurface(TDesignerWindow& window) : FWindow(window) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(pal);
  }

  // Sets the minimum size, not the size: the scroll area resizes the surface to its viewport and
  // shows scroll bars once the minimum exceeds it. A 400 x 300 form at 0, 0 asks for 432 x 332.
  void Fit() {
    if (TForm* form = FWindow.DesignForm())
      setMinimumSize(form->Left() + form->Width() + 2 * kMargin, form->Top() + form->Height() + 2 * kMargin);
    update();
  }

 protected:
  // Paints only the imitation window frame. The form's client area is a child widget, placed by
  // Embed, and covers the middle of it.
  void paintEvent(QPaintEvent*) override {
    TForm* form = FWindow.DesignForm();
    if (!form) return;
    QPainter p(this);
    const QRect frame(form->Left(), form->Top(), form->Width(), form->Height());
    p.fillRect(frame, QColor(192, 192, 192));
    p.setPen(QColor(255, 255, 255));
    p.drawLine(frame.topLeft(), frame.topRight());
    p.drawLine(frame.topLeft(), frame.bottomLeft());
    p.setPen(QColor(64, 64, 64));
    p.drawLine(frame.bottomLeft(), frame.bottomRight());
    p.drawLine(frame.topRight(), frame.bottomRight());
    const QRect caption(frame.left() + 4, frame.top() + 4, frame.width() - 8, TForm::FrameHeight - 4 - 6);
    QLinearGradient gradient(caption.topLeft(), caption.topRight());
    gradient.setColorAt(0, QColor(0, 0, 128));
    gradient.setColorAt(1, QColor(16, 132, 208));
    p.fillRect(caption, gradient);
    QFont font = p.font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(caption.adjusted(4, 0, -60, 0), Qt::AlignVCenter | Qt::AlignLeft, ToQString(form->Caption()));
    // Title bar boxes from the right edge inwards, 18 pixels apart and 16 wide: close first, then
    // maximize, then minimize. They are just drawn and take no clicks.
    for (int i = 0; i < 3; ++i) {
      const QRect box(caption.right() - 18 * (i + 1), caption.top() + 2, 16, caption.height() - 4);
      p.fillRect(box, QColor(192, 192, 192));
      p.setPen(Qt::black);
      p.drawText(box, Qt::AlignCenter, i == 0 ? "x" : i == 1 ? "\u25a1" : "_");
    }
    // The form's own handles are drawn here because the selection frame is a child of the form and
    // would be clipped to its client area.
    if (FWindow.Selected() == form) DrawHandles(p, frame.adjusted(-3, -3, 3, 3));
  }

 private:
  TDesignerWindow& FWindow;
};

// Marks the selected control above everything on the form; mouse input passes through.
class TSelectionFrame : public QWidget {
 public:
  // Being a child of the form, the frame is destroyed with it. The window holds it in a QPointer,
  // which then turns null, and Embed makes a new one for the next form.
  explicit TSelectionFrame(QWidget* form) : QWidget(form) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  // Stretches over the whole client area and raises itself, since a control added later would
  // otherwise lie above it. With the form itself or null as the target it stays in place but
  // paints nothing.
  void Track(TForm* form, TControl* target) {
    FTarget = target && target != form ? target : nullptr;
    setGeometry(0, 0, form->width(), form->height());
    raise();
    show();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!FTarget) return;
    QPainter p(this);
    // The target may sit inside a nested container, so its origin is mapped up to the form rather
    // than taken from its own position.
    const QPoint origin = FTarget->mapTo(parentWidget(), QPoint(0, 0));
    const QRect r(origin, FTarget->size());
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // A one pixel outline covers one pixel more than the rectangle's size. For a control of 120 x
    // 40 at 16, 16 the rectangle is 121 x 41 at 15, 15 and the dots fall on columns 15 and 136,
    // just outside the control's 16 to 135.
    p.drawRect(r.adjusted(-1, -1, 0, 0));
    DrawHandles(p, r.adjusted(-2, -2, 1, 1));
  }

 private:
  // Turns null when the control is deleted, so a repaint that comes before the next Track draws
  // nothing instead of touching a dead control.
  QPointer<TControl> FTarget;
};

TDesignerWindow::TDesignerWindow() {
  setWindowTitle("Designer");
  FInspector = new TObjectInspector;
  // The inspector reports back through these three: the end of an Edit, which may release a
  // waiting action, and the bounds of a change that is to be one undo step.
  FInspector->OnEditEnded = [this] { EditEnded(); };
  FInspector->OnChangeBegin = [this](const std::string& name) { BeginChange(name); };
  FInspector->OnChangeEnd = [this] { EndChange(); };
  FComponents = new QListWidget;
  FPackages = new QTreeWidget;
  FPackages->setColumnCount(3);
  FPackages->setHeaderLabels({"Package", "Description", "Requires"});
  FPackages->setRootIsDecorated(false);
  FPackages->header()->setStretchLastSection(true);
  FPackages->setColumnWidth(0, 120);
  FPackages->setColumnWidth(1, 170);

  FSurface = new TDesignSurface(*this);
  FScroll = new QScrollArea;
  FScroll->setWidget(FSurface);
  FScroll->setWidgetResizable(true);

  auto* left = new QWidget;
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(2, 2, 2, 2);
  leftLayout->addWidget(new QLabel("Components"));
  leftLayout->addWidget(FComponents, 3);
  leftLayout->addWidget(new QLabel("Packages"));
  leftLayout->addWidget(FPackages, 2);

  auto* right = new QWidget;
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(2, 2, 2, 2);
  rightLayout->addWidget(new QLabel("Object Inspector"));
  rightLayout->addWidget(FInspector);

  auto* splitter = new QSplitter;
  splitter->addWidget(left);
  splitter->addWidget(FScroll);
  splitter->addWidget(right);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({300, 600, 360});
  setCentralWidget(splitter);

  FNote = new QLabel;
  statusBar()->addWidget(FNote, 1);

  // Row 0 is the form and row n is Components(n - 1); RefreshComponents and Select keep the same
  // order. Those two block the list's signals while they set the row, so only a change made in the
  // list itself gets here.
  connect(FComponents, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!FForm || row < 0) return;
    Select(row == 0 ? static_cast<TComponent*>(FForm.get()) : FForm->Components(row - 1));
  });
  BuildMenus();
  RefreshPackages();
  // The windows the packages open (the region editor) belong to this one.
  if (Application) Application->SetMainWindow(this);
}

// The inspector lets go of its selection before the components it shows are freed. The forms go
// here, while the surface that is the designed form's Qt parent still exists; the base class
// destructor deletes the surface later.
TDesignerWindow::~TDesignerWindow() {
  if (Application && Application->MainWindow() == this) Application->SetMainWindow(nullptr);
  FInspector->SetSelection(nullptr, nullptr);
  FRunForm.reset();
  FForm.reset();
}

// Commands such as Open can throw when a file does not read, and Qt does not support exceptions
// leaving a slot, hence the Guarded wrapper around them.
void TDesignerWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  file->addAction("&New", QKeySequence::New, this, [this] { TControl::Guarded([&] { FileNew(); }); });
  file->addAction("&Open...", QKeySequence::Open, this, [this] { TControl::Guarded([&] { FileOpen(); }); });
  file->addAction("&Save", QKeySequence::Save, this, [this] { TControl::Guarded([&] { FileSave(); }); });
  file->addAction("Save &As...", QKeySequence::SaveAs, this, [this] { TControl::Guarded([&] { FileSaveAs(); }); });
  file->addSeparator();
  file->addAction("&Quit", QKeySequence::Quit, this, [this] { close(); });

  QMenu* edit = menuBar()->addMenu("&Edit");
  FUndoAction = edit->addAction("&Undo", QKeySequence::Undo, this, [this] { TControl::Guarded([&] { Undo(); }); });
  FRedoAction = edit->addAction("&Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), this,
                                [this] { TControl::Guarded([&] { Redo(); }); });
  // Needs both actions to exist, as it returns early while either is null. With no form yet, it
  // sets their initial state.
  UpdateEditActions();

  QMenu* component = menuBar()->addMenu("&Component");
  component->addAction("Add TQZorbiButtonPRO", this,
                       [this] { TControl::Guarded([&] { AddButton("TQZorbiButtonPRO"); }); });
  component->addAction("Add TQZorbiButtonPROEx", this,
                       [this] { TControl::Guarded([&] { AddButton("TQZorbiButtonPROEx"); }); });
  component->addAction("Size to &Region", this, [this] { TControl::Guarded([&] { SizeToRegion(); }); });
  component->addAction("&Delete", QKeySequence::Delete, this, [this] {
    // The form itself cannot be deleted this way. The editing check comes last so that its note
    // appears only when there was something to delete.
    if (!FForm || !FSelected || FSelected == FForm.get() || RefuseWhileEditing("deleting a component")) return;
    TComponent* gone = FSelected;
    // The name is read while the component still exists. Selecting the form next takes the
    // inspector and the selection frame off the component before Free; the other order would leave
    // both pointing at freed memory.
    BeginChange("Delete " + gone->Name());
    Select(FForm.get());
    gone->Free();
    Modified();
    EndChange();
  });

  QMenu* run = menuBar()->addMenu("&Run");
  run->addAction("&Run", QKeySequence(Qt::Key_F9), this, [this] { TControl::Guarded([&] { RunForm(); }); });
}

void TDesignerWindow::Note(const std::string& text) {
  FNoteText = text;
  FNote->setText(ToQString(text));
}

// Has a side effect: when it returns true it has already told the user why, so callers just
// return.
bool TDesignerWindow::RefuseWhileEditing(const std::string& what) {
  if (FInspector->RunningEdits().empty()) return false;
  Note("Close the property editor's dialog before " + what + ".");
  return true;
}

// The file is read in full before SetForm touches anything, so a read that throws leaves the
// current form, file name and history as they were.
void TDesignerWindow::OpenForm(const std::filesystem::path& file) {
  if (RefuseWhileEditing("opening another form")) return;
  SetForm(LoadDesignForm(file), file);
}

// Takes over the form and makes it the whole state of the window: file, disk stamp, views,
// selection and a fresh history. An empty path means an untitled form, whose first Save becomes
// Save As.
void TDesignerWindow::SetForm(TOwned<TForm> form, const std::filesystem::path& file) {
  if (RefuseWhileEditing("opening another form")) return;
  // Everything that points into the old form is cleared before the assignment to FForm frees it.
  FInspector->SetSelection(nullptr, nullptr);
  FSelected = nullptr;
  FRunForm.reset();
  FDragControl = nullptr;
  FForm = std::move(form);
  FFileName = file;
  FDiskStamp = DiskStampOf(file);
  Embed();
  RefreshComponents();
  Select(FForm.get());
  // Comes after the form is embedded and selected, so that state is the baseline against which
  // later changes are compared.
  StartHistory();
  Note(file.empty() ? "New form" : "Opened " + file.string());
}

// Gives nothing for an empty path or a failed stat, and two such results compare equal. Device and
// inode reveal a file replaced by another of the same size and time. The time is one number in
// nanoseconds: 5 s and 20 ns become 5000000020.
std::optional<TDesignerWindow::TDiskStamp> TDesignerWindow::DiskStampOf(const std::filesystem::path& file) {
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return std::nullopt;
  return TDiskStamp{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
                    std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool TDesignerWindow::SaveForm(const std::filesystem::path& file) {
  if (!FForm) return false;
  // Held from the check to the rename, so an rgnedit --into on the file waits for the save (or the
  // save for it) instead of one losing the other's change unasked.
  std::optional<TFileLock> lock;
  // Taken before the stamp is read, so the comparison below sees the file as it is once any other
  // holder has let go. A file that does not exist yet is not locked.
  if (std::filesystem::exists(file)) lock.emplace(file.string(), std::chrono::seconds(10));
  const std::optional<TDiskStamp> now = DiskStampOf(file);
  // Asked only when writing over the form's own file. A file deleted meanwhile counts as changed
  // too: its stamp is now empty while the remembered one is not.
  if (file == FFileName && now != FDiskStamp) {
    const std::string question =
        file.filename().string() + " has changed on disk since it was opened or last saved. Overwrite it?";
    const bool overwrite = AskOverwrite ? AskOverwrite(question)
                                        : QMessageBox::question(this, "Save", ToQString(question)) == QMessageBox::Yes;
    if (!overwrite) {
      Note("Not saved: " + file.string() + " changed on disk");
      return false;
    }
  }
  // Throws when the file cannot be written. The lines after it then do not run, so the form keeps
  // its old name and stamp and stays modified.
  SaveDesignForm(*FForm, file);
  FFileName = file;
  // Taken again because the save itself gives the file a new time; with the old stamp the next
  // save would ask about our own change.
  FDiskStamp = DiskStampOf(file);
  FHistory.MarkSaved();
  UpdateTitle();
  Note("Saved " + file.string());
  return true;
}

// True means the user agreed, not that the new form is there already: with an editor's dialog
// open, AfterEdits runs the lambda later. The form is built inside it, so nothing is created until
// then.
bool TDesignerWindow::FileNew() {
  if (!MaybeSave()) return false;
  AfterEdits([this] {
    TOwned<TForm> form(new TForm(nullptr));
    form->SetName("Form1");
    form->SetCaption("Form1");
    form->SetBounds(0, 0, 400, 300);
    SetForm(std::move(form), {});
  });
  return true;
}

bool TDesignerWindow::FileOpen() {
  if (!MaybeSave()) return false;
  std::optional<std::string> name;
  if (ChooseFile) {
    name = ChooseFile(false);
  } else {
    const QString chosen = QFileDialog::getOpenFileName(this, "Open form", {}, "Form descriptions (*.dfm)");
    if (!chosen.isEmpty()) name = FromQFileName(chosen);
  }
  // A cancelled chooser ends here, before AfterEdits, so dialogs that were open stay open.
  if (!name) return false;
  // The path is captured by value, as the action may run long after this function has returned.
  AfterEdits([this, file = *name] { OpenForm(file); });
  return true;
}

void TDesignerWindow::AfterEdits(std::function<void()> action) {
  if (FInspector->RunningEdits().empty()) {
    action();
    return;
  }
  // The question has been answered: the dialogs end as their Cancel would, storing nothing, and
  // the action follows once the last Edit has returned.
  FAfterEdits = std::move(action);
  Note("Closing the property editor's dialog first...");
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Hidden windows are passed over, and the branches below end plain Qt dialogs by rejecting
    // them and editor windows built as a TForm by closing them. The run view and the designed form
    // are TForms too and are left alone.
    if (w == this || !w->isVisible()) continue;
    if (auto* dialog = qobject_cast<QDialog*>(w)) {
      dialog->reject();
    } else if (auto* form = dynamic_cast<TForm*>(w); form && form != FRunForm.get() && form != FForm.get()) {
      TControl::Guarded([&] { form->Close(); });
    }
  }
}

bool TDesignerWindow::FileSave() {
  if (!FForm) return false;
  if (FFileName.empty()) return FileSaveAs();
  return SaveForm(FFileName);
}

// Ends in SaveForm like a plain Save, so choosing the form's current file again still gets the
// check for changes on disk.
bool TDesignerWindow::FileSaveAs() {
  if (!FForm) return false;
  std::optional<std::string> name;
  if (ChooseFile) {
    name = ChooseFile(true);
  } else {
    const QString chosen =
        QFileDialog::getSaveFileName(this, "Save form", ToQString(FFileName.string()), "Form descriptions (*.dfm)");
    if (!chosen.isEmpty()) name = FromQFileName(chosen);
  }
  if (!name) return false;
  return SaveForm(*name);
}

// True means the caller may go on, whether because there was nothing to ask, the user discarded,
// or the save succeeded. It ends no dialog itself; that is left to AfterEdits.
bool TDesignerWindow::MaybeSave() {
  if (!FForm) return true;
  const bool modified = IsModified();
  // An open editor holds work of its own (a picture, its settings) that ending it would lose, even
  // when the form itself has nothing to save.
  const bool editing = !FInspector->RunningEdits().empty();
  if (!modified && !editing) return true;
  const std::string what = FFileName.empty() ? FForm->Name() : FFileName.filename().string();
  const std::string question =
      modified ? "Save changes to " + what + "?" : "Close the open property editor? What it holds is not stored yet.";
  TSaveAnswer answer = TSaveAnswer::Cancel;
  if (AskSave) {
    answer = AskSave(question);
    if (!modified && answer == TSaveAnswer::Save) answer = TSaveAnswer::Discard;  // nothing to save
  } else {
    // With an unmodified form there is nothing to save, so the only choice is to lose the editor's
    // contents or not, and Cancel is the default. With a modified form Save is the default.
    const auto buttons = modified ? QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel
                                  : QMessageBox::Discard | QMessageBox::Cancel;
    const auto button = QMessageBox::question(this, "Designer", ToQString(question), buttons,
                                              modified ? QMessageBox::Save : QMessageBox::Cancel);
    answer = button == QMessageBox::Save      ? TSaveAnswer::Save
             : button == QMessageBox::Discard ? TSaveAnswer::Discard
                                              : TSaveAnswer::Cancel;
  }
  switch (answer) {
    case TSaveAnswer::Discard: return true;
    case TSaveAnswer::Cancel: return false;
    // FileSave can also return false without throwing, when its own chooser is cancelled or the
    // user declines to overwrite. Either way the close, New or Open is called off.
    case TSaveAnswer::Save: try { return FileSave();
      } catch (const std::exception& e) {
        // Not saved: the caller keeps everything, so nothing is lost.
        if (Application) Application->HandleException(e);
        return false;
      }
  }
  return false;
}

// A modified form from a file main.dfm shows as "Designer - main.dfm *".
void TDesignerWindow::UpdateTitle() {
  const std::string name = FFileName.empty() ? "(untitled)" : FFileName.filename().string();
  setWindowTitle(ToQString("Designer - " + name + (IsModified() ? " *" : "")));
}

// ---- the undo history

void TDesignerWindow::StartHistory() {
  // The first state is what the writer makes of the form, not the text of the file. Later states
  // come from the same writer, so a file laid out differently does not look like a change.
  FHistory.Start(FForm ? WriteComponent(*FForm) : std::string());
  UpdateTitle();
  UpdateEditActions();
}

void TDesignerWindow::BeginChange(const std::string& name) { FHistory.BeginChange(name); }

// The history is handed Modified to call, so a group of changes is recorded by the same path as a
// single one.
void TDesignerWindow::EndChange() {
  FHistory.EndChange([this] { Modified(); });
}

// Picks the step's name by rank: one set beforehand by BeginChange or NameNextStep, else the last
// of the running property edits, else "Change". Changes reported before StartHistory are ignored.
void TDesignerWindow::RecordChange() {
  if (!FForm || !FHistory.Started()) return;
  std::string text = WriteComponent(*FForm);
  // A store by a property editor's dialog comes from inside its Edit.
  std::string name = FHistory.TakeStepName();
  if (name.empty() && !FInspector->RunningEdits().empty())
    name = "Edit " + FInspector->RunningEdits().back()->GetName();
  if (name.empty()) name = "Change";
  // False when the description equals the current state, for instance after a store of the same
  // value; the note, title and menu then stay as they are.
  if (!FHistory.Record(std::move(text), name)) return;
  FCloseAnswered = false;  // a question answered before this step was about other changes
  Note(name);
  UpdateTitle();
  UpdateEditActions();
}

void TDesignerWindow::Undo() {
  if (!CanUndo() || RefuseWhileEditing("undoing")) return;
  // Read before the move, since afterwards UndoName speaks of the step before this one.
  const std::string name = UndoName();
  RestoreState(FHistory.Current() - 1);
  Note("Undone: " + name);
}

void TDesignerWindow::Redo() {
  if (!CanRedo() || RefuseWhileEditing("redoing")) return;
  const std::string name = FHistory.RedoName();
  RestoreState(FHistory.Current() + 1);
  Note("Redone: " + name);
}

// Replaces the form by one read from the stored description. Every component is a new object
// afterwards, so pointers into the old form are void and only names carry over.
void TDesignerWindow::RestoreState(std::size_t index) {
  // Read first: a description that fails to read leaves the form and the history as they are.
  TOwned<TForm> form = ReadDesignForm(FHistory.State(index));
  const bool formSelected = !FSelected || FSelected == FForm.get();
  // Copied now, because the component goes away with the old form.
  const std::string selected = formSelected ? std::string() : FSelected->Name();
  // While set, Modified returns at once, so rebuilding the form is not taken as a change by the
  // user. The old value comes back when the function is left, also by an exception.
  const TValueRollback restoring(FRestoring, true);
  FInspector->SetSelection(nullptr, nullptr);
  FSelected = nullptr;
  FDragControl = nullptr;
  FForm = std::move(form);
  FHistory.MoveTo(index);
  Embed();
  RefreshComponents();
  // The selected component may not exist in the restored state: undoing the addition of a selected
  // button finds no such name, and the selection falls to the form.
  TComponent* again = formSelected ? nullptr : FForm->FindComponent(selected);
  Select(again ? again : FForm.get());
  UpdateTitle();
  UpdateEditActions();
}

void TDesignerWindow::UpdateEditActions() {
  if (!FUndoAction || !FRedoAction) return;
  FUndoAction->setEnabled(CanUndo());
  FRedoAction->setEnabled(CanRedo());
  FUndoAction->setText(ToQString(CanUndo() ? "&Undo " + UndoName() : "&Undo"));
  FRedoAction->setText(ToQString(CanRedo() ? "&Redo " + RedoName() : "&Redo"));
}

// Can be called again on the same form, and is, after each refresh: it picks up a changed size,
// watches widgets that are new and puts the selection frame back on top.
void TDesignerWindow::Embed() {
  if (!FForm) return;
  // Reparenting hides a widget in Qt, so it is done only when needed, and the show below makes the
  // form visible again.
  if (FForm->parentWidget() != FSurface || FForm->isWindow()) FForm->setParent(FSurface, Qt::Widget);
  // Placed as TForm places its client area inside its frame; Visible, a stored property, stays as
  // designed.
  FForm->QWidget::setGeometry(FForm->Left() + TForm::FrameWidth / 2,
                              FForm->Top() + TForm::FrameHeight - TForm::FrameWidth / 2,
                              std::max(0, FForm->ClientWidth()), std::max(0, FForm->ClientHeight()));
  FForm->QWidget::show();
  WatchControls(*FForm);
  // Made after WatchControls, which skips an existing frame. Track follows last, as it has to
  // raise the frame above the controls.
  if (!FFrame) FFrame = new TSelectionFrame(FForm.get());
  FFrame->Track(FForm.get(), dynamic_cast<TControl*>(FSelected));
  FSurface->Fit();
}

// Makes the form and all widgets inside it report to eventFilter first. Widgets appearing later
// are not covered until the next Embed.
void TDesignerWindow::WatchControls(TWinControl& container) {
  container.installEventFilter(this);
  for (QWidget* w : container.findChildren<QWidget*>()) {
    if (w == FFrame) continue;
    w->removeEventFilter(this);
    w->installEventFilter(this);
    // Keeps designed controls from taking the keyboard focus, by click or by Tab.
    w->setFocusPolicy(Qt::NoFocus);
  }
}

void TDesignerWindow::RefreshComponents() {
  // clear and setCurrentRow would otherwise emit currentRowChanged and change the selection in the
  // middle of the rebuild.
  const QSignalBlocker block(FComponents);
  FComponents->clear();
  if (!FForm) return;
  auto label = [](TComponent* c) {
    QObject* o = c->AsObject();
    return ToQString(c->Name() + ": " + (o ? o->metaObject()->className() : "TComponent"));
  };
  FComponents->addItem(label(FForm.get()));
  // Row -1, no current row, stays when the selection is neither the form nor one of its
  // components.
  int current = FSelected == FForm.get() ? 0 : -1;
  for (int i = 0; i < FForm->ComponentCount(); ++i) {
    FComponents->addItem(label(FForm->Components(i)));
    if (FForm->Components(i) == FSelected) current = i + 1;
  }
  FComponents->setCurrentRow(current);
}

void TDesignerWindow::RefreshPackages() {
  FPackages->clear();
  for (const TPackageListEntry& entry : LoadedPackages()) {
    std::string required;
    if (const TPackage* p = FindPackage(entry.Name))
      for (const std::string& r : p->Requires()) required += (required.empty() ? "" : ", ") + r;
    auto* item =
        new QTreeWidgetItem(FPackages, {ToQString(entry.Name), ToQString(entry.Description), ToQString(required)});
    item->setToolTip(0, ToQString(entry.FileName.string()));
  }
}

// The one place that moves the selection in the list, the inspector and the frame together. Null
// is accepted and empties them.
void TDesignerWindow::Select(TComponent* component) {
  FSelected = component;
  if (FForm) {
    const QSignalBlocker block(FComponents);
    int row = component == FForm.get() ? 0 : -1;
    for (int i = 0; i < FForm->ComponentCount(); ++i)
      if (FForm->Components(i) == component) row = i + 1;
    FComponents->setCurrentRow(row);
  }
  FInspector->SetSelection(component, this);
  // A component that is no control has nothing to outline; the cast then gives null and the frame
  // hides its marks.
  if (FFrame && FForm) FFrame->Track(FForm.get(), dynamic_cast<TControl*>(component));
  FSurface->update();
}

void TDesignerWindow::AddButton(const std::string& className) {
  if (!FForm) return;
  // The form becomes the owner, so it lists the component and frees it. A component that turns out
  // to be no shaped button is therefore freed again before the throw, or it would stay in the
  // form.
  TComponent* component = CreateComponent(className, FForm.get());
  if (!component) throw EComponentError("The class " + className + " is not registered");
  auto* button = dynamic_cast<TQZorbiButtonPRO*>(component);
  if (!button) {
    component->Free();
    throw EComponentError(className + " is not a shaped button");
  }
  // Drops the leading T and takes the lowest free number: with QZorbiButtonPRO1 and
  // QZorbiButtonPRO3 present, the next one is QZorbiButtonPRO2.
  const std::string base = className.substr(1);
  for (int n = 1;; ++n)
    if (!FForm->FindComponent(base + std::to_string(n))) {
      button->SetName(base + std::to_string(n));
      button->SetCaption(button->Name());
      break;
    }
  button->SetParent(FForm.get());
  button->SetBounds(kMargin, kMargin, 120, 40);
  button->Show();
  // Run at once rather than left to the queued refresh: the new button needs the event filter, and
  // the selection frame must rise above it.
  Embed();
  RefreshComponents();
  Select(button);
  // Must come before Modified, which records the step and uses up the name.
  FHistory.NameNextStep("Add " + button->Name());
  Modified();
}

void TDesignerWindow::SizeToRegion() {
  auto* button = dynamic_cast<TQZorbiButtonPRO*>(FSelected);
  if (!FForm || !button) {
    Note("Size to Region: select a shaped button first.");
    return;
  }
  // The button's own reading of its region (text that does not decode leaves it the kind's outline).
  const std::optional<TPoint> extent = button->RegionExtent();
  if (!extent) {
    Note("Size to Region: " + button->Name() + " has no region.");
    return;
  }
  // A region without width or height would shrink the button to nothing, leaving no area to click.
  if (extent->X <= 0 || extent->Y <= 0) {
    Note("Size to Region: the region of " + button->Name() + " holds no pixels.");
    return;
  }
  if (extent->X == button->Width() && extent->Y == button->Height()) {
    Note("Size to Region: " + button->Name() + " fits its region already.");
    return;
  }
  BeginChange("Size to Region " + button->Name());
  // Position stays and the size becomes the extent: a region reaching to 90, 35 makes the button
  // 90 x 35. Within the change group this is one step.
  button->SetBounds(button->Left(), button->Top(), extent->X, extent->Y);
  Modified();
  EndChange();
  if (FFrame) FFrame->Track(FForm.get(), button);
}

void TDesignerWindow::RunForm() {
  if (!FForm) return;
  // Writes the form and reads it back, so the run view shares no component with the design, and
  // later edits do not show in it until it is run again. If reading throws, an earlier run view
  // stays.
  TOwned<TForm> view = ReadDesignForm(WriteComponent(*FForm));
  for (int i = 0; i < view->ComponentCount(); ++i) {
    if (auto* button = dynamic_cast<TQZorbiButtonPRO*>(view->Components(i))) {
      const std::string name = button->Name();
      // The name is captured by value, so the handler does not depend on the button or on later
      // renaming in the design.
      button->OnClick = [this, name](TObject*) { Note(name + " clicked"); };
    }
  }
  FRunForm = std::move(view);
  FRunForm->Show();
  Note("Running the form: its buttons answer clicks inside their shapes only.");
}

// Does nothing while a state is being restored, or within a change group, where EndChange reports
// once for all. Otherwise the step is recorded immediately, but the views refresh later: three
// changes in one event make up to three steps and one refresh.
void TDesignerWindow::Modified() {
  if (FRestoring || FHistory.DeferChange()) return;
  RecordChange();
  if (FRefreshQueued) return;
  FRefreshQueued = true;
  // After the change that reported it has finished: an editor may still be on the stack.
  QTimer::singleShot(0, this, [this] {
    FRefreshQueued = false;
    UpdateTitle();
    FInspector->RefreshValues();
    RefreshComponents();
    Embed();
  });
}

// Called as each Edit ends; the waiting action goes ahead only when no other is running.
void TDesignerWindow::EditEnded() {
  if (!FInspector->RunningEdits().empty() || !FAfterEdits) return;
  // After the Edit's own loop has unwound.
  QTimer::singleShot(0, this, [this] {
    // Checked again, as another Edit may have started before the timer fired; its end then brings
    // us back here. The action is taken out before it runs, so it can itself leave a new one
    // waiting.
    if (!FInspector->RunningEdits().empty()) return;
    if (std::function<void()> action = std::exchange(FAfterEdits, nullptr)) TControl::Guarded(action);
  });
}

// May run twice for one close. With an editor open, the first pass asks, refuses the event and
// parks a second close(); that pass finds FCloseAnswered set and no Edit running, and goes
// through. A step recorded in between clears the flag, so the question is asked again.
void TDesignerWindow::closeEvent(QCloseEvent* e) {
  // Answered once: a close that waits for the dialogs asks nothing again when it comes.
  if (!FCloseAnswered && !MaybeSave()) {
    e->ignore();
    return;
  }
  if (!FInspector->RunningEdits().empty()) {
    e->ignore();
    FCloseAnswered = true;
    AfterEdits([this] { close(); });
    return;
  }
  FCloseAnswered = false;
  FRunForm.reset();
  e->accept();
  if (Application) Application->Terminate();
}

// Works in global coordinates, so it does not matter which widget reported the mouse. The form
// itself gives 0 and so cannot be resized by its handles.
int TDesignerWindow::HandleAt(const QPoint& global) const {
  auto* control = dynamic_cast<TControl*>(FSelected);
  if (!FForm || !control || control == FForm.get() || !control->isVisible()) return 0;
  // The handles as the selection frame draws them, a pixel wider to be easier to hit.
  const QRect r = QRect(control->mapToGlobal(QPoint(0, 0)), control->size()).adjusted(-2, -2, 1, 1);
  const int xs[] = {r.left(), r.center().x(), r.right()};
  const int ys[] = {r.top(), r.center().y(), r.bottom()};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (i == 1 && j == 1) continue;
      // Each box is 8 pixels wide, from 4 left of the handle's centre to 3 right of it. On a tiny
      // control the boxes overlap and the first match wins, going down the left column first.
      const QRect box(xs[i] - kHandle / 2 - 1, ys[j] - kHandle / 2 - 1, kHandle + 2, kHandle + 2);
      if (box.contains(global))
        return (i == 0 ? edLeft : i == 2 ? edRight : 0) | (j == 0 ? edTop : j == 2 ? edBottom : 0);
    }
  return 0;
}

namespace {

// Opposite corners share a cursor: 3 and 12 the falling diagonal, 6 and 9 the rising one. The
// default stands for top or bottom alone, as the caller does not pass 0.
Qt::CursorShape CursorForEdges(int edges) {
  switch (edges) {
    case edLeft | edTop:
    case edRight | edBottom: return Qt::SizeFDiagCursor;
    case edRight | edTop:
    case edLeft | edBottom: return Qt::SizeBDiagCursor;
    case edLeft:
    case edRight: return Qt::SizeHorCursor;
    default: return Qt::SizeVerCursor;
  }
}

// The cursor a widget of the designed form shows of its own (its control's Cursor property).
void RestoreCursor(QWidget* w) {
  // Sets the control's stored cursor anew, undoing the resize cursor. A plain widget goes back to
  // inheriting its parent's.
  if (auto* control = dynamic_cast<TControl*>(w))
    control->SetCursor(control->Cursor());
  else
    w->unsetCursor();
}

}  // namespace

// Returning true ends an event here, so designed controls neither click nor scroll nor type; false
// lets it through to the widget.
bool TDesignerWindow::eventFilter(QObject* watched, QEvent* e) {
  if (!FForm) return false;
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* me = static_cast<QMouseEvent*>(e);
      TControl* control = ControlOf(watched);
      if (!control) return false;
      // Global, because the control moves under the mouse during the drag and local positions
      // would shift with it.
      FDragStart = me->globalPosition().toPoint();
      FDragMoved = false;
      FDragEdges = me->button() == Qt::LeftButton ? HandleAt(FDragStart) : 0;
      if (FDragEdges) {
        // A handle of the selected control: resize it, whatever lies under the handle.
        control = dynamic_cast<TControl*>(FSelected);
        // The cast cannot give null here: HandleAt returns an edge only for a selected control.
        FDragControl = control;
      } else {
        Select(control);
        // The form can be selected but not dragged, and other buttons only select.
        FDragControl = control != FForm.get() && me->button() == Qt::LeftButton ? control : nullptr;
      }
      // The geometry at the press is kept, and each move is computed from it, so clamping on the
      // way does not add up to a drift.
      FDragLeft = control->Left();
      FDragTop = control->Top();
      FDragWidth = control->Width();
      FDragHeight = control->Height();
      return true;
    }
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(e);
      if (FDragControl && (me->buttons() & Qt::LeftButton)) {
        const QPoint delta = me->globalPosition().toPoint() - FDragStart;
        // Up to 2 pixels of travel count as a click. Once exceeded, the flag stays set, so the
        // control can also be dragged back to where it began.
        if (FDragMoved || delta.manhattanLength() > 2) {
          FDragMoved = true;
          int left = FDragLeft, top = FDragTop, width = FDragWidth, height = FDragHeight;
          if (!FDragEdges) {
            left += delta.x();
            top += delta.y();
          }
          if (FDragEdges & edLeft) {
            // The right edge stays put, so left follows from the clamped width. From left 50 and
            // width 100, dragging by +30 gives width 70 and left 80; by +120 gives width 1 and
            // left 149, not a control pushed along.
            width = std::max(1, FDragWidth - delta.x());
            left = FDragLeft + FDragWidth - width;
          }
          if (FDragEdges & edRight) width = std::max(1, FDragWidth + delta.x());
          if (FDragEdges & edTop) {
            // As for the left edge: the bottom stays fixed and the height does not fall below 1.
            height = std::max(1, FDragHeight - delta.y());
            top = FDragTop + FDragHeight - height;
          }
          if (FDragEdges & edBottom) height = std::max(1, FDragHeight + delta.y());
          TControl::Guarded([&] { FDragControl->SetBounds(left, top, width, height); });
          if (FFrame) FFrame->update();
        }
      } else if (!me->buttons()) {
        // Over a handle the cursor tells that it resizes.
        if (auto* w = qobject_cast<QWidget*>(watched)) {
          // Without a button down, only the cursor changes. It is restored only on widgets that
          // have one set, which includes those given a resize cursor here.
          if (const int edges = HandleAt(me->globalPosition().toPoint()))
            w->setCursor(CursorForEdges(edges));
          else if (w->testAttribute(Qt::WA_SetCursor))
            RestoreCursor(w);
        }
      }
      return true;
    }
    case QEvent::MouseButtonRelease:
      // The whole drag becomes one undo step, recorded at release; a press without real movement
      // records nothing.
      if (FDragMoved && FDragControl) {
        FHistory.NameNextStep((FDragEdges ? "Size " : "Move ") + FDragControl->Name());
        Modified();
      }
      FDragControl = nullptr;
      FDragMoved = false;
      FDragEdges = 0;
      return true;
    case QEvent::ContextMenu: {
      TControl* control = ControlOf(watched);
      if (!control) return false;
      // Selected first, because SizeToRegion acts on the selection. Dismissing the menu gives
      // null, which is not the action, so nothing happens.
      Select(control);
      QMenu menu(this);
      QAction* size = menu.addAction("Size to Region");
      size->setEnabled(dynamic_cast<TQZorbiButtonPRO*>(control) != nullptr);
      if (menu.exec(static_cast<QContextMenuEvent*>(e)->globalPos()) == size)
        TControl::Guarded([&] { SizeToRegion(); });
      return true;
    }
    // Swallowed for anything belonging to a control, so keys and the wheel cannot alter the form
    // being designed.
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel: return ControlOf(watched) != nullptr;
    default: return false;
  }
}
