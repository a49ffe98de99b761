// Shared by the GUI fault tests: the application for the program, and a fixture with a temporary
// folder, the file chooser scripted and the errors that reach the application's handler recorded.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rtl/Bitmap.h"

class TGuiFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes picture as a BMP file in the test's folder and returns its path.
  std::string Save(const TBitmap& picture, const std::string& name);

  std::filesystem::path Dir;
  // Answers of the file chooser, in order; each may change files before it answers.
  std::deque<std::function<std::optional<std::string>()>> Chooser;
  std::vector<std::string> Errors;  // messages that reached Application's handler
  std::function<void()> OnError;
};
