// The object inspector: the published properties of the selected component, each through the
// editor the design interface picks (a registered one or the standard one for its type). A value
// list is a combo box, paDialog adds an ellipsis button that calls Edit, other cells take typed
// text through SetValue; sub-properties are child rows.
//
// The wheel scrolls the inspector; it changes a value only in an editor that has the focus. A
// row's context menu offers "Reset to default": the value a new component of the class has.
//
// Editors live as long as their rows. A dialog editor runs its own message loop inside Edit, and
// everything stays usable meanwhile: the inspector follows a new selection at once, and an editor
// whose Edit is running outlives its row until that Edit returns (it goes on editing its own
// component). The ellipsis of a property whose Edit is running asks that editor again.
#pragma once

#include <QTreeWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "design/DesignIntf.h"

class QWidget;

class TObjectInspector : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TObjectInspector(QWidget* parent = nullptr);
  ~TObjectInspector() override;

  // Shows component's properties (nullptr: none).
  void SetSelection(TComponent* component, IDesigner* designer);
  TComponent* Selection() const noexcept { return FComponent; }
  // Shows the editors' current values again.
  void RefreshValues();

  // The Edit calls running now, innermost last.
  const std::vector<TPropertyEditor*>& RunningEdits() const noexcept { return FRunningEdits; }
  // Called after an Edit has returned.
  std::function<void()> OnEditEnded;

  // The editor of the top-level row named name (nullptr when there is none).
  TPropertyEditor* EditorOf(const std::string& name) const;
  // What the row shows in its value cell.
  std::string ShownValue(const std::string& name) const;
  // Presses the row's ellipsis button, as a click would.
  void EditRow(const std::string& name);
  // Scrolls the row into the middle of the view.
  void ShowRow(const std::string& name);
  // The editor widget in the row's value cell (a combo box or a line edit).
  QWidget* ValueEditor(const std::string& name) const;

  // Sets the row's property (a dotted path reaches a sub-property: "Font.Color") to the value a
  // new component of the selection's class has, as one change. CanReset: whether the row offers it.
  bool CanReset(const std::string& path) const;
  void ResetRow(const std::string& path);

  // Around every change the inspector itself makes (typed, chosen, reset), with its name.
  std::function<void(const std::string& name)> OnChangeBegin;
  std::function<void()> OnChangeEnd;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  struct TRow {
    std::unique_ptr<TPropertyEditor> Editor;
    QTreeWidgetItem* Item = nullptr;
    std::function<void()> Refresh;
    std::string Path;  // "Font.Color" for a sub-property's row
  };
  void Rebuild();
  void AddRow(std::unique_ptr<TPropertyEditor> editor, QTreeWidgetItem* parent, int depth, const std::string& prefix);
  TRow* RowOf(const std::string& path) const;
  // The value path has in a new component of the selection's class.
  QVariant DefaultValue(const std::string& path) const;
  // The value a reset would store, when the row offers one (one throwaway component per call).
  std::optional<QVariant> ResetValue(const std::string& path) const;
  void ShowContextMenu(const QPoint& pos);
  QWidget* ValueCell(TRow& row, TPropertyEditor* editor);
  void RunEdit(TPropertyEditor* editor);
  // The running editor of the same property of the same component, or nullptr.
  TPropertyEditor* RunningEditFor(TPropertyEditor* editor) const;
  void Apply(TPropertyEditor* editor, const std::string& text);

  std::vector<std::unique_ptr<TRow>> FRows;
  TComponent* FComponent = nullptr;
  IDesigner* FDesigner = nullptr;
  std::vector<TPropertyEditor*> FRunningEdits;
  // Editors whose rows went while their Edit ran; each goes when its Edit returns.
  std::vector<std::unique_ptr<TPropertyEditor>> FKeptEditors;
  bool FRebuilding = false;
};
