// The design host's window: the form being designed on a design surface, a list of its
// components, the object inspector of the selected one, the loaded packages with their
// descriptions, and a run view that shows the form live.
//
// On the surface a press selects the control under the mouse (a shaped button only inside its
// shape; elsewhere the form) and a drag moves it; nothing is clicked. The run view is a copy of
// the form read back from its description, whose buttons are live.
//
// Closing while a property editor's dialog is open: the close is put off, the open dialogs are
// closed (as their own close button would, which stores nothing), and the window closes once the
// editor's Edit has returned. Opening another form waits for the dialog in the same way.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <filesystem>
#include <string>

#include "design/DesignIntf.h"
#include "vcl40/Forms.h"

class QLabel;
class QListWidget;
class QTreeWidget;
class QScrollArea;
class TObjectInspector;
class TDesignSurface;
class TSelectionFrame;

class TDesignerWindow : public QMainWindow, public IDesigner {
  Q_OBJECT

 public:
  TDesignerWindow();
  ~TDesignerWindow() override;

  // Replaces the designed form (refused while a property editor's dialog is open). Throws what
  // reading throws, keeping the current form.
  void OpenForm(const std::filesystem::path& file);
  void SetForm(TOwned<TForm> form, const std::filesystem::path& file);
  void SaveForm(const std::filesystem::path& file);
  TForm* DesignForm() const noexcept { return FForm.get(); }
  const std::filesystem::path& FileName() const noexcept { return FFileName; }

  void Select(TComponent* component);
  TComponent* Selected() const noexcept { return FSelected; }
  TObjectInspector& Inspector() const noexcept { return *FInspector; }

  // The packages list shows what the loader has loaded.
  void RefreshPackages();

  // The run view: a live copy of the designed form (replacing an earlier one).
  void RunForm();
  TForm* RunView() const noexcept { return FRunForm.get(); }

  void Modified() override;
  bool IsModified() const noexcept { return FModified; }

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
  void EditEnded();
  void UpdateTitle();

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
  TComponent* FSelected = nullptr;
  bool FModified = false;
  bool FCloseAfterEdit = false;
  bool FRefreshQueued = false;

  // Dragging on the surface.
  TControl* FDragControl = nullptr;
  QPoint FDragStart;
  int FDragLeft = 0, FDragTop = 0;
  bool FDragMoved = false;
};
