// Scope-bound clean-up: TScopeGuard runs an action when the scope ends, on every path (exceptions
// included) unless dismissed; TValueRollback sets a variable for the length of a scope and gives it
// back its previous value at the end (a re-entrancy flag, a nesting depth, a current owner).
#pragma once

#include <utility>

template <typename F>
class [[nodiscard]] TScopeGuard {
 public:
  explicit TScopeGuard(F action) noexcept(noexcept(F(std::move(action)))) : FAction(std::move(action)) {}
  TScopeGuard(const TScopeGuard&) = delete;
  TScopeGuard& operator=(const TScopeGuard&) = delete;
  ~TScopeGuard() {
    if (FActive) FAction();
  }
  void Dismiss() noexcept { FActive = false; }

 private:
  F FAction;
  bool FActive = true;
};

template <typename T>
class [[nodiscard]] TValueRollback {
 public:
  TValueRollback(T& variable, T value) : FVariable(variable), FPrevious(std::exchange(variable, std::move(value))) {}
  TValueRollback(const TValueRollback&) = delete;
  TValueRollback& operator=(const TValueRollback&) = delete;
  ~TValueRollback() { FVariable = std::move(FPrevious); }

 private:
  T& FVariable;
  T FPrevious;
};
