/*
 * Fills a two-column tree with one row per property editor and carries edits from the cells back
 * to the component. A new selection runs Rebuild, which drops the old rows and has AddRow and
 * ValueCell make new ones; a row's Refresh closure copies the editor's value into its cell. Typed
 * or chosen text goes through Apply, a default through ResetRow and a dialog through RunEdit, and
 * all three end in RefreshValues, since one change can alter other rows. FRebuilding silences the
 * cells while rows are torn down, and FRunningEdits tells Rebuild which editors must outlive their
 * rows.
 */
#include "PropertyGrid.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>

#include "design/DesignEditors.h"
#include "rtl/ScopeGuard.h"
#include "vcl40/Controls.h"
#include "vcl40/FormReader.h"
#include "vcl40/QtConvert.h"

namespace {

constexpr int kEditorRole = Qt::UserRole + 1;

}  // namespace

TObjectInspector::TObjectInspector(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(2);
  setHeaderLabels({"Property", "Value"});
  header()->setSectionResizeMode(0, QHeaderView::Interactive);
  header()->setStretchLastSection(true);
  setColumnWidth(0, 150);
  setRootIsDecorated(true);
  setUniformRowHeights(true);
  setAlternatingRowColors(true);
  setSelectionMode(QAbstractItemView::NoSelection);
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { ShowContextMenu(pos); });
}

TObjectInspector::~TObjectInspector() {
  // Clearing can take the focus from a cell with typed text, whose editingFinished would otherwise
  // reach Apply during destruction.
  FRebuilding = true;
  clear();
}

// Neither pointer is owned. DefaultValue dereferences FComponent later, so the selection has to
// change before its component goes.
void TObjectInspector::SetSelection(TComponent* component, IDesigner* designer) {
  FComponent = component;
  FDesigner = designer;
  Rebuild();
}

void TObjectInspector::Rebuild() {
  // Text still being typed when the rows go is dropped: the handlers in ValueCell return while
  // this is set, so it cannot land in an editor about to be destroyed.
  FRebuilding = true;
  clear();
  // An editor whose Edit is running stays alive until that Edit returns; its row goes.
  for (auto& row : FRows)
    if (std::find(FRunningEdits.begin(), FRunningEdits.end(), row->Editor.get()) != FRunningEdits.end())
      FKeptEditors.push_back(std::move(row->Editor));
  // Running editors have been moved out by now, so this destroys just the idle ones.
  FRows.clear();
  FRebuilding = false;
  if (!FComponent) return;
  TControl::Guarded([&] {
    GetComponentProperties({FComponent}, FDesigner,
                           [&](std::unique_ptr<TPropertyEditor> editor) { AddRow(std::move(editor), nullptr, 0, {}); });
  });
}

void TObjectInspector::AddRow(std::unique_ptr<TPropertyEditor> editor, QTreeWidgetItem* parent, int depth,
                              const std::string& prefix) {
  auto row = std::make_unique<TRow>();
  TPropertyEditor* e = editor.get();
  row->Editor = std::move(editor);
  row->Path = prefix + e->GetName();
  row->Item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  row->Item->setText(0, ToQString(e->GetName()));
  row->Item->setData(0, kEditorRole, QVariant::fromValue(static_cast<void*>(e)));
  // The row lives on the heap, so r stays valid when the recursive calls below make FRows grow and
  // move its pointers.
  TRow& r = *row;
  FRows.push_back(std::move(row));
  setItemWidget(r.Item, 1, ValueCell(r, e));
  // Top-level rows have depth 0, so nesting ends at depth 3, even for objects that refer back to
  // each other. A sub-row's path grows from its parent's: "Font" passes on "Font.", and its child
  // becomes "Font.Color".
  if (depth < 3 && e->GetAttributes().Contains(paSubProperties)) {
    QTreeWidgetItem* item = r.Item;
    const std::string path = r.Path + ".";
    e->GetProperties([&](std::unique_ptr<TPropertyEditor> sub) { AddRow(std::move(sub), item, depth + 1, path); });
  }
}

