// The design host's window: the form being designed on a design surface, a list of its
// components, the object inspector of the selected one, the loaded packages with their
// descriptions, and a run view that shows the form live.
//
// On the surface a press selects the control under the mouse (a shaped button only inside its
// shape; elsewhere the form) and a drag moves it; nothing is clicked. The run view is a copy of
// the form read back from its description, whose buttons are live.
//
// Closing, New and Open while a property editor's dialog is open: the save question comes first,
// and Cancel leaves the host and the dialog as they were; otherwise the open dialogs end (as their
// Cancel would, storing nothing), and the window closes (or the other form opens) once the
// editor's Edit has returned.
//
// The user's work: closing, opening and New ask "Save changes to FORM?" while the form is
// modified. Every change of the form (what the inspector and the property editors store, moves,
// resizes, added and deleted components) is one step of the undo history, kept as the form's
// description before and after: undo reads the earlier description back. The form is modified
// exactly while the history is not at the step that was saved (or opened).
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "UndoHistory.h"
#include "design/DesignIntf.h"
#include "vcl40/Forms.h"

class QLabel;
class QListWidget;
class QTreeWidget;
class QScrollArea;
class TObjectInspector;
class TDesignSurface;
class TSelectionFrame;

class QAction;

// The answer to "Save changes to FORM?".
enum class TSaveAnswer { Save, Discard, Cancel };

class TDesignerWindow : public QMainWindow, public IDesigner {
  Q_OBJECT

 public:
  TDesignerWindow();
  ~TDesignerWindow() override;

  // Replace the questions the user is asked (tests): the save question, given the question's text,
  // and the file chooser, given whether it chooses a file to save; nothing means cancelled.
  std::function<TSaveAnswer(const std::string& question)> AskSave;
  std::function<std::optional<std::string>(bool save)> ChooseFile;
  // Asked when the form's file changed on disk since it was opened or last saved (another program,
  // rgnedit --into, wrote it): true overwrites it.
  std::function<bool(const std::string& question)> AskOverwrite;

  // The File menu's commands. New and Open first ask about unsaved changes (false: cancelled or
  // failed, nothing changed); Save on a form without a file is Save As.
  bool FileNew();
  bool FileOpen();
  bool FileSave();
  bool FileSaveAs();
  // While the form is modified: asks, and saves when told to. False when the user cancelled or
  // the save failed; the caller then leaves everything as it is.
  bool MaybeSave();

  // The undo history. Refused while a property editor's dialog is open.
  void Undo();
  void Redo();
  bool CanUndo() const noexcept { return FHistory.CanUndo(); }
  bool CanRedo() const noexcept { return FHistory.CanRedo(); }
  // What the next Undo and Redo would revert or repeat ("Move QZorbiButtonPRO1").
  std::string UndoName() const { return FHistory.UndoName(); }
  std::string RedoName() const { return FHistory.RedoName(); }
  // Changes reported between Begin and End are one step, named name.
  void BeginChange(const std::string& name);
  void EndChange();

  // Replaces the designed form (refused while a property editor's dialog is open). Throws what
  // reading throws, keeping the current form.
  void OpenForm(const std::filesystem::path& file);
  void SetForm(TOwned<TForm> form, const std::filesystem::path& file);
  // False when the file changed on disk since it was opened or saved and the user keeps it.
  bool SaveForm(const std::filesystem::path& file);
  TForm* DesignForm() const noexcept { return FForm.get(); }
  const std::filesystem::path& FileName() const noexcept { return FFileName; }

  void Select(TComponent* component);
  TComponent* Selected() const noexcept { return FSelected; }
  TObjectInspector& Inspector() const noexcept { return *FInspector; }

  // The packages list shows what the loader has loaded.
  void RefreshPackages();

  // Component > Size to Region (also the surface's context menu): the selected shaped button takes
  // its region's right and bottom edges as its width and height, one undoable step.
  void SizeToRegion();

  // The run view: a live copy of the designed form (replacing an earlier one).
  void RunForm();
  TForm* RunView() const noexcept { return FRunForm.get(); }

  void Modified() override;
  bool IsModified() const noexcept { return FHistory.IsModified(); }
  const std::string& StatusNote() const noexcept { return FNoteText; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildMenus();
  void Embed();
  void WatchControls(TWinControl& container);
  void RefreshComponents();
  void AddButton(const std::string& className);
  void Note(const std::string& text);
  bool RefuseWhileEditing(const std::string& what);
  // Runs action now, or, while property editors' dialogs are open, ends those dialogs and runs it
  // once the last Edit has returned.
  void AfterEdits(std::function<void()> action);
  void EditEnded();
  void UpdateTitle();
  void UpdateEditActions();
  // Takes the form's current description into the history as a step (nothing when unchanged).
  void RecordChange();
  // The form read back from a description of the history; the selection kept by name.
  void RestoreState(std::size_t index);
  void StartHistory();
  // The handle of the selected control under the global point: which edges it moves (left, top,
  // right, bottom as bits 1, 2, 4, 8), 0 when none.
  int HandleAt(const QPoint& global) const;

  TObjectInspector* FInspector = nullptr;
  QListWidget* FComponents = nullptr;
  QTreeWidget* FPackages = nullptr;
  QScrollArea* FScroll = nullptr;
  TDesignSurface* FSurface = nullptr;
  QPointer<TSelectionFrame> FFrame;
  QLabel* FNote = nullptr;

  // Freed before the surface it is embedded in (the surface is its Qt parent meanwhile).
  TOwned<TForm> FForm;
  TOwned<TForm> FRunForm;
  std::filesystem::path FFileName;
  // The file as it was on disk when opened or last saved (device, inode, size, mtime in ns).
  struct TDiskStamp {
    std::uint64_t Device = 0, Inode = 0;
    std::int64_t Size = 0, Modified = 0;
    bool operator==(const TDiskStamp&) const = default;
  };
  static std::optional<TDiskStamp> DiskStampOf(const std::filesystem::path& file);
  std::optional<TDiskStamp> FDiskStamp;
  TComponent* FSelected = nullptr;
  // What waits for the running Edits to return (a close, New, Open), and whether a close that
  // waits has had its save question answered.
  std::function<void()> FAfterEdits;
  bool FCloseAnswered = false;
  bool FRefreshQueued = false;
  std::string FNoteText;

  TUndoHistory FHistory;
  bool FRestoring = false;
  QAction* FUndoAction = nullptr;
  QAction* FRedoAction = nullptr;

  // Dragging on the surface: a move, or a resize by a selection handle (FDragEdges).
  TControl* FDragControl = nullptr;
  QPoint FDragStart;
  int FDragLeft = 0, FDragTop = 0, FDragWidth = 0, FDragHeight = 0;
  int FDragEdges = 0;
  bool FDragMoved = false;
};
