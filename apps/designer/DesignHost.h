// What the design host does apart from its window: loading the design-time packages, the host's
// own component classes, and reading and writing designed forms as text form descriptions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "design/Packages.h"
#include "vcl40/Forms.h"

// The package the host is built around; it pulls in orbibuttonPRO and vcl40.
inline constexpr const char* kEditorPackage = "orbiRGNeditorPRO";

// Loads the editor package (and what it requires) through the package loader; returns the
// packages list. Throws EPackageError, leaving nothing loaded.
std::vector<TPackageListEntry> LoadDesignPackages();

// Makes the host's classes (TQZorbiButtonPROEx) known to the form reader.
void RegisterHostClasses();

// A designed form from its description: the root must be a TForm (EReadError otherwise, and
// whatever the reader made is freed). The form is unowned and hidden.
TOwned<TForm> ReadDesignForm(std::string_view description);
// The same from a file; EFOpenError when it cannot be read, is not a regular file or is larger than
// FormReadLimits::MaxTextSize.
TOwned<TForm> LoadDesignForm(const std::filesystem::path& file);
// Writes the form's description through WriteFileSafely: EFileError (an EFOpenError) when the file
// cannot be written, and then the old file is unchanged; a symlinked form keeps its link and mode.
void SaveDesignForm(TForm& form, const std::filesystem::path& file);

// The sample form: the installed one (share/rgneditorpro beside bin/) for an installed host,
// else the one in the sources.
std::filesystem::path SampleFormPath();
