/*
 * Loads design-time packages from shared libraries and unloads them again, through one loader
 * object that owns them and the search path. A load finds the library, checks its entry points and
 * information table, loads what it requires, initialises it and then registers its units; a
 * failure on the way undoes what that load created. Two counts keep a package alive: explicit
 * loads, and loaded packages that require it. When both reach zero its registrations are
 * withdrawn, it is finalised and its library is closed, and then what it required is released in
 * turn. The default search path and a UTF-16 decoder complete the file.
 */
#include "design/Packages.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "design/DesignIntf.h"

#ifndef RGN_PACKAGE_DIRS
#define RGN_PACKAGE_DIRS ""
#endif
#ifndef RGN_BUILD_LIBRARY_DIR
#define RGN_BUILD_LIBRARY_DIR ""
#endif
#ifndef RGN_INSTALLED_PACKAGE_DIR
#define RGN_INSTALLED_PACKAGE_DIR ""
#endif
#ifndef RGN_LIBRARY_PACKAGE_DIR
#define RGN_LIBRARY_PACKAGE_DIR ""
#endif

// ---- TPackage

TPackage::TModule& TPackage::TModule::operator=(TModule&& other) noexcept {
  if (this != &other) {
    if (Handle) dlclose(Handle);
    // Emptying the source leaves one owner per handle, so dlclose runs once for each dlopen.
    Handle = std::exchange(other.Handle, nullptr);
  }
  return *this;
}

TPackage::TModule::~TModule() {
  if (Handle) dlclose(Handle);
}

TPackage::~TPackage() = default;

// Copies the names into strings of their own, so the list outlives the package's information
// table.
std::vector<std::string> TPackage::Requires() const {
  return std::vector<std::string>(FInfo->Requires.begin(), FInfo->Requires.end());
}

std::vector<std::string> TPackage::Units() const {
  std::vector<std::string> units;
  for (const TPackageUnit& unit : FInfo->Units) units.emplace_back(unit.Name);
  return units;
}

// ---- the loader

namespace {

// A failure while loading; LoadPackage turns it into the EPackageError of the package asked for.
struct TLoadFailure {
  std::string Cause;
};

// The name becomes part of a file name, so a slash is refused and the search stays inside the
// path's folders: "a.b-1" passes, "a/b" and "a..b" do not.
bool ValidPackageName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    // isalnum is undefined for negative values, which a plain char may hold, hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
  }) && name.find("..") == std::string_view::npos;
}

std::string JoinPath(const std::vector<std::filesystem::path>& folders) {
  std::string text;
  for (const auto& folder : folders) {
    if (!text.empty()) text += ", ";
    text += folder.string();
  }
  return text.empty() ? "(empty)" : text;
}

// True when symbol is defined in the module of handle itself; dlsym also finds the symbols of the
// libraries a module depends on, and a package must not run another package's entry points.
bool DefinedIn(void* handle, const void* symbol) {
  link_map* module = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &module) != 0 || !module) return false;
  Dl_info info{};
  link_map* owner = nullptr;
  if (!dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) || !owner) return false;
  // The dynamic linker keeps one link_map per loaded object, so comparing the pointers is enough.
  return owner == module;
}

// Call it only inside a catch handler: rethrowing with no active exception ends the program. It
// would report a TLoadFailure as unknown, so handlers that may meet one catch it separately first.
std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unknown exception";
  }
}

}  // namespace

class TPackageLoader {
 public:
  static TPackageLoader& Instance() {
    static TPackageLoader loader;
    return loader;
  }

  std::vector<std::filesystem::path> Path = DefaultPackagePath();

  // Also finds packages still being loaded; FindLoaded leaves those out.
  TPackage* Find(std::string_view name) const noexcept {
    for (const auto& p : FPackages)
      if (p->FName == name) return p.get();
    return nullptr;
  }

  const TPackage* FindLoaded(std::string_view name) const noexcept {
    const TPackage* p = Find(name);
    return p && p->FComplete ? p : nullptr;
  }

  const TPackage& Load(const std::string& name) {
    std::vector<TPackage*> created;
    std::vector<std::string> chain;
    try {
      TPackage* package = Acquire(name, chain, created);
      // Counts explicit loads only. Loading a package again just raises this count, and each load
      // needs its own Unload.
      ++package->FLoadCount;
      return *package;
    } catch (const TLoadFailure& failure) {
      RollBack(created);
      throw EPackageError("Cannot load package " + name + ": " + failure.Cause);
    } catch (...) {
      RollBack(created);
      throw EPackageError("Cannot load package " + name + ": " + CurrentExceptionText());
    }
  }

