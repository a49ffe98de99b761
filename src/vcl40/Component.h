// TComponent: ownership by owner, as the class library has it. An owner frees what it owns, in
// reverse order of insertion, when it is freed; a component freed earlier leaves its owner's list.
// Ownership is independent of Qt's parent/child tree: a control's Qt parent is its visual parent,
// its owner is whoever frees it (usually the form).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rtl/SysUtils.h"

class QObject;

enum class TComponentStateFlag : unsigned { csLoading = 1, csReading = 2, csDestroying = 4, csDesigning = 8 };

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  TComponent* Owner() const noexcept { return FOwner; }
  const std::string& Name() const noexcept { return FName; }
  // Names must be identifiers and unique among the owner's components (EComponentError otherwise).
  virtual void SetName(const std::string& name);

  int ComponentCount() const noexcept { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const { return FComponents.at(static_cast<std::size_t>(index)); }
  TComponent* FindComponent(std::string_view name) const noexcept;

  // Moves this component to another owner (nullptr: unowned; the caller then owns it).
  void ChangeOwner(TComponent* newOwner);

  bool HasState(TComponentStateFlag flag) const noexcept { return (FState & unsigned(flag)) != 0; }
  void SetState(TComponentStateFlag flag, bool on) noexcept;
  bool Loading() const noexcept { return HasState(TComponentStateFlag::csLoading); }
  bool Destroying() const noexcept { return HasState(TComponentStateFlag::csDestroying); }

  // The Qt object that carries this component's published properties (meta-object), if any.
  virtual QObject* AsObject() noexcept { return nullptr; }

  // Called once after the form reader has set every property of this component and its children.
  virtual void Loaded();

  // Runs just before the component is deleted by Free() or by its owner, while every derived part
  // is still alive (a form's OnDestroy runs here).
  virtual void BeforeDestruction() {}

  // Frees the component: BeforeDestruction, then delete this.
  void Free() noexcept;

 protected:
  // Frees the owned components now (a derived destructor calls it while its own parts still live).
  void DestroyComponents() noexcept;

 private:
  void Insert(TComponent* component);
  void Remove(TComponent* component) noexcept;

  TComponent* FOwner = nullptr;
  std::string FName;
  std::vector<TComponent*> FComponents;
  unsigned FState = 0;
};

class EComponentError : public Exception {
  using Exception::Exception;
};
