#include "DesignerWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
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

#include "ButtonEx.h"
#include "DesignHost.h"
#include "PropertyGrid.h"
#include "design/Packages.h"
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "vcl40/Application.h"
#include "vcl40/FormReader.h"

namespace {

template <class F>
void Guard(F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    if (Application) Application->HandleException(e);
  } catch (...) {
  }
}

constexpr int kMargin = 16;
constexpr int kHandle = 6;

// The control a widget of the surface belongs to (a control's inner native widgets included).
TControl* ControlOf(QObject* object) {
  for (auto* w = qobject_cast<QWidget*>(object); w; w = w->parentWidget())
    if (auto* control = dynamic_cast<TControl*>(w)) return control;
  return nullptr;
}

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

  void Fit() {
    if (TForm* form = FWindow.DesignForm())
      setMinimumSize(form->Left() + form->Width() + 2 * kMargin, form->Top() + form->Height() + 2 * kMargin);
    update();
  }

 protected:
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
    p.drawText(caption.adjusted(4, 0, -60, 0), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromStdString(form->Caption()));
    for (int i = 0; i < 3; ++i) {
      const QRect box(caption.right() - 18 * (i + 1), caption.top() + 2, 16, caption.height() - 4);
      p.fillRect(box, QColor(192, 192, 192));
      p.setPen(Qt::black);
      p.drawText(box, Qt::AlignCenter, i == 0 ? "x" : i == 1 ? "\u25a1" : "_");
    }
    if (FWindow.Selected() == form) DrawHandles(p, frame.adjusted(-3, -3, 3, 3));
  }

 private:
  TDesignerWindow& FWindow;
};

// Marks the selected control above everything on the form; mouse input passes through.
class TSelectionFrame : public QWidget {
 public:
  explicit TSelectionFrame(QWidget* form) : QWidget(form) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }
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
    const QPoint origin = FTarget->mapTo(parentWidget(), QPoint(0, 0));
    const QRect r(origin, FTarget->size());
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(-1, -1, 0, 0));
    DrawHandles(p, r.adjusted(-2, -2, 1, 1));
  }

 private:
  QPointer<TControl> FTarget;
};

TDesignerWindow::TDesignerWindow() {
  setWindowTitle("Designer");
  FInspector = new TObjectInspector;
  FInspector->OnEditEnded = [this] { EditEnded(); };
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

  connect(FComponents, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!FForm || row < 0) return;
    Select(row == 0 ? static_cast<TComponent*>(FForm.get()) : FForm->Components(row - 1));
  });
  BuildMenus();
  RefreshPackages();
}

TDesignerWindow::~TDesignerWindow() {
  FInspector->SetSelection(nullptr, nullptr);
  FRunForm.reset();
  FForm.reset();
}

void TDesignerWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  file->addAction("&Open...", QKeySequence::Open, this, [this] {
    const QString name = QFileDialog::getOpenFileName(this, "Open form", {}, "Form descriptions (*.dfm)");
    if (!name.isEmpty()) Guard([&] { OpenForm(name.toStdString()); });
  });
  file->addAction("&Save", QKeySequence::Save, this, [this] {
    if (FFileName.empty()) return;
    Guard([&] { SaveForm(FFileName); });
  });
  file->addAction("Save &As...", QKeySequence::SaveAs, this, [this] {
    const QString name = QFileDialog::getSaveFileName(this, "Save form", QString::fromStdString(FFileName.string()),
                                                      "Form descriptions (*.dfm)");
    if (!name.isEmpty()) Guard([&] { SaveForm(name.toStdString()); });
  });
  file->addSeparator();
  file->addAction("&Quit", QKeySequence::Quit, this, [this] { close(); });

  QMenu* component = menuBar()->addMenu("&Component");
  component->addAction("Add TQZorbiButtonPRO", this, [this] { Guard([&] { AddButton("TQZorbiButtonPRO"); }); });
  component->addAction("Add TQZorbiButtonPROEx", this, [this] { Guard([&] { AddButton("TQZorbiButtonPROEx"); }); });
  component->addAction("&Delete", QKeySequence::Delete, this, [this] {
    if (!FForm || !FSelected || FSelected == FForm.get() || RefuseWhileEditing("deleting a component")) return;
    TComponent* gone = FSelected;
    Select(FForm.get());
    gone->Free();
    Modified();
  });

  QMenu* run = menuBar()->addMenu("&Run");
  run->addAction("&Run", QKeySequence(Qt::Key_F9), this, [this] { Guard([&] { RunForm(); }); });
}

void TDesignerWindow::Note(const std::string& text) { FNote->setText(QString::fromStdString(text)); }

bool TDesignerWindow::RefuseWhileEditing(const std::string& what) {
  if (FInspector->RunningEdits().empty()) return false;
  Note("Close the property editor's dialog before " + what + ".");
  return true;
}

void TDesignerWindow::OpenForm(const std::filesystem::path& file) {
  if (RefuseWhileEditing("opening another form")) return;
  SetForm(LoadDesignForm(file), file);
}

void TDesignerWindow::SetForm(TOwned<TForm> form, const std::filesystem::path& file) {
  if (RefuseWhileEditing("opening another form")) return;
  FInspector->SetSelection(nullptr, nullptr);
  FSelected = nullptr;
  FRunForm.reset();
  FForm = std::move(form);
  FFileName = file;
  FModified = false;
  Embed();
  RefreshComponents();
  Select(FForm.get());
  UpdateTitle();
  Note("Opened " + file.string());
}

void TDesignerWindow::SaveForm(const std::filesystem::path& file) {
  if (!FForm) return;
  SaveDesignForm(*FForm, file);
  FFileName = file;
  FModified = false;
  UpdateTitle();
  Note("Saved " + file.string());
}