  void Unload(const std::string& name) {
    TPackage* package = Find(name);
    if (!package || !package->FComplete) throw EPackageError("Cannot unload package " + name + ": it is not loaded");
    // A package brought in by another's requirements has no explicit load to give back; it goes
    // when its last dependent does.
    if (package->FLoadCount == 0)
      throw EPackageError("Cannot unload package " + name + ": it was loaded only as a package that " +
                          DependentsOf(package) + " require");
    --package->FLoadCount;
    std::string failures;
    // The package may be destroyed by this call, so the message below uses name and not the
    // pointer. It stays loaded while a count is above zero.
    ReleaseIfUnused(package, failures);
    if (!failures.empty()) throw EPackageError("Package " + name + " was unloaded, but " + failures);
  }

  std::vector<TPackageListEntry> List() const {
    std::vector<const TPackage*> loaded;
    for (const auto& p : FPackages)
      if (p->FComplete) loaded.push_back(p.get());
    // FPackages holds a package before those it requires, because it is added first. The load
    // order is numbered at initialisation, so sorting by it puts requirements first.
    std::sort(loaded.begin(), loaded.end(), [](auto* a, auto* b) { return a->FLoadOrder < b->FLoadOrder; });
    std::vector<TPackageListEntry> list;
    for (const TPackage* p : loaded) list.push_back({p->FName, p->Description(), p->FFileName});
    return list;
  }

 private:
  // Returns the package called name, loading it and its requirements depth first. chain holds the
  // packages whose requirements are being loaded, and created collects each package this load
  // adds, for RollBack.
  TPackage* Acquire(const std::string& name, std::vector<std::string>& chain, std::vector<TPackage*>& created) {
    // This test must come before Find, which would return the half-loaded package and hide the
    // cycle. If A requires B and B requires A, the text reads "A -> B -> A".
    if (std::find(chain.begin(), chain.end(), name) != chain.end()) {
      std::string cycle;
      for (const auto& n : chain) cycle += n + " -> ";
      throw TLoadFailure{"the packages require each other (" + cycle + name + ")"};
    }
    if (TPackage* loaded = Find(name)) return loaded;
    if (!ValidPackageName(name)) throw TLoadFailure{"\"" + name + "\" is not a valid package name"};

    const std::string fileName = "lib" + name + ".so";
    std::filesystem::path file;
    for (const auto& folder : Path) {
      std::error_code ec;
      // The first folder that has the file wins. With the error_code form, a folder that cannot be
      // examined is passed over instead of throwing.
      if (std::filesystem::is_regular_file(folder / fileName, ec)) {
        file = folder / fileName;
        break;
      }
    }
    if (file.empty()) throw TLoadFailure{"no " + fileName + " in the package path (" + JoinPath(Path) + ")"};

    // The real file: a package that is also a linked library is a link to it in an installed
    // package folder, and opened through the link its $ORIGIN would name the wrong folder.
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(file, ec);
    if (ec) real = file;
    // Clears any older error, so that the text read after dlopen belongs to this call.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here, not at its first call during design;
    // RTLD_LOCAL keeps the package's symbols out of the lookup for libraries loaded later.
    void* handle = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* error = dlerror();
      throw TLoadFailure{file.string() + " cannot be loaded: " + (error ? error : "unknown error")};
    }
    // The package takes the handle at once, so a throw from the checks below closes the library.
    auto package = std::unique_ptr<TPackage>(new TPackage());
    package->FName = name;
    package->FFileName = file;
    package->FModule = TPackage::TModule(handle);

    auto entry = [&](const char* symbol) -> void* {
      void* address = dlsym(handle, symbol);
      if (!address || !DefinedIn(handle, address))
        throw TLoadFailure{file.string() + " has no " + symbol + " entry point, so it is not a package"};
      return address;
    };
    auto getTable = reinterpret_cast<TGetPackageInfoTableProc>(entry("GetPackageInfoTable"));
    auto initialize = reinterpret_cast<TPackageEntryProc>(entry("Initialize"));
    package->FFinalize = reinterpret_cast<TPackageEntryProc>(entry("Finalize"));
    const TPackageInfoTable* info = getTable();
    if (!info) throw TLoadFailure{file.string() + " gives no package information table"};
    // The layout is checked before other fields are read, because their positions depend on it.
    if (info->Layout != TPackageInfoTable::CurrentLayout)
      throw TLoadFailure{file.string() + " has a package information table of layout " + IntToStr(info->Layout) +
                         ", not " + IntToStr(TPackageInfoTable::CurrentLayout)};
    if (info->Name != name)
      throw TLoadFailure{file.string() + " holds the package " + std::string(info->Name) + ", not " + name};
    package->FInfo = info;

    TPackage* p = package.get();
    // Listed before its requirements are loaded. From here on a failure is undone by RollBack,
    // which finds the package through created. p stays valid when the vector grows, since only the
    // owning pointers move.
    FPackages.push_back(std::move(package));
    created.push_back(p);

