// Which properties the class library publishes, and that the form reader and writer go by it.
#include <gtest/gtest.h>

#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>
#include <string>

#include "TestComponents.h"
#include "TestForms.h"
#include "vcl40/FormReader.h"
#include "vcl40/Published.h"

namespace {

// Looks the name up among inherited properties too. An unknown name gives index -1 and so false,
// the same answer as for a property that is there but not published; a misspelt name in a false
// case would pass unnoticed.
bool Published(const QMetaObject& meta, const char* name) {
  const int index = meta.indexOfProperty(name);
  return index >= 0 && IsPublished(meta.property(index));
}

// A class with a property for Qt's tools alone, named in its class info.
class TWithQtOnly : public TTestComponent {
  Q_OBJECT
  Q_CLASSINFO("QtOnlyProperties", "modules")
  Q_PROPERTY(int Modules MEMBER FModules)
  Q_PROPERTY(int modules MEMBER FModules)

 public:
  // Both properties share this field, so either one would show a value set here.
  int FModules = 0;
};

// objectName comes from QObject and geometry from QWidget, so neither counts. QRCodeView starts
// with Q like Qt's own classes, yet its Modules does.
TEST(Published, DeclaredBelowQtsOwnClassesWhateverTheClassIsCalled) {
  struct TCase {
    const QMetaObject* Meta;
    const char* Property;
    bool Published;
  };
  const TCase cases[] = {
      {&QRCodeView::staticMetaObject, "Modules", true},  {&QRCodeView::staticMetaObject, "objectName", false},
      {&TPanel::staticMetaObject, "Caption", true},      {&TPanel::staticMetaObject, "geometry", false},
      {&TPanel::staticMetaObject, "objectName", false},  {&TFont::staticMetaObject, "Name", true},
      {&TWithQtOnly::staticMetaObject, "Modules", true}, {&TWithQtOnly::staticMetaObject, "modules", false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Published(*c.Meta, c.Property), c.Published) << c.Meta->className() << "." << c.Property;
  // A default-made QMetaProperty belongs to no class and must give false.
  EXPECT_FALSE(IsPublished(QMetaProperty()));
}

// Registered for the reader and the writer's defaults while a test runs.
class TRegisteredCodeView : public ::testing::Test {
 protected:
  // The factories ignore the owner they are given, so the new object belongs to the caller.
  void SetUp() override {
    RegisterClass("QRCodeView", [](TComponent*) -> TComponent* { return new QRCodeView; });
    RegisterClass("TWithQtOnly", [](TComponent*) -> TComponent* { return new TWithQtOnly; });
  }
  // Registration is global to the program, so it is undone for the tests that follow.
  void TearDown() override {
    UnRegisterClass("QRCodeView");
    UnRegisterClass("TWithQtOnly");
  }
};

TEST_F(TRegisteredCodeView, FormsReadAndWriteTheUsersPublishedProperty) {
  QRCodeView view;
  ReadComponentRes("object Code: QRCodeView\n  Modules = 33\nend\n", view);
  EXPECT_EQ(view.FModules, 33);
  const std::string text = WriteComponent(view);
  EXPECT_NE(text.find("Modules = 33"), std::string::npos) << text;
}

// The two names differ only in case, so this also shows that the reader does not fall back from
// modules to Modules.
TEST_F(TRegisteredCodeView, FormsNeitherReadNorWriteAPropertyForQtsToolsAlone) {
  TWithQtOnly object;
  try {
    ReadComponentRes("object W: TWithQtOnly\n  modules = 5\nend\n", object);
    ADD_FAILURE() << "a property for Qt's tools alone was read";
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find("line 2: TWithQtOnly has no property modules"), std::string::npos) << e.what();
  }
  // Differs from the initial 0, as values equal to the default are left out of the text.
  object.FModules = 7;
  const std::string text = WriteComponent(object);
  EXPECT_NE(text.find("Modules = 7"), std::string::npos) << text;
  // The search is case-sensitive, so the line Modules = 7 does not match.
  EXPECT_EQ(text.find("modules"), std::string::npos) << text;
}

}  // namespace

#include "PublishedTest.moc"
