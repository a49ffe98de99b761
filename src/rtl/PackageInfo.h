// The package information table that a package module exports, and the helpers a package uses to
// write it. A package is a shared library lib<Name>.so; the loader (src/design/Packages.h) finds
// three extern "C" entry points in it:
//
//   extern "C" const TPackageInfoTable* GetPackageInfoTable();  // identity, units, resources
//   extern "C" void Initialize();                               // InitializeUnits(table)
//   extern "C" void Finalize();                                 // FinalizeUnits(table)
//
// The whole table is constant data, so a package declares it in one .cpp file, names and arrays
// only. Standard library only: the table is read by hosts with and without Qt.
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

// Resource bytes of a text: Utf16Le(u"text") as UTF-16LE, without the terminating zero,
// independent of the machine's byte order.
template <std::size_t N>
constexpr std::array<unsigned char, 2 * (N - 1)> Utf16Le(const char16_t (&text)[N]) {
  std::array<unsigned char, 2 * (N - 1)> bytes{};
  for (std::size_t i = 0; i + 1 < N; ++i) {
    bytes[2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
  }
  return bytes;
}

// Resource bytes of an 8-bit text (a form description, options, a version block), without the
// terminating zero.
template <std::size_t N>
constexpr std::array<unsigned char, N - 1> TextBytes(const char (&text)[N]) {
  std::array<unsigned char, N - 1> bytes{};
  for (std::size_t i = 0; i + 1 < N; ++i) bytes[i] = static_cast<unsigned char>(text[i]);
  return bytes;
}
