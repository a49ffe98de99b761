#include "OrbiButtonDesigner.h"

#include <QIcon>
#include <QPixmap>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QExtensionManager>

#include "RegionTaskMenu.h"
#include "orbibuttonPRO/QZorbiButtonPRO.h"

TOrbiButtonWidget::TOrbiButtonWidget(QObject* parent) : QObject(parent) {}

QString TOrbiButtonWidget::name() const { return QStringLiteral("TQZorbiButtonPRO"); }
QString TOrbiButtonWidget::group() const { return QStringLiteral("Shaped buttons PRO"); }
QString TOrbiButtonWidget::toolTip() const { return QStringLiteral("Shaped push button"); }
QString TOrbiButtonWidget::whatsThis() const {
  return QStringLiteral(
      "A push button that takes the shape of its ButtonKind or of the region in StringButtonRegion "
      "(\"Edit StringButtonRegion…\" in its context menu).");
}
QString TOrbiButtonWidget::includeFile() const { return QStringLiteral("orbibuttonPRO/QZorbiButtonPRO.h"); }
bool TOrbiButtonWidget::isContainer() const { return false; }

// The button drawn by itself: corners cut by arcs, with its border, at the widget box's icon size.
QIcon TOrbiButtonWidget::icon() const {
  TQZorbiButtonPRO button(static_cast<TComponent*>(nullptr));
  button.SetButtonKind(bkCutCircleRect);
  button.SetRadiusRatio(0.7);
  button.SetButtonColor(RGB(0xFF, 0xBF, 0x48));
  button.SetBounds(0, 0, 32, 32);
  return QIcon(QPixmap::fromImage(button.Render()));
}

QWidget* TOrbiButtonWidget::createWidget(QWidget* parent) { return new TQZorbiButtonPRO(parent); }

bool TOrbiButtonWidget::isInitialized() const { return FInitialized; }

void TOrbiButtonWidget::initialize(QDesignerFormEditorInterface* core) {
  if (FInitialized) return;
  FInitialized = true;
  QExtensionManager* manager = core->extensionManager();
  manager->registerExtensions(new TRegionTaskMenuFactory(manager), Q_TYPEID(QDesignerTaskMenuExtension));
}

QString TOrbiButtonWidget::domXml() const {
  return QStringLiteral(R"(<ui language="c++">
 <widget class="TQZorbiButtonPRO" name="QZorbiButtonPRO1">
  <property name="geometry"><rect><x>0</x><y>0</y><width>100</width><height>40</height></rect></property>
  <property name="caption"><string>Button</string></property>
 </widget>
</ui>
)");
}

TOrbiButtonDesignerCollection::TOrbiButtonDesignerCollection(QObject* parent) : QObject(parent) {
  FWidgets.append(new TOrbiButtonWidget(this));
}

QList<QDesignerCustomWidgetInterface*> TOrbiButtonDesignerCollection::customWidgets() const { return FWidgets; }
