// The object inspector: the published properties of the selected component, each through the
// editor the design interface picks (a registered one or the standard one for its type). A value
// list is a combo box, paDialog adds an ellipsis button that calls Edit, other cells take typed
// text through SetValue; sub-properties are child rows.
//
// Editors live as long as their rows. A dialog editor runs its own message loop inside Edit, and
// everything stays usable meanwhile, so while an Edit runs the rows are not rebuilt: a new
// selection is shown once the last Edit has returned.
#pragma once

#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "design/DesignIntf.h"

class QWidget;

class TObjectInspector : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TObjectInspector(QWidget* parent = nullptr);
  ~TObjectInspector() override;

  // Shows component's properties (nullptr: none); deferred while an Edit runs.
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

 private:
  struct TRow {
    std::unique_ptr<TPropertyEditor> Editor;
    QTreeWidgetItem* Item = nullptr;
    std::function<void()> Refresh;
  };
  void Rebuild();
  void AddRow(std::unique_ptr<TPropertyEditor> editor, QTreeWidgetItem* parent, int depth);
  QWidget* ValueCell(TRow& row, TPropertyEditor* editor);
  void RunEdit(TPropertyEditor* editor);
  void Apply(TPropertyEditor* editor, const std::string& text);

  std::vector<std::unique_ptr<TRow>> FRows;
  TComponent* FComponent = nullptr;
  IDesigner* FDesigner = nullptr;
  std::vector<TPropertyEditor*> FRunningEdits;
  bool FRebuildPending = false;
  bool FRebuilding = false;
};
