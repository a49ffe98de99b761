/*
 * Runs all tests inside one application object, first calling the set-up functions that were
 * registered during static initialisation.
 */
#include "QtTestMain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "vcl40/Application.h"

namespace {

// A local static is built on first use, so registrations from other source files work whatever
// order their statics initialise in.
std::vector<void (*)()>& SetUps() {
  static std::vector<void (*)()> setUps;
  return setUps;
}

class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    FStartup = std::make_unique<TApplicationStartup>();
    // The set-ups run in registration order.
    for (void (*setUp)() : SetUps()) setUp();
  }
  void TearDown() override { FStartup.reset(); }

 private:
  std::unique_ptr<TApplicationStartup> FStartup;
};

}  // namespace

bool AddQtTestSetUp(void (*setUp)()) {
  SetUps().push_back(setUp);
  return true;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new TQtEnvironment);
  return RUN_ALL_TESTS();
}
