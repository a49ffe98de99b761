// One application object for the whole test program: controls need a QApplication.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "vcl40/Application.h"

namespace {

class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Without a display a window test falls back to the headless platform and skips itself.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    FStartup = std::make_unique<TApplicationStartup>();
  }
  void TearDown() override { FStartup.reset(); }

 private:
  std::unique_ptr<TApplicationStartup> FStartup;
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

}  // namespace