QWidget* TObjectInspector::ValueCell(TRow& row, TPropertyEditor* editor) {
  const TPropertyAttributes attributes = editor->GetAttributes();
  auto* cell = new QWidget;
  auto* layout = new QHBoxLayout(cell);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (attributes.Contains(paValueList)) {
    auto* combo = new QComboBox(cell);
    editor->GetValues([combo](const std::string& value) { combo->addItem(ToQString(value)); });
    combo->setEditable(!attributes.Contains(paReadOnly));
    // Not focused by the wheel: a wheel passing over the list must not pick values.
    combo->setFocusPolicy(Qt::StrongFocus);
    combo->installEventFilter(this);
    layout->addWidget(combo, 1);
    // The closure holds raw pointers to the widget and the editor, so it may run only while the
    // row exists; it is stored in the row for that reason.
    row.Refresh = [combo, editor] {
      const QSignalBlocker block(combo);
      combo->setCurrentText(ToQString(editor->GetValue()));
    };
    connect(combo, &QComboBox::textActivated, this, [this, editor](const QString& text) {
      if (!FRebuilding) Apply(editor, FromQString(text));
    });
  } else {
    auto* line = new QLineEdit(cell);
    line->setFrame(false);
    line->setReadOnly(attributes.Contains(paReadOnly) || attributes.Contains(paSubProperties));
    line->installEventFilter(this);
    layout->addWidget(line, 1);
    row.Refresh = [line, editor] {
      const QSignalBlocker block(line);
      line->setText(ToQString(editor->GetValue()));
      // Long text shows its beginning rather than its end.
      line->setCursorPosition(0);
    };
    connect(line, &QLineEdit::editingFinished, this, [this, line, editor] {
      // editingFinished also comes when the focus merely leaves the cell. Without the isModified
      // test, tabbing through the rows would store every value again and report a change for each.
      if (FRebuilding || line->isReadOnly() || !line->isModified()) return;
      // Cleared before Apply, so that a second editingFinished while SetValue runs, as when a
      // message box takes the focus, does not apply the same text twice.
      line->setModified(false);
      Apply(editor, FromQString(line->text()));
    });
  }
  if (attributes.Contains(paDialog)) {
    auto* button = new QToolButton(cell);
    button->setText("...");
    button->setObjectName(ToQString(editor->GetName()) + "_Edit");
    layout->addWidget(button);
    connect(button, &QToolButton::clicked, this, [this, editor] { RunEdit(editor); });
  }
  TControl::Guarded([&] { row.Refresh(); });
  return cell;
}

void TObjectInspector::Apply(TPropertyEditor* editor, const std::string& text) {
  // The bare name serves when no row holds the editor; otherwise the path tells "Edit Font.Color"
  // from an edit of another Color.
  std::string name = editor->GetName();
  for (const auto& row : FRows)
    if (row->Editor.get() == editor) name = row->Path;
  if (OnChangeBegin) OnChangeBegin("Edit " + name);
  // Guarded keeps an exception from SetValue in here, so OnChangeEnd still closes the change. The
  // refresh afterwards replaces refused text with the value the editor really has.
  TControl::Guarded([&] { editor->SetValue(text); });
  if (OnChangeEnd) OnChangeEnd();
  RefreshValues();
}

bool TObjectInspector::eventFilter(QObject* watched, QEvent* e) {
  // Only the cells' editors: the view watches its own scroll bars as well.
  if (e->type() == QEvent::Wheel && (qobject_cast<QComboBox*>(watched) || qobject_cast<QLineEdit*>(watched))) {
    auto* w = static_cast<QWidget*>(watched);
    if (!w->hasFocus()) {
      // The list scrolls instead, as the wheel over any other part of it does. A copy of its own:
      // the window system's event would be offered to the widget under the mouse again.
      auto* we = static_cast<QWheelEvent*>(e);
      QWheelEvent copy(viewport()->mapFromGlobal(we->globalPosition()), we->globalPosition(), we->pixelDelta(),
                       we->angleDelta(), we->buttons(), we->modifiers(), we->phase(), we->inverted());
      QCoreApplication::sendEvent(viewport(), &copy);
      return true;
    }
  }
  return QTreeWidget::eventFilter(watched, e);
}

TObjectInspector::TRow* TObjectInspector::RowOf(const std::string& path) const {
  for (const auto& row : FRows)
    if (row->Path == path) return row.get();
  return nullptr;
}

QWidget* TObjectInspector::ValueEditor(const std::string& name) const {
  const TRow* row = RowOf(name);
  QWidget* cell = row ? itemWidget(row->Item, 1) : nullptr;
  if (!cell) return nullptr;
  // The combo box is looked for first: an editable one contains a QLineEdit of its own, which the
  // search below would find instead.
  if (auto* combo = cell->findChild<QComboBox*>()) return combo;
  return cell->findChild<QLineEdit*>();
}

QVariant TObjectInspector::DefaultValue(const std::string& path) const {
  if (!FComponent || !FComponent->AsObject()) return {};
  // A new instance of the nearest registered class, as the form writer compares with.
  TComponent* fresh = nullptr;
  // Walks up from the component's own class, so an unregistered descendant takes its defaults from
  // its closest registered ancestor.
  for (const QMetaObject* mo = FComponent->AsObject()->metaObject(); mo && !fresh; mo = mo->superClass())
    if (IsClassRegistered(mo->className())) fresh = CreateComponent(mo->className(), nullptr);
  if (!fresh) return {};
  const TScopeGuard release([fresh] { fresh->Free(); });
  QObject* object = fresh->AsObject();
  std::string rest = path;
  // Each round follows one object property. For "Font.Color" it reads Font from the new component
  // and leaves "Color" in rest, to be read below; an unknown name or a null object ends the walk
  // with an invalid result.
  for (std::size_t dot; object && (dot = rest.find('.')) != std::string::npos; rest = rest.substr(dot + 1)) {
    const int index = object->metaObject()->indexOfProperty(rest.substr(0, dot).c_str());
    object = index >= 0 ? object->metaObject()->property(index).read(object).value<QObject*>() : nullptr;
  }
  if (!object) return {};
  const int index = object->metaObject()->indexOfProperty(rest.c_str());
  return index >= 0 ? object->metaObject()->property(index).read(object) : QVariant();
}