void TDesignerWindow::UpdateTitle() {
  const std::string name = FFileName.empty() ? "(untitled)" : FFileName.filename().string();
  setWindowTitle(QString::fromStdString("Designer - " + name + (FModified ? " *" : "")));
}

void TDesignerWindow::Embed() {
  if (!FForm) return;
  if (FForm->parentWidget() != FSurface || FForm->isWindow()) FForm->setParent(FSurface, Qt::Widget);
  // Placed as TForm places its client area inside its frame; Visible, a stored property, stays as
  // designed.
  FForm->QWidget::setGeometry(FForm->Left() + TForm::FrameWidth / 2,
                              FForm->Top() + TForm::FrameHeight - TForm::FrameWidth / 2,
                              std::max(0, FForm->ClientWidth()), std::max(0, FForm->ClientHeight()));
  FForm->QWidget::show();
  WatchControls(*FForm);
  if (!FFrame) FFrame = new TSelectionFrame(FForm.get());
  FFrame->Track(FForm.get(), dynamic_cast<TControl*>(FSelected));
  FSurface->Fit();
}

void TDesignerWindow::WatchControls(TWinControl& container) {
  container.installEventFilter(this);
  for (QWidget* w : container.findChildren<QWidget*>()) {
    if (w == FFrame) continue;
    w->removeEventFilter(this);
    w->installEventFilter(this);
    w->setFocusPolicy(Qt::NoFocus);
  }
}

void TDesignerWindow::RefreshComponents() {
  const QSignalBlocker block(FComponents);
  FComponents->clear();
  if (!FForm) return;
  auto label = [](TComponent* c) {
    QObject* o = c->AsObject();
    return QString::fromStdString(c->Name() + ": " + (o ? o->metaObject()->className() : "TComponent"));
  };
  FComponents->addItem(label(FForm.get()));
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
        new QTreeWidgetItem(FPackages, {QString::fromStdString(entry.Name), QString::fromStdString(entry.Description),
                                        QString::fromStdString(required)});
    item->setToolTip(0, QString::fromStdString(entry.FileName.string()));
  }
}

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
  if (!FInspector->RunningEdits().empty())
    Note("The inspector shows the new selection once the open dialog is closed.");
  if (FFrame && FForm) FFrame->Track(FForm.get(), dynamic_cast<TControl*>(component));
  FSurface->update();
}

void TDesignerWindow::AddButton(const std::string& className) {
  if (!FForm) return;
  TComponent* component = CreateComponent(className, FForm.get());
  if (!component) throw EComponentError("The class " + className + " is not registered");
  auto* button = dynamic_cast<TQZorbiButtonPRO*>(component);
  if (!button) {
    component->Free();
    throw EComponentError(className + " is not a shaped button");
  }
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
  Embed();
  RefreshComponents();
  Select(button);
  Modified();
}

void TDesignerWindow::RunForm() {
  if (!FForm) return;
  TOwned<TForm> view = ReadDesignForm(WriteComponent(*FForm));
  for (int i = 0; i < view->ComponentCount(); ++i) {
    if (auto* button = dynamic_cast<TQZorbiButtonPRO*>(view->Components(i))) {
      const std::string name = button->Name();
      button->OnClick = [this, name](TObject*) { Note(name + " clicked"); };
    }
  }
  FRunForm = std::move(view);
  FRunForm->setWindowTitle(QString::fromStdString("Running: " + FRunForm->Caption()));
  FRunForm->Show();
  Note("Running the form: its buttons answer clicks inside their shapes only.");
}

void TDesignerWindow::Modified() {
  FModified = true;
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

void TDesignerWindow::EditEnded() {
  if (FCloseAfterEdit && FInspector->RunningEdits().empty()) QTimer::singleShot(0, this, [this] { close(); });
}

void TDesignerWindow::closeEvent(QCloseEvent* e) {
  if (!FInspector->RunningEdits().empty()) {
    e->ignore();
    FCloseAfterEdit = true;
    Note("Closing once the property editor's dialog has ended...");
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w == this || !w->isVisible()) continue;
      if (auto* dialog = qobject_cast<QDialog*>(w)) {
        dialog->reject();
      } else if (auto* form = dynamic_cast<TForm*>(w); form && form != FRunForm.get() && form != FForm.get()) {
        Guard([&] { form->Close(); });
      }
    }
    return;
  }
  FRunForm.reset();
  e->accept();
  if (Application) Application->Terminate();
}

bool TDesignerWindow::eventFilter(QObject* watched, QEvent* e) {
  if (!FForm) return false;
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* me = static_cast<QMouseEvent*>(e);
      TControl* control = ControlOf(watched);
      if (!control) return false;
      Select(control);
      FDragControl = control != FForm.get() && me->button() == Qt::LeftButton ? control : nullptr;
      FDragStart = me->globalPosition().toPoint();
      FDragLeft = control->Left();
      FDragTop = control->Top();
      FDragMoved = false;
      return true;
    }
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(e);
      if (FDragControl && (me->buttons() & Qt::LeftButton)) {
        const QPoint delta = me->globalPosition().toPoint() - FDragStart;
        if (FDragMoved || delta.manhattanLength() > 2) {
          FDragMoved = true;
          Guard([&] {
            FDragControl->SetBounds(FDragLeft + delta.x(), FDragTop + delta.y(), FDragControl->Width(),
                                    FDragControl->Height());
          });
          if (FFrame) FFrame->update();
        }
      }
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (FDragMoved) Modified();
      FDragControl = nullptr;
      FDragMoved = false;
      return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel: return ControlOf(watched) != nullptr;
    default: return false;
  }
}
