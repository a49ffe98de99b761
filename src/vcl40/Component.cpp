/*
 * Keeps the tree of owners: a component enters its owner's list on construction or through
 * ChangeOwner and leaves it when it is destroyed or moved. Freeing an owner marks it csDestroying,
 * then frees what its list holds. SetName checks a new name against the same list, and a lookup
 * covers one owner's direct components without descending further.
 */
#include "vcl40/Component.h"

#include <algorithm>
#include <cctype>

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->Insert(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (FOwner) FOwner->Remove(this);
}

void TComponent::DestroyComponents() noexcept {
  FState |= unsigned(TComponentStateFlag::csDestroying);
  // Reverse order: children are created after their parents, so they go first.
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    FComponents.pop_back();
    // The child is off the list already; with its owner cleared, its destructor skips Remove.
    last->FOwner = nullptr;
    last->Free();
  }
}

void TComponent::Free() noexcept {
  // A handler that throws here has nowhere to go: the object is on its way out regardless.
  try {
    BeforeDestruction();
  } catch (...) {
  }
  delete this;
}

void TComponent::SetName(const std::string& name) {
  if (name == FName) return;
  if (!name.empty()) {
    const bool valid = (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') &&
                       std::all_of(name.begin(), name.end(),
                                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
    if (!valid) throw EComponentError("\"" + name + "\" is not a valid component name");
    if (FOwner) {
      // The match can be this component itself, when SameText finds the new spelling equal to the
      // old one.
      if (TComponent* other = FOwner->FindComponent(name); other && other != this)
        throw EComponentError("A component named " + name + " already exists");
    }
  }
  FName = name;
}

TComponent* TComponent::FindComponent(std::string_view name) const noexcept {
  // Unnamed components hold an empty name, so an empty search must not match them.
  if (name.empty()) return nullptr;
  for (TComponent* c : FComponents) {
    if (SameText(c->FName, name)) return c;
  }
  return nullptr;
}

void TComponent::ChangeOwner(TComponent* newOwner) {
  if (newOwner == FOwner) return;
  if (FOwner) FOwner->Remove(this);
  if (newOwner) newOwner->Insert(this);
}

void TComponent::SetState(TComponentStateFlag flag, bool on) noexcept {
  if (on)
    FState |= unsigned(flag);
  else
    FState &= ~unsigned(flag);
}

void TComponent::Loaded() {}

void TComponent::Insert(TComponent* component) {
  FComponents.push_back(component);
  component->FOwner = this;
}

void TComponent::Remove(TComponent* component) noexcept {
  auto it = std::find(FComponents.begin(), FComponents.end(), component);
  // A component missing from the list still loses its owner link.
  if (it != FComponents.end()) FComponents.erase(it);
  component->FOwner = nullptr;
}
