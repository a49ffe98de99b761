// Components the design-time tests hand to the editor registry: each has one String property and
// belongs to no family the product registers an editor for.
#pragma once

#include <QObject>
#include <string>

#include "vcl40/Component.h"

// Ownerless, and its own QObject, as the registry reaches a control's properties.
class TTestComponent : public QObject, public TComponent {
 public:
  TTestComponent();
  QObject* AsObject() noexcept override { return this; }
};

// A String property named StringButtonRegion outside the button's family: the standard editor's.
class TUnrelated : public TTestComponent {
  Q_OBJECT
  Q_PROPERTY(std::string StringButtonRegion MEMBER FRegion)

 public:
  std::string FRegion;
};

// The component whose PackageProp the test packages (DesignTestA, DesignTestE) register an editor for.
class TPackageTarget : public TTestComponent {
  Q_OBJECT
  Q_PROPERTY(std::string PackageProp MEMBER FPackageProp)

 private:
  std::string FPackageProp;
};

// A class of a user's own whose name happens to start like Qt's (Q and a capital): its properties
// are published like any other class's.
class QRCodeView : public TTestComponent {
  Q_OBJECT
  Q_PROPERTY(int Modules MEMBER FModules)

 public:
  int FModules = 21;
};
