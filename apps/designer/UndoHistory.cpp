/*
 * Keeps a snapshot of the whole state per step, with FCurrent marking the one on show.
 * FStepNames[i] names the step from state i to i + 1, so after Start there is one name fewer than
 * states. Record refuses until Start has run.
 */
#include "UndoHistory.h"

#include <utility>

void TUndoHistory::Start(std::string state) {
  FStates.clear();
  FStates.push_back(std::move(state));
  FStepNames.clear();
  FCurrent = FSaved = 0;
  FChangeDepth = 0;
  FChangePending = false;
  FChangeName.clear();
}

void TUndoHistory::BeginChange(const std::string& name) {
  if (FChangeDepth++ == 0) {
    FChangeName = name;
    FChangePending = false;
  }
}

bool TUndoHistory::DeferChange() noexcept {
  if (FChangeDepth == 0) return false;
  FChangePending = true;
  return true;
}

std::string TUndoHistory::TakeStepName() {
  std::string name = FChangeName;
  if (FChangeDepth == 0) FChangeName.clear();
  return name;
}

bool TUndoHistory::Record(std::string state, const std::string& name) {
  if (FStates.empty() || state == FStates[FCurrent]) return false;
  FStates.resize(FCurrent + 1);
  FStepNames.resize(FCurrent);
  if (FSaved != kNoState && FSaved > FCurrent) FSaved = kNoState;
  FStates.push_back(std::move(state));
  FStepNames.push_back(name);
  ++FCurrent;
  std::size_t bytes = 0;
  for (const std::string& s : FStates) bytes += s.size();
  // At least two states stay, so the newest step can be undone even if it alone exceeds FMaxBytes.
  // Indices shift with each removal: FSaved 3 becomes 2, while 0 becomes kNoState.
  while (FStates.size() > 2 && (FStates.size() > FMaxSteps + 1 || bytes > FMaxBytes)) {
    bytes -= FStates.front().size();
    FStates.erase(FStates.begin());
    FStepNames.erase(FStepNames.begin());
    --FCurrent;
    FSaved = FSaved == 0 || FSaved == kNoState ? kNoState : FSaved - 1;
  }
  return true;
}
