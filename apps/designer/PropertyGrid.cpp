#include "PropertyGrid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <algorithm>
#include <exception>

#include "design/DesignEditors.h"
#include "vcl40/Application.h"

namespace {

// Handlers run inside Qt's event delivery, which must not see an exception.
template <class F>
void Guard(F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    if (Application) Application->HandleException(e);
  } catch (...) {
  }
}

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
}

TObjectInspector::~TObjectInspector() {
  FRebuilding = true;
  clear();
}

void TObjectInspector::SetSelection(TComponent* component, IDesigner* designer) {
  FComponent = component;
  FDesigner = designer;
  if (!FRunningEdits.empty()) {
    FRebuildPending = true;
    return;
  }
  Rebuild();
}

void TObjectInspector::Rebuild() {
  FRebuildPending = false;
  FRebuilding = true;
  clear();
  FRows.clear();
  FRebuilding = false;
  if (!FComponent) return;
  Guard([&] {
    GetComponentProperties({FComponent}, FDesigner,
                           [&](std::unique_ptr<TPropertyEditor> editor) { AddRow(std::move(editor), nullptr, 0); });
  });
}

void TObjectInspector::AddRow(std::unique_ptr<TPropertyEditor> editor, QTreeWidgetItem* parent, int depth) {
  auto row = std::make_unique<TRow>();
  TPropertyEditor* e = editor.get();
  row->Editor = std::move(editor);
  row->Item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  row->Item->setText(0, QString::fromStdString(e->GetName()));
  row->Item->setData(0, kEditorRole, QVariant::fromValue(static_cast<void*>(e)));
  TRow& r = *row;
  FRows.push_back(std::move(row));
  setItemWidget(r.Item, 1, ValueCell(r, e));
  if (depth < 3 && e->GetAttributes().Contains(paSubProperties)) {
    QTreeWidgetItem* item = r.Item;
    e->GetProperties([&](std::unique_ptr<TPropertyEditor> sub) { AddRow(std::move(sub), item, depth + 1); });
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
    editor->GetValues([combo](const std::string& value) { combo->addItem(QString::fromStdString(value)); });
    combo->setEditable(!attributes.Contains(paReadOnly));
    layout->addWidget(combo, 1);
    row.Refresh = [combo, editor] {
      const QSignalBlocker block(combo);
      combo->setCurrentText(QString::fromStdString(editor->GetValue()));
    };
    connect(combo, &QComboBox::textActivated, this, [this, editor](const QString& text) {
      if (!FRebuilding) Apply(editor, text.toStdString());
    });
  } else {
    auto* line = new QLineEdit(cell);
    line->setFrame(false);
    line->setReadOnly(attributes.Contains(paReadOnly) || attributes.Contains(paSubProperties));
    layout->addWidget(line, 1);
    row.Refresh = [line, editor] {
      const QSignalBlocker block(line);
      line->setText(QString::fromStdString(editor->GetValue()));
      line->setCursorPosition(0);
    };
    connect(line, &QLineEdit::editingFinished, this, [this, line, editor] {
      if (FRebuilding || line->isReadOnly() || !line->isModified()) return;
      line->setModified(false);
      Apply(editor, line->text().toStdString());
    });
  }
  if (attributes.Contains(paDialog)) {
    auto* button = new QToolButton(cell);
    button->setText("...");
    button->setObjectName(QString::fromStdString(editor->GetName()) + "_Edit");
    layout->addWidget(button);
    connect(button, &QToolButton::clicked, this, [this, editor] { RunEdit(editor); });
  }
  Guard([&] { row.Refresh(); });
  return cell;
}

void TObjectInspector::Apply(TPropertyEditor* editor, const std::string& text) {
  Guard([&] { editor->SetValue(text); });
  RefreshValues();
}

void TObjectInspector::RunEdit(TPropertyEditor* editor) {
  FRunningEdits.push_back(editor);
  Guard([&] { editor->Edit(); });
  FRunningEdits.erase(std::find(FRunningEdits.begin(), FRunningEdits.end(), editor));
  if (FRunningEdits.empty() && FRebuildPending) {
    Rebuild();
  } else {
    RefreshValues();
  }
  if (OnEditEnded) OnEditEnded();
}

void TObjectInspector::RefreshValues() {
  for (const auto& row : FRows)
    if (row->Refresh) Guard(row->Refresh);
}

TPropertyEditor* TObjectInspector::EditorOf(const std::string& name) const {
  for (const auto& row : FRows)
    if (!row->Item->parent() && row->Item->text(0).toStdString() == name) return row->Editor.get();
  return nullptr;
}

std::string TObjectInspector::ShownValue(const std::string& name) const {
  for (const auto& row : FRows) {
    if (row->Item->parent() || row->Item->text(0).toStdString() != name) continue;
    QWidget* cell = itemWidget(row->Item, 1);
    if (auto* line = cell ? cell->findChild<QLineEdit*>() : nullptr) return line->text().toStdString();
    if (auto* combo = cell ? cell->findChild<QComboBox*>() : nullptr) return combo->currentText().toStdString();
  }
  return {};
}

void TObjectInspector::EditRow(const std::string& name) {
  if (TPropertyEditor* editor = EditorOf(name)) RunEdit(editor);
}

void TObjectInspector::ShowRow(const std::string& name) {
  for (const auto& row : FRows)
    if (!row->Item->parent() && row->Item->text(0).toStdString() == name) scrollToItem(row->Item, PositionAtCenter);
}
