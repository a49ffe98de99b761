// Packages: shared libraries lib<Name>.so that export a package information table
// (rtl/PackageInfo.h). LoadPackage loads a package after the packages it requires, initialises its
// units and calls their Register procedures with the package as the owner of what they register;
// UnloadPackage undoes all of that in reverse. A load either succeeds completely or leaves nothing
// behind. Everything here belongs to the GUI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rtl/PackageInfo.h"
#include "rtl/SysUtils.h"

// A package that cannot be found, loaded, initialised, registered or unloaded; the message names
// the package and the cause.
class EPackageError : public Exception {
  using Exception::Exception;
};

// A loaded package. Owned by the loader; valid until the package is unloaded.
class TPackage {
 public:
  const std::string& Name() const noexcept { return FName; }
  std::string Description() const { return std::string(FInfo->Description); }
  std::uint32_t Flags() const noexcept { return FInfo->Flags; }
  bool HasFlag(TPackageFlag flag) const noexcept { return (FInfo->Flags & flag) != 0; }
  std::vector<std::string> Requires() const;
  std::vector<std::string> Units() const;
  const TPackageResource* FindResource(std::string_view name) const noexcept { return FInfo->FindResource(name); }
  const std::filesystem::path& FileName() const noexcept { return FFileName; }
  const TPackageInfoTable& Info() const noexcept { return *FInfo; }

  TPackage(const TPackage&) = delete;
  TPackage& operator=(const TPackage&) = delete;
  ~TPackage();

 private:
  friend class TPackageLoader;
  TPackage() = default;

  struct TModule {
    void* Handle = nullptr;
    TModule() = default;
    explicit TModule(void* handle) noexcept : Handle(handle) {}
    TModule(TModule&& other) noexcept : Handle(std::exchange(other.Handle, nullptr)) {}
    TModule& operator=(TModule&& other) noexcept;
    ~TModule();
  };

  std::string FName;
  std::filesystem::path FFileName;
  TModule FModule;
  const TPackageInfoTable* FInfo = nullptr;
  TPackageEntryProc FFinalize = nullptr;
  std::vector<TPackage*> FRequired;  // loaded for this package, released with it
  int FLoadCount = 0;                // LoadPackage calls not yet undone
  int FDependents = 0;               // loaded packages that require this one
  bool FInitialized = false;
  bool FComplete = false;        // initialised and registered
  std::uint64_t FLoadOrder = 0;  // when it was initialised
};

// Where LoadPackage looks, in order. The default: the folder of the running executable, the
// installation's package folder found from it (lib/rgneditorpro/packages beside bin/) and from
// this loader's library (packages/ beside it, in lib/rgneditorpro/), then, for this build's own
// loader only, the build's library folders.
void SetPackagePath(std::vector<std::filesystem::path> folders);
const std::vector<std::filesystem::path>& PackagePath();
std::vector<std::filesystem::path> DefaultPackagePath();

// Loads the package name (and what it requires) unless it is loaded, and counts this load.
// Throws EPackageError, having unloaded whatever this call had loaded.
const TPackage& LoadPackage(const std::string& name);
// Undoes one LoadPackage of name; when none is left and no loaded package requires it, finalises
// it, withdraws its registrations, unloads it and releases what it required. Throws EPackageError
// for a package that this was not loaded by LoadPackage.
void UnloadPackage(const std::string& name);

// The loaded package of that name, or nullptr.
const TPackage* FindPackage(std::string_view name) noexcept;

// The host's packages list: the loaded packages in the order they were loaded.
struct TPackageListEntry {
  std::string Name;
  std::string Description;
  std::filesystem::path FileName;
};
std::vector<TPackageListEntry> LoadedPackages();

// A UTF-16LE resource (DESCRIPTION) as UTF-8 text. Throws EPackageError for an odd length or a
// broken surrogate pair.
std::string Utf16LeToUtf8(std::span<const unsigned char> bytes);