// Both CanReset and ResetRow rely on this, so the menu enables exactly what a reset would carry
// out. While any Edit runs, no row can be reset.
std::optional<QVariant> TObjectInspector::ResetValue(const std::string& path) const {
  const TRow* row = RowOf(path);
  if (!row || path == "Name" || !FRunningEdits.empty()) return std::nullopt;
  const QMetaProperty& prop = row->Editor->GetProperty();
  // Object properties are refused because DefaultValue would return a pointer into the throwaway
  // component, which is freed before the value could be used.
  if (!prop.isWritable() || prop.metaType().flags().testFlag(QMetaType::PointerToQObject)) return std::nullopt;
  QVariant value = DefaultValue(path);
  if (!value.isValid() || value.metaType() != prop.metaType()) return std::nullopt;
  return value;
}

bool TObjectInspector::CanReset(const std::string& path) const { return ResetValue(path).has_value(); }

void TObjectInspector::ResetRow(const std::string& path) {
  const std::optional<QVariant> value = ResetValue(path);
  if (!value) return;
  // RowOf cannot return nullptr here, since ResetValue has just found the same path.
  TPropertyEditor* editor = RowOf(path)->Editor.get();
  if (OnChangeBegin) OnChangeBegin("Reset " + path);
  TControl::Guarded([&] { editor->SetVarValue(*value); });
  if (OnChangeEnd) OnChangeEnd();
  RefreshValues();
}

void TObjectInspector::ShowContextMenu(const QPoint& pos) {
  QTreeWidgetItem* item = itemAt(pos);
  const TRow* row = nullptr;
  for (const auto& r : FRows)
    if (r->Item == item) row = r.get();
  if (!row) return;
  // A copy, because menu.exec runs an event loop in which the rows may be rebuilt and row
  // destroyed. ResetRow looks the path up again and does nothing if it has gone.
  const std::string path = row->Path;
  QMenu menu(this);
  QAction* reset = menu.addAction("Reset to default");
  reset->setEnabled(CanReset(path));
  if (menu.exec(viewport()->mapToGlobal(pos)) == reset) ResetRow(path);
}

TPropertyEditor* TObjectInspector::RunningEditFor(TPropertyEditor* editor) const {
  for (TPropertyEditor* running : FRunningEdits)
    if (running == editor ||
        (running->PropCount() > 0 && editor->PropCount() > 0 && running->GetComponent(0) == editor->GetComponent(0) &&
         running->GetName() == editor->GetName()))
      return running;
  return nullptr;
}

void TObjectInspector::RunEdit(TPropertyEditor* editor) {
  // The same property of the same component under an Edit already (its row rebuilt since): that
  // editor is asked again, and brings its dialog to the front.
  if (TPropertyEditor* running = RunningEditFor(editor)) editor = running;
  // One editor may be listed twice. If its ellipsis is pressed again during Edit, the list holds
  // [e, e]; the inner return leaves [e], and the outer one empties it.
  FRunningEdits.push_back(editor);
  TControl::Guarded([&] { editor->Edit(); });
  FRunningEdits.erase(std::find(FRunningEdits.begin(), FRunningEdits.end(), editor));
  // A kept editor is freed only after its last running Edit, as an outer call may still be
  // executing inside it. An editor that still has its row is not in FKeptEditors and stays.
  if (std::find(FRunningEdits.begin(), FRunningEdits.end(), editor) == FRunningEdits.end())
    std::erase_if(FKeptEditors,
                  [editor](const std::unique_ptr<TPropertyEditor>& kept) { return kept.get() == editor; });
  RefreshValues();
  if (OnEditEnded) OnEditEnded();
}

void TObjectInspector::RefreshValues() {
  // Guarded row by row, so a getter that throws does not stop the rows after it from refreshing.
  for (const auto& row : FRows)
    if (row->Refresh) TControl::Guarded(row->Refresh);
}

TPropertyEditor* TObjectInspector::EditorOf(const std::string& name) const {
  const TRow* row = RowOf(name);
  return row ? row->Editor.get() : nullptr;
}

std::string TObjectInspector::ShownValue(const std::string& name) const {
  for (const auto& row : FRows) {
    // Sub-rows are skipped, so a nested property with the same name cannot be taken for the
    // top-level one.
    if (row->Item->parent() || FromQString(row->Item->text(0)) != name) continue;
    QWidget* cell = itemWidget(row->Item, 1);
    if (auto* line = cell ? cell->findChild<QLineEdit*>() : nullptr) return FromQString(line->text());
    if (auto* combo = cell ? cell->findChild<QComboBox*>() : nullptr) return FromQString(combo->currentText());
  }
  return {};
}

void TObjectInspector::EditRow(const std::string& name) {
  if (TPropertyEditor* editor = EditorOf(name)) RunEdit(editor);
}

void TObjectInspector::ShowRow(const std::string& name) {
  for (const auto& row : FRows)
    if (!row->Item->parent() && FromQString(row->Item->text(0)) == name) scrollToItem(row->Item, PositionAtCenter);
}
