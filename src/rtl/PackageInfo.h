// The package information table that a package module exports, and the one declaration a package
// writes to produce it. A package is a shared library lib<Name>.so; the loader (src/design/Packages.h)
// finds three extern "C" entry points in it:
//
//   extern "C" const TPackageInfoTable* GetPackageInfoTable();  // identity, units, resources
//   extern "C" void Initialize();                               // InitializeUnits(table)
//   extern "C" void Finalize();                                 // FinalizeUnits(table)
//
// A package states its identity once in a TPackageDeclaration and passes it to RGN_PACKAGE, which
// defines the table, the DESCRIPTION and PACKAGEINFO resources derived from that same declaration,
// and the entry points. Everything is constant data. Standard library only: the table is read by
// hosts with and without Qt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Package kind flags.
enum TPackageFlag : std::uint32_t {
  pfNeverBuild = 0x1,  // never rebuilt implicitly
  pfDesignOnly = 0x2,  // for the design host only
  pfRunOnly = 0x4,     // for running programs only
};

// One unit of the package. Every hook is optional (nullptr): most units have no initialisation
// code, and only units that register something with the design host have a Register.
struct TPackageUnit {
  std::string_view Name = {};
  void (*Initialize)() = nullptr;
  void (*Finalize)() = nullptr;
  void (*Register)() = nullptr;
};

// A named resource of the module: the bytes are the module's constant data.
struct TPackageResource {
  std::string_view Name = {};  // "DESCRIPTION", "TRGNEDITORFORM", ...
  std::string_view Type = {};  // "RCDATA", "VERSION", "ICON", ...
  std::span<const unsigned char> Data = {};
};

struct TPackageInfoTable {
  // The layout of this structure; the loader refuses tables of another layout.
  static constexpr std::uint32_t CurrentLayout = 1;
  std::uint32_t Layout = CurrentLayout;

  std::string_view Name = {};                       // as in lib<Name>.so
  std::string_view Description = {};                // as the host lists the package (UTF-8)
  std::uint32_t Flags = 0;                          // TPackageFlag values or'ed
  std::span<const std::string_view> Requires = {};  // names of packages to load first, in order
  std::span<const TPackageUnit> Units = {};         // in initialisation order
  std::span<const TPackageResource> Resources = {};

  const TPackageUnit* FindUnit(std::string_view name) const noexcept {
    for (const TPackageUnit& unit : Units)
      if (unit.Name == name) return &unit;
    return nullptr;
  }
  const TPackageResource* FindResource(std::string_view name) const noexcept {
    for (const TPackageResource& resource : Resources)
      if (resource.Name == name) return &resource;
    return nullptr;
  }
};

using TGetPackageInfoTableProc = const TPackageInfoTable* (*)();
using TPackageEntryProc = void (*)();

// Runs the units' initialisation in table order. If one throws, the units already initialised are
// finalised in reverse and the exception goes on, so a failed start leaves nothing half set up.
inline void InitializeUnits(const TPackageInfoTable& table) {
  std::size_t done = 0;
  try {
    for (; done < table.Units.size(); ++done)
      if (table.Units[done].Initialize) table.Units[done].Initialize();
  } catch (...) {
    while (done-- > 0)
      if (table.Units[done].Finalize) table.Units[done].Finalize();
    throw;
  }
}

// Finalises the units in reverse table order.
inline void FinalizeUnits(const TPackageInfoTable& table) noexcept {
  for (std::size_t i = table.Units.size(); i-- > 0;)
    if (table.Units[i].Finalize) table.Units[i].Finalize();
}

// Resource bytes of an 8-bit text (a form description, options, a version block), without the
// terminating zero.
template <std::size_t N>
constexpr std::array<unsigned char, N - 1> TextBytes(const char (&text)[N]) {
  std::array<unsigned char, N - 1> bytes{};
  for (std::size_t i = 0; i + 1 < N; ++i) bytes[i] = static_cast<unsigned char>(text[i]);
  return bytes;
}

// ---- the one declaration of a package

// What a package states about itself; the table and its derived resources come from it.
struct TPackageDeclaration {
  std::string_view Name = {};
  std::string_view Description = {};  // UTF-8
  std::uint32_t Flags = 0;
  std::span<const std::string_view> Requires = {};
  std::span<const TPackageUnit> Units = {};
  std::string_view Options = {};  // the build options, for a package that records them
};

