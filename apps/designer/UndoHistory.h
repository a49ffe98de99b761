// The design host's undo history: the form's description after each step, with the steps' names,
// the state on show and the state last saved or opened. Changes reported between BeginChange and
// EndChange are one step; the oldest steps go once the history holds more than its limits (a form
// with a large region holds megabytes of text).
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

class TUndoHistory {
 public:
  static constexpr std::size_t kDefaultMaxSteps = 200;
  static constexpr std::size_t kDefaultMaxBytes = std::size_t(256) << 20;

  explicit TUndoHistory(std::size_t maxSteps = kDefaultMaxSteps, std::size_t maxBytes = kDefaultMaxBytes) noexcept
      : FMaxSteps(maxSteps), FMaxBytes(maxBytes) {}

  // Starts over from state (the form as opened), which counts as saved; no change is open.
  void Start(std::string state);
  bool Started() const noexcept { return !FStates.empty(); }

  // Changes reported between Begin and End are one step, named name; they nest.
  void BeginChange(const std::string& name);
  // The outermost end runs record when a change was reported inside (DeferChange), with the
  // change's name still there for it to take.
  template <class F>
  void EndChange(F&& record) {
    if (FChangeDepth == 0 || --FChangeDepth > 0) return;
    if (std::exchange(FChangePending, false)) record();
    FChangeName.clear();
  }
  // Inside a change: notes that the form changed, for its end to record (true); outside one, false.
  bool DeferChange() noexcept;
  // Names the step the next Record takes (a move, an added component).
  void NameNextStep(std::string name) { FChangeName = std::move(name); }
  // The name given by BeginChange or NameNextStep, empty when none; outside a change it is taken.
  std::string TakeStepName();

  // state as the step after the one on show, dropping the steps that could be redone; false (and
  // nothing kept) when it equals the state on show.
  bool Record(std::string state, const std::string& name);

  bool CanUndo() const noexcept { return FCurrent > 0; }
  bool CanRedo() const noexcept { return FCurrent + 1 < FStates.size(); }
  // What the next Undo and Redo would revert or repeat; empty when there is none.
  std::string UndoName() const { return CanUndo() ? FStepNames[FCurrent - 1] : std::string(); }
  std::string RedoName() const { return CanRedo() ? FStepNames[FCurrent] : std::string(); }
  std::size_t Current() const noexcept { return FCurrent; }
  const std::string& State(std::size_t index) const { return FStates.at(index); }
  // The state at index is on show now (after an undo or redo read it back).
  void MoveTo(std::size_t index) noexcept { FCurrent = index; }

  void MarkSaved() noexcept { FSaved = FCurrent; }
  bool IsModified() const noexcept { return FSaved != FCurrent; }

 private:
  static constexpr std::size_t kNoState = std::numeric_limits<std::size_t>::max();

  std::size_t FMaxSteps, FMaxBytes;
  std::vector<std::string> FStates;  // FStates[0] as opened, then one per step
  std::vector<std::string> FStepNames;
  std::size_t FCurrent = 0;
  std::size_t FSaved = 0;  // kNoState once it cannot be reached again
  int FChangeDepth = 0;
  bool FChangePending = false;
  std::string FChangeName;
};
