// TSharedData<T>: the copy-on-write holder of the value types (TBitmap's pixels, TRegion's
// rectangles). Copies share one T until one side writes; the writer then clones.
//
// Threading. A copy may be taken on one thread (the GUI thread snapshotting a picture for a
// calculation) and read or dropped on another while the original is written. Deciding "is anyone
// else holding this?" from the use count would race: the count may fall to one because a reader on
// another thread is dropping its reference at that very moment, and a write in place would then
// meet that reader's last accesses. So a holder is marked shared once its data has been handed to
// another holder, and a marked holder always clones before writing, whatever the count says. The
// mark is set on both sides during the copy. Writing it on the source is no new race: a copy reads
// its source, which like any read of a value needs the source not to be written meanwhile, so a
// plain bool is enough. The cost is at most one clone too many, after which the holder is unshared
// again; the shared_ptr's atomic count keeps the release of the last reference safe on any thread.
#pragma once

#include <memory>
#include <utility>

template <typename T>
class TSharedData {
 public:
  TSharedData() noexcept = default;
  explicit TSharedData(T value) : FData(std::make_shared<T>(std::move(value))) {}

  // Constant time: both sides are marked shared.
  TSharedData(const TSharedData& other) noexcept : FData(other.FData), FShared(FData != nullptr) {
    if (FData) other.FShared = true;
  }
  TSharedData& operator=(const TSharedData& other) noexcept {
    if (this != &other) {
      FData = other.FData;
      FShared = FData != nullptr;
      if (FData) other.FShared = true;
    }
    return *this;
  }
  // A moved-from holder holds nothing.
  TSharedData(TSharedData&& other) noexcept
      : FData(std::move(other.FData)), FShared(std::exchange(other.FShared, false)) {}
  TSharedData& operator=(TSharedData&& other) noexcept {
    if (this != &other) {
      FData = std::move(other.FData);
      FShared = std::exchange(other.FShared, false);
    }
    return *this;
  }
  ~TSharedData() = default;

  explicit operator bool() const noexcept { return FData != nullptr; }
  const T* Get() const noexcept { return FData.get(); }
  const T& operator*() const noexcept { return *FData; }
  const T* operator->() const noexcept { return FData.get(); }
  // True when both hold the very same data (equal without comparing it).
  bool SameData(const TSharedData& other) const noexcept { return FData == other.FData; }

  // The data for writing: made (default T) when there is none, cloned when it was ever shared.
  T& Write() {
    if (!FData) {
      FData = std::make_shared<T>();
      FShared = false;
    } else if (FShared) {
      FData = std::make_shared<T>(*FData);
      FShared = false;
    }
    return *FData;
  }
  // The data for writing without the check, for a hot path that called Write() with no copy
  // taken since.
  T& Unshared() noexcept { return *FData; }

  void Reset() noexcept {
    FData.reset();
    FShared = false;
  }
  void Reset(T value) {
    FData = std::make_shared<T>(std::move(value));
    FShared = false;
  }

 private:
  std::shared_ptr<T> FData;
  mutable bool FShared = false;  // see the threading note above
};