namespace PackageInfoDetail {

// UTF-16 code units of valid UTF-8. Invalid text is not a constant expression, so a broken
// description stops the build.
constexpr std::size_t Utf16Units(std::string_view utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > utf8.size()) throw "invalid UTF-8";
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

template <std::size_t Size>
constexpr std::array<unsigned char, Size> Utf16LeBytes(std::string_view utf8) {
  std::array<unsigned char, Size> bytes{};
  std::size_t out = 0;
  auto put = [&](char32_t unit) {
    bytes[out++] = static_cast<unsigned char>(unit & 0xFF);
    bytes[out++] = static_cast<unsigned char>(unit >> 8);
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    if (code >= 0x10000) {
      put(0xD800 + ((code - 0x10000) >> 10));
      put(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      put(code);
    }
    i += length;
  }
  return bytes;
}

// Builds an 8-bit text twice: once to measure it, once into an array of exactly that size.
class TTextSink {
 public:
  constexpr explicit TTextSink(unsigned char* out = nullptr) noexcept : FOut(out) {}
  constexpr void Put(std::string_view text) noexcept {
    for (char c : text) {
      if (FOut) FOut[FSize] = static_cast<unsigned char>(c);
      ++FSize;
    }
  }
  constexpr std::size_t Size() const noexcept { return FSize; }

 private:
  unsigned char* FOut;
  std::size_t FSize = 0;
};

constexpr void PutNames(TTextSink& sink, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) sink.Put(" ");
    sink.Put(names[i]);
  }
}

// "Flags: NeverBuild\nRequires: a b\nContains: SysInit c\n"
constexpr void PutInfo(TTextSink& sink, const TPackageDeclaration& d) {
  constexpr std::string_view flagNames[] = {"NeverBuild", "DesignOnly", "RunOnly"};
  constexpr std::uint32_t flags[] = {pfNeverBuild, pfDesignOnly, pfRunOnly};
  sink.Put("Flags: ");
  bool first = true;
  for (std::size_t i = 0; i < std::size(flags); ++i) {
    if (!(d.Flags & flags[i])) continue;
    if (!first) sink.Put(" ");
    sink.Put(flagNames[i]);
    first = false;
  }
  sink.Put("\nRequires: ");
  PutNames(sink, d.Requires);
  sink.Put("\nContains: ");
  for (std::size_t i = 0; i < d.Units.size(); ++i) {
    if (i > 0) sink.Put(" ");
    sink.Put(d.Units[i].Name);
  }
  sink.Put("\n");
}

// "Options: <build options>\nDescription: <description>\n"
constexpr void PutOptions(TTextSink& sink, const TPackageDeclaration& d) {
  sink.Put("Options: ");
  sink.Put(d.Options);
  sink.Put("\nDescription: ");
  sink.Put(d.Description);
  sink.Put("\n");
}

template <std::size_t Size, typename Writer>
constexpr std::array<unsigned char, Size> Text(const TPackageDeclaration& d, Writer write) {
  std::array<unsigned char, Size> bytes{};
  TTextSink sink(bytes.data());
  write(sink, d);
  return bytes;
}

template <typename Writer>
constexpr std::size_t TextSize(const TPackageDeclaration& d, Writer write) {
  TTextSink sink;
  write(sink, d);
  return sink.Size();
}

}  // namespace PackageInfoDetail

// The resource texts derived from a declaration: DESCRIPTION (the description as UTF-16LE),
// PACKAGEINFO (kind, required packages, contained units) and PACKAGEOPTIONS (build options and
// the description again).
template <const TPackageDeclaration& D>
struct TPackageTexts {
  static constexpr auto Description =
      PackageInfoDetail::Utf16LeBytes<2 * PackageInfoDetail::Utf16Units(D.Description)>(D.Description);
  static constexpr auto Info = PackageInfoDetail::Text<PackageInfoDetail::TextSize(D, PackageInfoDetail::PutInfo)>(
      D, PackageInfoDetail::PutInfo);
  static constexpr auto Options =
      PackageInfoDetail::Text<PackageInfoDetail::TextSize(D, PackageInfoDetail::PutOptions)>(
          D, PackageInfoDetail::PutOptions);
};

constexpr TPackageInfoTable MakePackageTable(const TPackageDeclaration& d,
                                             std::span<const TPackageResource> resources) noexcept {
  return {.Name = d.Name,
          .Description = d.Description,
          .Flags = d.Flags,
          .Requires = d.Requires,
          .Units = d.Units,
          .Resources = resources};
}

// Defines the package's table, with DESCRIPTION and PACKAGEINFO first and the package's own
// resources (TPackageResource initialisers) after them, and its three entry points. Used once, at
// namespace scope of the package's declaring source file.
#define RGN_PACKAGE(declaration, ...)                                                             \
  namespace {                                                                                     \
  const TPackageResource PackageResources[] = {                                                   \
      {.Name = "DESCRIPTION", .Type = "RCDATA", .Data = TPackageTexts<declaration>::Description}, \
      {.Name = "PACKAGEINFO", .Type = "RCDATA", .Data = TPackageTexts<declaration>::Info},        \
      __VA_ARGS__};                                                                               \
  constexpr TPackageInfoTable PackageTable = MakePackageTable(declaration, PackageResources);     \
  }                                                                                               \
  extern "C" const TPackageInfoTable* GetPackageInfoTable() { return &PackageTable; }             \
  extern "C" void Initialize() { InitializeUnits(PackageTable); }                                 \
  extern "C" void Finalize() { FinalizeUnits(PackageTable); }