    chain.push_back(name);
    // Requirements are complete before this package's own initialisation starts, so its units can
    // use them.
    for (std::string_view required : info->Requires) {
      const std::string requiredName(required);
      TPackage* dependency = nullptr;
      try {
        dependency = Acquire(requiredName, chain, created);
      } catch (const TLoadFailure& failure) {
        throw TLoadFailure{"its required package " + requiredName + " cannot be loaded: " + failure.Cause};
      }
      // The entry and the count go together: RollBack and ReleaseIfUnused lower one count for each
      // entry in FRequired.
      p->FRequired.push_back(dependency);
      ++dependency->FDependents;
    }
    chain.pop_back();

    try {
      initialize();
    } catch (...) {
      // The exception becomes plain text here, while the library that may define its type is still
      // open.
      throw TLoadFailure{"the initialisation of its units failed: " + CurrentExceptionText()};
    }
    // Set before the Register calls, so that a failing one still gets this package finalised and
    // its earlier registrations withdrawn.
    p->FInitialized = true;
    p->FLoadOrder = ++FLoadCounter;

    // Shutdown withdraws registrations by this same pointer. The scope restores the previous owner
    // on leaving, also after a throw.
    TRegistrationOwnerScope owner(p);
    for (const TPackageUnit& unit : info->Units) {
      if (!unit.Register) continue;
      try {
        unit.Register();
      } catch (...) {
        throw TLoadFailure{"Register of unit " + std::string(unit.Name) + " failed: " + CurrentExceptionText()};
      }
    }
    // Set last, so FindLoaded and List do not show a package whose units are still registering.
    p->FComplete = true;
    return p;
  }

  // Undoes what one failed load created. Each of those packages was reached only through this
  // load, so nothing else refers to them; the initialised ones are finalised in reverse order.
  void RollBack(std::vector<TPackage*>& created) noexcept {
    std::string ignored;
    std::vector<TPackage*> initialised;
    for (TPackage* p : created)
      if (p->FInitialized) initialised.push_back(p);
    std::sort(initialised.begin(), initialised.end(),
              [](TPackage* a, TPackage* b) { return a->FLoadOrder > b->FLoadOrder; });
    // Only initialised packages have run Register: the others have nothing to withdraw.
    for (TPackage* p : initialised) Shutdown(p, ignored);
    // All counts are lowered before anything is erased, because a dependency may itself be in
    // created and its pointer would dangle. Packages loaded earlier just lose the count this load
    // added.
    for (TPackage* p : created)
      for (TPackage* dependency : p->FRequired) --dependency->FDependents;
    for (auto it = created.rbegin(); it != created.rend(); ++it) Erase(*it);
    created.clear();
  }

  // Withdraws the package's registrations and finalises it (once).
  void Shutdown(TPackage* p, std::string& failures) noexcept {
    // Registrations go first: they hold pointers to functions that create editors, which may lie
    // in the library about to be closed.
    UnregisterPropertyEditors(p);
    if (!p->FInitialized) return;
    // Cleared before the call, so a finaliser that throws is not run a second time.
    p->FInitialized = false;
    try {
      p->FFinalize();
    } catch (...) {
      if (!failures.empty()) failures += "; ";
      // Failures are collected as text so that the rest of the release goes on; Unload reports
      // them at the end.
      failures += "the finalisation of " + p->FName + " failed: " + CurrentExceptionText();
    }
  }

  // If A requires B and A is unloaded, A goes first. B's dependents then drop from 1 to 0, and B
  // goes too unless it was also loaded explicitly or something else requires it.
  void ReleaseIfUnused(TPackage* p, std::string& failures) noexcept {
    if (p->FLoadCount > 0 || p->FDependents > 0) return;
    Shutdown(p, failures);
    // Moved out before Erase destroys p, since the loop below still needs the list.
    std::vector<TPackage*> required = std::move(p->FRequired);
    Erase(p);
    // What it required, last first: the reverse of the order they were loaded in for it.
    for (auto it = required.rbegin(); it != required.rend(); ++it) {
      --(*it)->FDependents;
      ReleaseIfUnused(*it, failures);
    }
  }

  void Erase(TPackage* p) noexcept {
    // Destroying the owning pointer also closes the library through TModule, so nothing of the
    // package may be used afterwards.
    std::erase_if(FPackages, [p](const std::unique_ptr<TPackage>& q) { return q.get() == p; });
  }

  std::string DependentsOf(const TPackage* package) const {
    std::string names;
    for (const auto& p : FPackages)
      if (std::find(p->FRequired.begin(), p->FRequired.end(), package) != p->FRequired.end())
        names += (names.empty() ? "" : ", ") + p->FName;
    return names.empty() ? "other packages" : names;
  }

  std::vector<std::unique_ptr<TPackage>> FPackages;
  std::uint64_t FLoadCounter = 0;
};

