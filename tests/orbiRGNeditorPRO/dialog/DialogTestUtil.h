// Shared pieces of the dialog tests: one application for the program, and a fixture that opens the
// dialog offscreen with logging callbacks, a scripted file chooser and a message box that records.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "orbiRGNeditorPRO/RgnEdWindowPRO.h"

// A white picture with a black square (10, 10)-(30, 25) and a grey (100, 100, 100) one
// (35, 15)-(50, 40): against a white back colour, accuracy decides whether the grey one counts.
TBitmap Squares(int width = 60, int height = 50);

// The region a calculation gives for picture with these settings, as the dialog receives it.
TRegion ExpectedRegion(const TBitmap& picture, const TScanSettings& settings, int viewWidth, int viewHeight);

class TDialogTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new dialog owned by Application, callbacks set, shown.
  void Open();
  // Writes picture as a BMP file in the test's folder and returns its path.
  std::string Save(const TBitmap& picture, const std::string& name);
  // Presses LoadBitmap with the chooser answering path (nothing: the developer cancels).
  void Load(std::optional<std::string> path);
  // Clicks a button with the mouse, so a failing handler ends in Application's handler.
  void Click(TQZorbiButtonPRO* button);
  // Runs the message loop until the dialog has no calculation left.
  void WaitForCalcs();
  // The dialog's own settings for its next calculation.
  TScanSettings Settings() const;

  TOwned<TRgnEditorForm> Form;
  std::vector<std::string> Calls;  // "result" and "noresult", in order
  std::vector<HRGN> Results;
  std::vector<std::string> Messages;  // texts the message box showed
  std::deque<std::optional<std::string>> Chooser;
  std::string Dir;
};
