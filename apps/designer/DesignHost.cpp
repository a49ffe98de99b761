/*
 * Turns text form descriptions into live forms and back, and finds the sample form to open. The
 * file functions wrap the text ones: loading limits the size before reading, and saving checks the
 * text before the disk is touched. A description that names TQZorbiButtonPROEx needs
 * RegisterHostClasses to have run first.
 */
#include "DesignHost.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "ButtonEx.h"
#include "rtl/FormText.h"
#include "rtl/ReadFile.h"
#include "rtl/SafeWrite.h"
#include "vcl40/FormReader.h"

#ifndef RGN_SOURCE_DIR
#define RGN_SOURCE_DIR "."
#endif
#ifndef RGN_INSTALLED_SHARE_DIR
#define RGN_INSTALLED_SHARE_DIR ""
#endif

std::vector<TPackageListEntry> LoadDesignPackages() {
  LoadPackage(kEditorPackage);
  return LoadedPackages();
}

void RegisterHostClasses() { RegisterClass<TQZorbiButtonPROEx>("TQZorbiButtonPROEx"); }

TOwned<TForm> ReadDesignForm(std::string_view description) {
  TOwned<TComponent> root(ReadComponent(description, nullptr));
  auto* form = dynamic_cast<TForm*>(root.get());
  if (!form) throw EReadError("line 1: a designed form must be a TForm");
  // Ownership moves from root to the returned TOwned; when the cast above fails, root still frees
  // what was read.
  root.release();
  form->Hide();
  return TOwned<TForm>(form);
}

TOwned<TForm> LoadDesignForm(const std::filesystem::path& file) {
  const std::string text = ReadFileLimited(file.string(), FormReadLimits::MaxTextSize, "a form");
  try {
    return ReadDesignForm(text);
  } catch (const EReadError& e) {
    // The reader's message knows lines but not the file, so the path goes in front.
    throw EReadError(file.string() + ": " + e.Message());
  }
}

void SaveDesignForm(TForm& form, const std::filesystem::path& file) {
  const std::string text = WriteComponent(form);
  // A form the readers would refuse is never written over the one on disk.
  CheckFormWritable(file.string(), text);
  WriteFileSafely(file.string(), text);
}

std::filesystem::path SampleFormPath() {
  // An installed host takes the sample installed beside it, wherever the tree was put.
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path share = std::string_view(RGN_INSTALLED_SHARE_DIR);
  if (!ec && !share.empty()) {
    // With the host at /opt/d/bin/designer and a share directory of "../share/d", this gives
    // /opt/d/share/d/sample.dfm.
    const auto installed = (exe.parent_path() / share / "sample.dfm").lexically_normal();
    if (std::filesystem::is_regular_file(installed, ec)) return installed;
  }
  return std::filesystem::path(RGN_SOURCE_DIR) / "assets" / "sample.dfm";
}