void SetPackagePath(std::vector<std::filesystem::path> folders) {
  // Affects later loads only; packages already loaded stay as they are.
  TPackageLoader::Instance().Path = std::move(folders);
}

const std::vector<std::filesystem::path>& PackagePath() { return TPackageLoader::Instance().Path; }

namespace {

// The folder of this loader's own library file, canonical; empty when unknown.
std::filesystem::path LoaderFolder() {
  Dl_info info{};
  // Any function of this library would do: dladdr names the file that contains the address.
  if (!dladdr(reinterpret_cast<void*>(&DefaultPackagePath), &info) || !info.dli_fname) return {};
  std::error_code ec;
  auto folder = std::filesystem::canonical(std::filesystem::path(info.dli_fname).parent_path(), ec);
  return ec ? std::filesystem::path() : folder;
}

}  // namespace

std::vector<std::filesystem::path> DefaultPackagePath() {
  std::vector<std::filesystem::path> folders;
  auto addFolder = [&](const std::filesystem::path& folder) {
    std::error_code ec;
    const auto normal = folder.lexically_normal();
    // Normalised first, so "/opt/x/bin/../lib" and "/opt/x/lib" count as one folder. Missing
    // folders and repeats are dropped.
    if (std::filesystem::is_directory(normal, ec) && std::find(folders.begin(), folders.end(), normal) == folders.end())
      folders.push_back(normal);
  };
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The executable's own folder comes first, so a package there wins over one of the same name
  // elsewhere.
  if (!ec) folders.push_back(exe.parent_path());
  // An installation: the package folder beside the executable's bin/, and beside the loader's
  // library for a host installed elsewhere (Qt Designer's plugin).
  const std::string_view fromBin = RGN_INSTALLED_PACKAGE_DIR, fromLib = RGN_LIBRARY_PACKAGE_DIR;
  if (!ec && !fromBin.empty()) addFolder(exe.parent_path() / fromBin);
  const std::filesystem::path loader = LoaderFolder();
  if (!loader.empty() && !fromLib.empty()) addFolder(loader / fromLib);
  // The build's library folders, for this build's own loader only: an installed copy never
  // reaches into a build tree.
  std::error_code buildEc;
  const auto build = std::filesystem::canonical(RGN_BUILD_LIBRARY_DIR, buildEc);
  if (buildEc || loader.empty() || loader != build) return folders;
  const std::string dirs = RGN_PACKAGE_DIRS;
  std::size_t start = 0;
  while (start < dirs.size()) {
    // Without another colon, find gives npos and min turns it into the end of the text. In "a::b"
    // the empty middle part has end equal to start and is skipped.
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    if (end > start) folders.emplace_back(dirs.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

const TPackage& LoadPackage(const std::string& name) { return TPackageLoader::Instance().Load(name); }

void UnloadPackage(const std::string& name) { TPackageLoader::Instance().Unload(name); }

const TPackage* FindPackage(std::string_view name) noexcept { return TPackageLoader::Instance().FindLoaded(name); }

std::vector<TPackageListEntry> LoadedPackages() { return TPackageLoader::Instance().List(); }

// Takes the bytes low byte first, whatever the machine's own order, and throws EPackageError on
// malformed text. A leading byte order mark is not removed.
std::string Utf16LeToUtf8(std::span<const unsigned char> bytes) {
  if (bytes.size() % 2 != 0)
    throw EPackageError("UTF-16 text of odd length " + IntToStr(static_cast<std::int64_t>(bytes.size())));
  std::string text;
  auto unit = [&](std::size_t i) { return static_cast<char32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
  const std::size_t count = bytes.size() / 2;
  for (std::size_t i = 0; i < count; ++i) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF) {
      // The bounds test comes first, so a high surrogate at the end of the text does not read past
      // the bytes.
      if (i + 1 >= count || unit(i + 1) < 0xDC00 || unit(i + 1) > 0xDFFF)
        throw EPackageError("UTF-16 text with a broken surrogate pair at unit " +
                            IntToStr(static_cast<std::int64_t>(i)));
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra step of i skips the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      // A low surrogate met here has no high one before it, because a valid pair was consumed
      // together.
      throw EPackageError("UTF-16 text with a broken surrogate pair at unit " + IntToStr(static_cast<std::int64_t>(i)));
    }
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Four bytes carry 3, 6, 6 and 6 bits: 0x1F600 becomes F0 9F 98 80.
      text += static_cast<char>(0xF0 | (c >> 18));
      text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}
