#include "OrbiButtonDesigner.h"

#include <QIcon>
#include <QPixmap>
#include <QPointer>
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

// Each form editor has extension managers and form windows of its own (a process may make several,
// as the tests do), so every one is initialised once: Designer asks isInitialized() before it calls
// initialize(), and initialize() keeps the editors it has seen.
bool TOrbiButtonWidget::isInitialized() const { return false; }

void TOrbiButtonWidget::initialize(QDesignerFormEditorInterface* core) {
  FCores.removeAll(nullptr);
  if (!core || FCores.contains(core)) return;
  FCores.append(core);
  QExtensionManager* manager = core->extensionManager();
  manager->registerExtensions(new TRegionTaskMenuFactory(manager), Q_TYPEID(QDesignerTaskMenuExtension));
  WatchRefusedValues();
  WatchFormWindows(core);
}

// The region string is data, not text for translators: Designer saves it with notr="true", so uic
// gives it no translate call and lupdate leaves it out; the caption stays translatable.
QString TOrbiButtonWidget::domXml() const {
  return QStringLiteral(R"(<ui language="c++">
 <widget class="TQZorbiButtonPRO" name="QZorbiButtonPRO1">
  <property name="geometry"><rect><x>0</x><y>0</y><width>100</width><height>40</height></rect></property>
  <property name="caption"><string>Button</string></property>
 </widget>
 <customwidgets>
  <customwidget>
   <class>TQZorbiButtonPRO</class>
   <propertyspecifications>
    <stringpropertyspecification name="stringButtonRegion" notr="true" type="singleline"/>
   </propertyspecifications>
  </customwidget>
 </customwidgets>
</ui>
)");
}

TOrbiButtonDesignerCollection::TOrbiButtonDesignerCollection(QObject* parent) : QObject(parent) {
  FWidgets.append(new TOrbiButtonWidget(this));
}

QList<QDesignerCustomWidgetInterface*> TOrbiButtonDesignerCollection::customWidgets() const { return FWidgets; }
