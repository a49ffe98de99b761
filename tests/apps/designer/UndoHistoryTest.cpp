// The history's limits: the oldest steps go once it holds too many steps or too many bytes, never
// the step on show and the one before it, and the saved mark goes with its step.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "UndoHistory.h"

TEST(UndoHistory, TheOldestStepsGoPastTheLimits) {
  const struct {
    const char* What;
    std::size_t MaxSteps, MaxBytes;
    std::vector<std::string> Steps;
    std::string Oldest;
    std::size_t Undos;
    bool ModifiedAtOldest;
  } cases[] = {
      {"within both", 3, 100, {"bbbb", "cccc"}, "aaaa", 2, false},
      {"past the steps", 2, 100, {"bbbb", "cccc", "dddd"}, "bbbb", 2, true},
      {"past the bytes", 200, 10, {"bbbb", "cccc"}, "bbbb", 1, true},
      {"past the bytes by many", 200, 10, {"bbbb", "cccc", "dddd", "eeee"}, "dddd", 1, true},
      {"one step larger than the bytes", 200, 10, {"a state of more than ten bytes"}, "aaaa", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TUndoHistory history(c.MaxSteps, c.MaxBytes);
    history.Start("aaaa");
    for (const std::string& step : c.Steps) ASSERT_TRUE(history.Record(step, "Set " + step));
    EXPECT_EQ(history.State(history.Current()), c.Steps.back());
    EXPECT_EQ(history.UndoName(), "Set " + c.Steps.back());
    std::size_t undos = 0;
    while (history.CanUndo()) {
      history.MoveTo(history.Current() - 1);
      ++undos;
    }
    EXPECT_EQ(undos, c.Undos);
    EXPECT_EQ(history.State(history.Current()), c.Oldest);
    EXPECT_EQ(history.IsModified(), c.ModifiedAtOldest);
  }
}
