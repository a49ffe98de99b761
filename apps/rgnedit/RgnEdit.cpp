#include "RgnEdit.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <thread>

#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "orbiRGNeditorPRO/RgnScanStream.h"
#include "rtl/CorePool.h"
#include "rtl/FormText.h"
#include "rtl/Picture.h"
#include "rtl/PictureRows.h"
#include "rtl/Raster.h"
#include "rtl/ReadFile.h"
#include "rtl/RegionText.h"
#include "rtl/SafeWrite.h"
#include "rtl/SysUtils.h"

namespace {

constexpr const char* kVersion = "rgnedit " RGN_VERSION;

void AppendInt(std::string& text, long long value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  text.append(buffer, result.ptr);
}

std::string BoundText(const TRect& r) {
  return "(" + IntToStr(r.Left) + "," + IntToStr(r.Top) + "," + IntToStr(r.Right) + "," + IntToStr(r.Bottom) + ")";
}

std::string Plural(std::size_t count, const char* noun) {
  return IntToStr(static_cast<std::int64_t>(count)) + " " + noun + (count == 1 ? "" : "s");
}

bool IsBinary(TOutputFormat format) {
  return format != TOutputFormat::Rects && format != TOutputFormat::Svg && format != TOutputFormat::Dfm;
}

// How long --into waits for another run (or the design host) to finish its edit of the same form.
constexpr std::chrono::seconds kFormLockWait{60};

constexpr const char* kShapedButtonClass = "TQZorbiButtonPRO";
constexpr const char* kRegionProperty = "StringButtonRegion";

// A failure that belongs to a file other than the one the run is about (the form, the picture).
class EPathError : public Exception {
 public:
  EPathError(std::string path, std::string message) : Exception(std::move(message)), FPath(std::move(path)) {}
  const std::string& Path() const noexcept { return FPath; }

 private:
  std::string FPath;
};

// Standard input is read in chunks, so memory follows what it really holds, up to the limit of
// what it stands for.
std::string ReadStream(std::istream& in, std::int64_t maxBytes, const std::string& what) {
  std::string bytes;
  char chunk[65536];
  while (in) {
    in.read(chunk, sizeof chunk);
    const auto n = static_cast<std::size_t>(in.gcount());
    if (std::int64_t(bytes.size() + n) > maxBytes)
      throw EFileError("Cannot read standard input: it holds more than " + IntToStr(maxBytes) +
                       " bytes, the limit for " + what);
    bytes.append(chunk, n);
  }
  if (in.bad()) throw EFileError(std::string("Cannot read standard input: ") + std::strerror(errno));
  return bytes;
}

// The input's bytes: a regular file within maxBytes, or standard input for "-".
std::string ReadInput(const std::string& path, std::istream* in, std::int64_t maxBytes, const std::string& what) {
  if (path != "-") return ReadFileLimited(path, maxBytes, what);
  if (!in) throw EFileError("Cannot read standard input: there is none");
  return ReadStream(*in, maxBytes, what);
}

// BMP, PNG or JPEG, told by the content; a picture with transparency keeps its alpha plane.
TBitmap LoadPicture(const std::string& path, std::istream* in) {
  if (path != "-") return LoadPictureFile(path);
  const std::string bytes = ReadInput(path, in, TBitmap::MaxFileSize, "a picture");
  return ::LoadPicture(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// A region string raw, or as a form file holds the property's value, with or without the
// "StringButtonRegion =" before it (text in the form notation starts with a quote, a #, a comment or a
// name: a raw string holds only "!" and bytes from 0x80).
std::string RegionTextOf(const std::string& input) {
  const std::size_t first = input.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return input;
  const auto c = static_cast<unsigned char>(input[first]);
  if (c != '\'' && c != '#' && c != '/' && !std::isalpha(c)) return input;
  std::string_view value = input;
  if (std::isalpha(c)) {
    const std::size_t equals = input.find('=', first);
    if (equals == std::string::npos) throw ERegionError("neither a region string nor a property with its value");
    value.remove_prefix(equals + 1);
  }
  TFormValue parsed = ParseFormValue(value);
  if (parsed.Kind != TFormValueKind::String) throw ERegionError("the value is not a string");
  return std::move(parsed.Text);
}

std::string DfmValue(const std::string& regionText) { return WriteFormValue(TFormValue::String(regionText), 0) + "\n"; }

// The length of the well-formed UTF-8 sequence at text[i] (shortest form, no surrogates, up to
// U+10FFFF), or 0 when the byte there starts none.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned c = byte(i);
  std::size_t n = 0;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + n > text.size() || byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return n;
}

// A JSON string of text. A file name is bytes, not necessarily UTF-8: each byte that is not part of
// well-formed UTF-8 becomes U+FFFD (\ufffd), so every line stays valid JSON.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += text[i++];
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
      ++i;
    } else if (c < 0x80) {
      out += text[i++];
    } else if (const std::size_t n = Utf8SequenceAt(text, i)) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\\ufffd";
      ++i;
    }
  }
  return out + "\"";
}

std::string JsonError(std::string_view file, std::string_view message) {
  return "{\"file\":" + JsonString(file) + ",\"status\":\"error\",\"error\":" + JsonString(message) + "}\n";
}

// The files a run reads, by device and inode, so that no output is ever written over one of them
// (also through a link or another name for it).
class TRunInputs {
 public:
  explicit TRunInputs(const TRgnEditOptions& options) {
    for (const std::string& input : options.Inputs) Add(input);
    if (!options.FromForm.empty()) Add(options.FromForm);
  }
  // Throws EFileError when path names one of the inputs.
  void CheckNotInput(const std::string& path) const {
    struct stat st {};
    if (path.empty() || path == "-" || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    for (const auto& [dev, ino, name] : FFiles)
      if (dev == st.st_dev && ino == st.st_ino)
        throw EFileError("Cannot write file \"" + path + "\": it is this run's input \"" + name +
                         "\", which would be lost");
  }

 private:
  void Add(const std::string& path) {
    struct stat st {};
    if (path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      FFiles.push_back({st.st_dev, st.st_ino, path});
  }
  struct TFile {
    dev_t Dev;
    ino_t Ino;
    std::string Name;
  };
  std::vector<TFile> FFiles;
};

// The formats the product reads back (--decode) have the region string file's limit; the others
// are read by other programs only.
bool IsReadBack(TOutputFormat format) { return format == TOutputFormat::String || format == TOutputFormat::Dfm; }

std::string JsonBounds(const TRect& r) {
  return "[" + IntToStr(r.Left) + "," + IntToStr(r.Top) + "," + IntToStr(r.Right) + "," + IntToStr(r.Bottom) + "]";
}

std::string JsonMilliseconds(std::chrono::steady_clock::duration elapsed) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", std::chrono::duration<double, std::milli>(elapsed).count());
  return buffer;
}

// The form file and the shaped button named in it; the object points into Tree.
struct TFormFile {
  std::string Text;
  TFormObject Tree;
  const TFormObject* Button = nullptr;
};

void LoadShapedButton(const std::string& path, const std::string& component, TFormFile& form) {
  try {
    form.Text = ReadFileLimited(path, FileLimits::Form);
    form.Tree = ParseFormText(form.Text);
  } catch (const Exception& e) {
    throw EPathError(path, e.Message());
  }
  const std::vector<const TFormObject*> found = FindFormObjects(form.Tree, component, 2);
  if (found.empty()) throw EPathError(path, "no component named " + component);
  if (found.size() > 1)
    throw EPathError(path, "the name " + component + " is given twice, at line " + IntToStr(found[0]->Line) +
                               " and at line " + IntToStr(found[1]->Line) + ", so it does not name one component");
  form.Button = found.front();
  if (form.Button->ClassName != kShapedButtonClass)
    throw EPathError(
        path, component + " is a " + form.Button->ClassName + ", not a shaped button (" + kShapedButtonClass + ")");
}

bool IsEvent(const TFormProperty& p) {
  const std::string& name = p.Path.front();
  return p.Path.size() == 1 && name.size() > 2 && name.compare(0, 2, "On") == 0 &&
         std::isupper(static_cast<unsigned char>(name[2]));
}

// StringButtonRegion is the shaped button's last published property: it goes after the others,
// before the events that follow them.
std::size_t RegionPropertyPlace(const TFormObject& button) {
  std::size_t place = 0;
  for (std::size_t i = 0; i < button.Properties.size(); ++i)
    if (!IsEvent(button.Properties[i])) place = i + 1;
  return place;
}

void WriteResult(const std::string& path, const std::string& bytes, std::ostream& out) {
  if (path.empty() || path == "-") {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) throw EFileError("Cannot write standard output");
    return;
  }
  WriteFileSafely(path, bytes);
}

std::string PictureSummary(const TRgnEditOptions& options, const std::string& path, int width, int height,
                           const TRegion& region, bool scanEmpty) {
  std::string line = path + ": " + IntToStr(width) + "x" + IntToStr(height) + ", ";
  line += options.BackMode ? "background at " + ColorDisplayName(options.BackColor)
                           : "foreground at " + ColorDisplayName(options.ForeColor);
  line += ", accuracy " + IntToStr(options.Accuracy) + ", smooth " + IntToStr(options.Smooth) + ": ";
  if (scanEmpty)
    line += options.BackMode ? "nothing selected, so the view " + IntToStr(options.ViewWidth) + "x" +
                                   IntToStr(options.ViewHeight) + ", "
                             : "nothing selected, ";
  line += Plural(region.Count(), "rectangle") + ", bound " + BoundText(region.Bounds()) + ", region string " +
          Plural(2 * region.RegionDataSize(), "character") + "\n";
  return line;
}

std::string RenderRegion(const TRegion& region, TOutputFormat format, int width, int height) {
  switch (format) {
    case TOutputFormat::String: return RegionToText(region);
    case TOutputFormat::Rects: return RegionToRectsText(region);
    case TOutputFormat::RgnData: {
      const auto data = region.RegionData();
      return std::string(data.begin(), data.end());
    }
    case TOutputFormat::Svg: return RegionToSvg(region, width, height);
    case TOutputFormat::Dfm: return DfmValue(RegionToText(region));
    case TOutputFormat::Png: break;
  }
  throw Exception("no region rendering for this format");
}

TScanSettings ToScanSettings(const TRgnEditOptions& options) {
  TScanSettings settings;
  settings.BackColor = options.BackColor;
  settings.ForeColor = options.ForeColor;
  settings.BackMode = options.BackMode;
  settings.Accuracy = options.Accuracy;
  settings.Smooth = options.Smooth;
  return settings;
}

// The region the editor's Ok stores for a picture, with what its summary tells. Picture holds the
// pixels only when the output draws them (png); the scan otherwise reads the file band by band.
struct TPictureRegion {
  TBitmap Picture;
  int Width = 0, Height = 0;
  TRegion Region;
  bool ScanEmpty = false;
};

// The first bytes of a regular file, open for more (none of anything else: reading a pipe's first
// bytes would take them away, so such a file is left to the readers' refusal).
struct TFileHead {
  std::ifstream File;
  std::uint8_t Bytes[24] = {};
  std::size_t Size = 0;
  TPictureFormat Format = TPictureFormat::Unknown;
};
void ReadFileHead(const std::string& path, TFileHead& head) {
  struct stat st {};
  if (path == "-" || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  head.File.open(path, std::ios::binary);
  head.File.read(reinterpret_cast<char*>(head.Bytes), sizeof head.Bytes);
  head.Size = static_cast<std::size_t>(head.File.gcount());
  head.Format = PictureFormatOf(head.Bytes, head.Size);
}

bool DecodedWhole(TPictureFormat format) { return format == TPictureFormat::Png || format == TPictureFormat::Jpeg; }

// An uncompressed BMP file is scanned as it is read, unless the output needs its pixels; PNG and
// JPEG are decoded whole.
bool Streams(const TRgnEditOptions& options, const std::string& path) {
  if (path == "-" || options.EffectiveFormat() == TOutputFormat::Png) return false;
  TFileHead head;
  ReadFileHead(path, head);
  return !DecodedWhole(head.Format);
}

// threads: the most scan threads for it (0: as many as the picture is worth); the core pool's
// budget bounds them in any case.
TPictureRegion ComputeRegion(const TRgnEditOptions& options, const std::string& path, std::istream* in,
                             unsigned threads) {
  TPictureRegion result;
  TScanResult scan;
  std::unique_ptr<TBmpRows> rows;
  if (Streams(options, path)) rows = TBmpRows::Open(path);
  if (rows && rows->Streams()) {
    result.Width = rows->Width();
    result.Height = rows->Height();
    scan = ScanStream(*rows, ToScanSettings(options),
                      threads ? std::min(threads, ScanThreads(*rows)) : ScanThreads(*rows));
  } else {
    // As the dialog shows and keys it: transparency over the back colour (the preview shows this too).
    result.Picture = ComposeOver(LoadPicture(path, in), options.BackColor);
    result.Width = result.Picture.Width();
    result.Height = result.Picture.Height();
    const unsigned most = ScanThreads(result.Picture);
    scan = ScanFast(result.Picture, ToScanSettings(options), threads ? std::min(threads, most) : most);
  }
  result.Region = HandOverRegion(scan, options.BackMode, options.ViewWidth, options.ViewHeight);
  result.ScanEmpty = scan.Empty;
  return result;
}

std::string PictureJson(const TRgnEditOptions& options, const std::string& path, const TPictureRegion& r,
                        std::chrono::steady_clock::duration elapsed) {
  return "{\"file\":" + JsonString(path) + ",\"status\":\"ok\",\"width\":" + IntToStr(r.Width) +
         ",\"height\":" + IntToStr(r.Height) + ",\"mode\":\"" + (options.BackMode ? "background" : "foreground") +
         "\",\"back_color\":" + JsonString(ColorDisplayName(options.BackColor)) +
         ",\"fore_color\":" + JsonString(ColorDisplayName(options.ForeColor)) +
         ",\"accuracy\":" + IntToStr(options.Accuracy) + ",\"smooth\":" + IntToStr(options.Smooth) +
         ",\"nothing_selected\":" + (r.ScanEmpty ? "true" : "false") +
         ",\"rectangles\":" + IntToStr(static_cast<std::int64_t>(r.Region.Count())) +
         ",\"bounds\":" + JsonBounds(r.Region.Bounds()) +
         ",\"string_length\":" + IntToStr(static_cast<std::int64_t>(2 * r.Region.RegionDataSize())) +
         ",\"time_ms\":" + JsonMilliseconds(elapsed) + "}\n";
}

std::string RegionSummary(const TRgnEditOptions& options, const std::string& what, const TRegion& region,
                          std::chrono::steady_clock::duration elapsed) {
  if (options.Json)
    return "{\"file\":" + JsonString(what) +
           ",\"status\":\"ok\",\"rectangles\":" + IntToStr(static_cast<std::int64_t>(region.Count())) +
           ",\"bounds\":" + JsonBounds(region.Bounds()) +
           ",\"string_length\":" + IntToStr(static_cast<std::int64_t>(2 * region.RegionDataSize())) +
           ",\"time_ms\":" + JsonMilliseconds(elapsed) + "}\n";
  return what + ": region string " + Plural(2 * region.RegionDataSize(), "character") + ": " +
         Plural(region.Count(), "rectangle") + ", bound " + BoundText(region.Bounds()) + "\n";
}

// A decoded region in any format but png, drawn in the region's own extent.
std::string RenderDecoded(const TRegion& region, TOutputFormat format) {
  const TRect b = region.Bounds();
  return RenderRegion(region, format, std::max(b.Right, 0), std::max(b.Bottom, 0));
}

// What one input gives: its output in the run's format and its summary, each when asked for.
struct TProduced {
  std::string Output, Summary;
};

// The least a region's string takes in the form notation: a byte below 0x80 is "!" and #nnn, one
// above is #nnn twice, so at least 5 characters a byte of region data.
std::uint64_t LeastDfmSize(const TRegion& region) { return 5 * std::uint64_t(region.RegionDataSize()); }

// A region string output its readers would refuse is refused before its text is built.
void CheckRegionOutput(const TRegion& region, TOutputFormat format, const std::string& destination) {
  if (format == TOutputFormat::String)
    CheckWriteLimit(destination, 2 * std::uint64_t(region.RegionDataSize()), FileLimits::RegionString);
  if (format == TOutputFormat::Dfm)
    CheckWriteLimit(destination, LeastDfmSize(region), FileLimits::RegionString, /*atLeast=*/true);
}

// Throws Exception when the input cannot be read or decoded, or its output would be too large for
// its readers (destination names the output in that message).
TProduced ProduceBoth(const TRgnEditOptions& options, const std::string& path, std::istream* in, unsigned threads,
                      bool output, bool summary, const std::string& destination) {
  const auto start = std::chrono::steady_clock::now();
  TProduced produced;
  if (options.Decode) {
    const TRegion region = RegionFromText(
        RegionTextOf(ReadInput(path, in, FileLimits::RegionString.MaxBytes, FileLimits::RegionString.What)));
    if (output) CheckRegionOutput(region, options.EffectiveFormat(), destination);
    if (output) produced.Output = RenderDecoded(region, options.EffectiveFormat());
    if (summary) produced.Summary = RegionSummary(options, path, region, std::chrono::steady_clock::now() - start);
    return produced;
  }
  const TPictureRegion r = ComputeRegion(options, path, in, threads);
  if (output) {
    const TOutputFormat format = options.EffectiveFormat();
    if (format == TOutputFormat::Png) {
      const auto png = EncodePng(RenderPreview(r.Picture, r.Region));
      produced.Output.assign(png.begin(), png.end());
    } else {
      CheckRegionOutput(r.Region, format, destination);
      produced.Output = RenderRegion(r.Region, format, r.Width, r.Height);
    }
  }
  if (summary)
    produced.Summary = options.Json ? PictureJson(options, path, r, std::chrono::steady_clock::now() - start)
                                    : PictureSummary(options, path, r.Width, r.Height, r.Region, r.ScanEmpty);
  return produced;
}

// The bytes a successful run prints for one input: its summary or its output.
std::string Produce(const TRgnEditOptions& options, const std::string& path, std::istream* in, unsigned threads,
                    const std::string& destination) {
  TProduced produced = ProduceBoth(options, path, in, threads, !options.Summary, options.Summary, destination);
  return options.Summary ? std::move(produced.Summary) : std::move(produced.Output);
}

// --from: the region a form stores for a shaped button, decoded.
std::string ProduceFromForm(const TRgnEditOptions& options, std::istream* in, const std::string& destination) {
  const auto start = std::chrono::steady_clock::now();
  TFormFile form;
  LoadShapedButton(options.FromForm, options.Component, form);
  const TFormProperty* stored = FindFormProperty(*form.Button, kRegionProperty);
  if (!stored) throw EPathError(options.FromForm, options.Component + " has no " + kRegionProperty);
  if (stored->Value.Kind != TFormValueKind::String)
    throw EPathError(options.FromForm, "line " + IntToStr(stored->Line) + ": the " + kRegionProperty + " of " +
                                           options.Component + " is not a string");
  TRegion region;
  try {
    region = RegionFromText(stored->Value.Text);
  } catch (const Exception& e) {
    throw EPathError(options.FromForm, "line " + IntToStr(stored->Line) + ": " + options.Component + "." +
                                           kRegionProperty + ": " + e.Message());
  }
  if (options.Summary)
    return RegionSummary(options, options.FromForm + ": " + options.Component, region,
                         std::chrono::steady_clock::now() - start);
  if (options.EffectiveFormat() == TOutputFormat::Png) {
    const auto png =
        EncodePng(RenderPreview(ComposeOver(LoadPicture(options.InputPath, in), options.BackColor), region));
    return std::string(png.begin(), png.end());
  }
  CheckRegionOutput(region, options.EffectiveFormat(), destination);
  return RenderDecoded(region, options.EffectiveFormat());
}

// --into: the form file with the picture's region stored for the shaped button, nothing else changed.
// Returns the summary line when one is asked for.
std::string StoreIntoForm(const TRgnEditOptions& options, std::istream* in, unsigned threads) {
  const auto start = std::chrono::steady_clock::now();
  {
    // A form that cannot take the region is refused before the picture is scanned.
    TFormFile form;
    LoadShapedButton(options.IntoForm, options.Component, form);
  }
  const TPictureRegion r = ComputeRegion(options, options.InputPath, in, threads);
  try {
    CheckWriteLimit(options.IntoForm, LeastDfmSize(r.Region), FileLimits::Form, /*atLeast=*/true);
  } catch (const Exception& e) {
    throw EPathError(options.IntoForm, e.Message());
  }
  const TFormValue value = TFormValue::String(RegionToText(r.Region));
  {
    // Held from reading the form to its rename, so runs on one form (make -j) each build on the
    // last one's result instead of losing it.
    std::optional<TFileLock> lock;
    try {
      lock.emplace(options.IntoForm, kFormLockWait);
    } catch (const Exception& e) {
      throw EPathError(options.IntoForm, e.Message());
    }
    TFormFile form;
    LoadShapedButton(options.IntoForm, options.Component, form);
    const TFormProperty* stored = FindFormProperty(*form.Button, kRegionProperty);
    const std::string edited =
        stored ? ReplaceFormProperty(form.Text, *stored, value)
               : InsertFormProperty(form.Text, *form.Button, RegionPropertyPlace(*form.Button), kRegionProperty, value);
    // A form that already holds this region is left as it is, so a build step that reruns finds it untouched.
    if (edited != form.Text) {
      try {
        CheckFormWritable(options.IntoForm, edited);
        WriteFileSafely(options.IntoForm, edited);
      } catch (const Exception& e) {
        throw EPathError(options.IntoForm, e.Message());
      }
    }
  }
  if (!options.Summary) return {};
  if (options.Json) return PictureJson(options, options.InputPath, r, std::chrono::steady_clock::now() - start);
  return PictureSummary(options, options.InputPath, r.Width, r.Height, r.Region, r.ScanEmpty);
}

// The most a batch's inputs at work may take together: half of the machine's memory.
std::int64_t BatchMemoryBudget() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return std::int64_t(4) << 30;
  return std::int64_t(pages) * pageSize / 2;
}

// The size a PNG or JPEG file may decode to: a PNG's from its header, a JPEG's from its frame
// header, or the largest picture allowed where that cannot be told (a JPEG's frame header lies
// behind markers of any length).
TPoint DecodedSize(TFileHead& head) {
  const auto largest = TPoint{int(TBitmap::MaxPixels / 65536), 65536};
  if (head.Format == TPictureFormat::Png) {
    if (head.Size < 24) return largest;
    auto be32 = [&](int at) {
      return std::uint32_t(head.Bytes[at]) << 24 | std::uint32_t(head.Bytes[at + 1]) << 16 |
             std::uint32_t(head.Bytes[at + 2]) << 8 | head.Bytes[at + 3];
    };
    const std::uint64_t w = be32(16), h = be32(20);
    // The reader refuses what passes its limits; such a file is sized as the largest it takes.
    if (w == 0 || h == 0 || w * h > std::uint64_t(TBitmap::MaxPixels)) return largest;
    return TPoint{int(w), int(h)};
  }
  std::ifstream& file = head.File;
  file.clear();
  file.seekg(2);
  std::uint8_t m[9];
  for (std::streamoff at = 2; at < (1 << 20) && file.read(reinterpret_cast<char*>(m), 4);) {
    if (m[0] != 0xFF) break;
    const unsigned kind = m[1], length = unsigned(m[2]) << 8 | m[3];
    const bool frame = kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC;
    if (frame) {
      if (!file.read(reinterpret_cast<char*>(m + 4), 5)) break;
      const int h = int(m[5]) << 8 | m[6], w = int(m[7]) << 8 | m[8];
      if (w == 0 || h == 0) break;
      return TPoint{w, h};
    }
    if (length < 2) break;
    at += 2 + length;
    file.seekg(at);
  }
  return largest;
}

// The most memory an input may take while it is worked on: its pixels where they are held whole
// (with the alpha plane and the composed copy of a PNG or JPEG, and the preview's copies for png),
// the bands of a streamed scan, and the region at its largest (a rectangle for every other pixel of
// every row, held twice while the parts are joined) with its rendering. 0 when the input cannot be
// read: it fails at once.
std::int64_t WorstCaseBytes(const TRgnEditOptions& options, const std::string& path, unsigned threads) {
  if (path == "-") return 0;  // standard input: read once, within its own limit
  if (options.Decode) {
    // The text, the region it decodes to (16 bytes for every 32 characters) and its rendering.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : std::int64_t(size) * 3;
  }
  const bool png = options.EffectiveFormat() == TOutputFormat::Png;
  std::int64_t w = 0, h = 0, held = 0;
  TFileHead head;
  ReadFileHead(path, head);
  if (DecodedWhole(head.Format)) {
    const TPoint size = DecodedSize(head);
    w = size.X;
    h = size.Y;
    held = w * h * (png ? 18 + 5 : 9);
  } else {
    std::unique_ptr<TBmpRows> rows;
    try {
      rows = TBmpRows::Open(path);
    } catch (const Exception&) {
      return 0;
    }
    w = rows->Width();
    h = rows->Height();
    held =
        !png && rows->Streams() ? std::int64_t(threads) * StreamBandBytes(w, options.Smooth) : w * h * (png ? 18 : 4);
  }
  const bool output = !options.OutDir.empty() || !options.Summary;
  return h * ((w + 1) / 2) * (32 + (output ? 64 : 0)) + held;
}

// Admits inputs in order while what they may take fits the budget; one that alone exceeds it
// waits until nothing else is at work.
class TMemoryGate {
 public:
  explicit TMemoryGate(std::int64_t budget) noexcept : FBudget(budget) {}
  void Admit(std::size_t index, std::int64_t bytes) {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return FNext == index && (FUsed == 0 || FUsed + bytes <= FBudget); });
    FUsed += bytes;
    ++FNext;
    FChanged.notify_all();
  }
  void Release(std::int64_t bytes) {
    {
      std::lock_guard lock(FMutex);
      FUsed -= bytes;
    }
    FChanged.notify_all();
  }

 private:
  const std::int64_t FBudget;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::size_t FNext = 0;  // the input admitted next
  std::int64_t FUsed = 0;
};

// Several inputs, or --out-dir: a few at a time, each written (or summarised) as it is done.
class TBatch {
 public:
  TBatch(const TRgnEditOptions& options, const TRunInputs& inputs, std::ostream& out, std::ostream& err,
         std::istream* in, bool progress)
      : FOptions(options),
        FInputs(inputs),
        FOut(out),
        FErr(err),
        FIn(in),
        FProgress(progress),
        FGate(BatchMemoryBudget()),
        FLines(options.Inputs.size()),
        FDone(options.Inputs.size(), 0) {}

  int Run() {
    const std::size_t count = FOptions.Inputs.size();
    TCorePool& pool = TCorePool::Instance();
    const unsigned cores = FOptions.Threads ? FOptions.Threads : pool.Cores();
    // One job per core by default, as many processes would run; a picture's scan borrows the cores
    // the others leave idle. The jobs themselves are threads, so --threads bounds them too.
    unsigned jobs = FOptions.Jobs ? FOptions.Jobs : cores;
    if (FOptions.Threads) jobs = std::min(jobs, FOptions.Threads);
    jobs = static_cast<unsigned>(std::clamp<std::size_t>(count, 1, std::max(jobs, 1u)));
    const TCorePool::TLimit limit(pool, cores, jobs);
    FThreads = cores;
    if (!FOptions.OutDir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(FOptions.OutDir, ec);
      if (ec) {
        FErr << "rgnedit: " << FOptions.OutDir << ": cannot create the folder: " << ec.message() << '\n';
        return 1;
      }
    }
    {
      // The calling thread is one of the jobs.
      std::vector<std::jthread> workers;
      for (unsigned j = 1; j < jobs; ++j) workers.emplace_back([this] { Work(); });
      Work();
    }
    if (FProgress) FErr << "\r\033[K" << std::flush;
    return FWorst;
  }

 private:
  void Work() {
    for (;;) {
      const std::size_t i = FNext.fetch_add(1);
      if (i >= FOptions.Inputs.size()) return;
      const std::string& input = FOptions.Inputs[i];
      std::string line, failure, failedPath = input;
      // Every input passes the gate, also one whose size cannot be told: those after it wait for it.
      std::int64_t admitted = 0;
      try {
        admitted = WorstCaseBytes(FOptions, input, FThreads);
      } catch (...) {
        admitted = 0;  // it fails on its own below
      }
      FGate.Admit(i, admitted);
      try {
        const bool toFolder = !FOptions.OutDir.empty();
        const std::string output = toFolder ? OutDirPath(FOptions, input) : std::string();
        TProduced produced = ProduceBoth(FOptions, input, FIn, 0, toFolder, FOptions.Summary, output);
        if (toFolder) {
          failedPath = output;
          FInputs.CheckNotInput(output);
          if (IsReadBack(FOptions.EffectiveFormat()))
            WriteFileSafely(output, produced.Output, FileLimits::RegionString);
          else
            WriteFileSafely(output, produced.Output);
        }
        line = std::move(produced.Summary);
      } catch (const std::bad_alloc&) {
        failure = "out of memory";
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = "an unknown exception was raised";
      }
      FGate.Release(admitted);
      Finish(i, std::move(line), failedPath, failure);
    }
  }

  void Finish(std::size_t i, std::string line, const std::string& path, const std::string& failure) {
    std::lock_guard lock(FMutex);
    if (!failure.empty()) {
      FWorst = std::max(FWorst, 1);
      if (FProgress) FErr << "\r\033[K";
      FErr << "rgnedit: " << path << ": " << failure << '\n';
      if (FOptions.Json) line = JsonError(FOptions.Inputs[i], failure);
    }
    FLines[i] = std::move(line);
    FDone[i] = true;
    // Lines go out in the order of the inputs, each as soon as those before it are done.
    while (FPrinted < FLines.size() && FDone[FPrinted]) {
      FOut << FLines[FPrinted];
      FLines[FPrinted].clear();
      ++FPrinted;
    }
    FOut.flush();
    if (!FOut && FWorst < 1) {
      FErr << "rgnedit: Cannot write standard output\n";
      FWorst = 1;
    }
    ++FFinished;
    if (FProgress)
      FErr << "\rrgnedit: " << FFinished << "/" << FLines.size() << " done" << (FWorst ? ", failures named above" : "")
           << std::flush;
  }

  const TRgnEditOptions& FOptions;
  const TRunInputs& FInputs;
  std::ostream& FOut;
  std::ostream& FErr;
  std::istream* FIn;
  const bool FProgress;
  TMemoryGate FGate;
  unsigned FThreads = 1;  // the threads a picture may use at most
  std::atomic<std::size_t> FNext{0};
  std::mutex FMutex;
  std::vector<std::string> FLines;
  std::vector<char> FDone;
  std::size_t FPrinted = 0;
  std::size_t FFinished = 0;
  int FWorst = 0;
};

}  // namespace

std::string RegionToRectsText(const TRegion& region) {
  std::string text;
  text.reserve(32 + 24 * region.Count());
  auto appendRect = [&text](const TRect& r) {
    AppendInt(text, r.Left);
    text += ' ';
    AppendInt(text, r.Top);
    text += ' ';
    AppendInt(text, r.Right);
    text += ' ';
    AppendInt(text, r.Bottom);
    text += '\n';
  };
  text += "nCount ";
  AppendInt(text, static_cast<long long>(region.Count()));
  text += " bound ";
  appendRect(region.Bounds());
  for (const TRect& r : region.Rects()) appendRect(r);
  return text;
}

// Sizes are worked out in 64 bits: a rectangle may span the whole int range.
std::string RegionToSvg(const TRegion& region, int width, int height) {
  std::string text;
  text.reserve(256 + 48 * region.Count());
  // The view box spans the picture and every rectangle, also those at negative coordinates.
  std::int64_t x0 = 0, y0 = 0, x1 = width, y1 = height;
  if (!region.IsEmpty()) {
    const TRect b = region.Bounds();
    x0 = std::min<std::int64_t>(x0, b.Left);
    y0 = std::min<std::int64_t>(y0, b.Top);
    x1 = std::max<std::int64_t>(x1, b.Right);
    y1 = std::max<std::int64_t>(y1, b.Bottom);
  }
  const std::string w = IntToStr(x1 - x0), h = IntToStr(y1 - y0);
  text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"" +
          IntToStr(x0) + " " + IntToStr(y0) + " " + w + " " + h +
          "\" shape-rendering=\"crispEdges\">\n<g fill=\"black\">\n";
  for (const TRect& r : region.Rects()) {
    text += "<rect x=\"";
    AppendInt(text, r.Left);
    text += "\" y=\"";
    AppendInt(text, r.Top);
    text += "\" width=\"";
    AppendInt(text, std::int64_t(r.Right) - r.Left);
    text += "\" height=\"";
    AppendInt(text, std::int64_t(r.Bottom) - r.Top);
    text += "\"/>\n";
  }
  text += "</g>\n</svg>\n";
  return text;
}

TBitmap RenderPreview(const TBitmap& picture, const TRegion& region) {
  TBitmap overlay(picture.Width(), picture.Height(), picture.PixelFormat(), clBlack);
  FillRgn(overlay, region, TBrushSpec{clWhite, TBrushStyle::bsDiagCross});
  TBitmap view = picture;
  Draw(view, 0, 0, overlay, cmSrcInvert);
  return view;
}

std::vector<std::uint8_t> EncodePng(const TBitmap& picture) {
  if (picture.Empty())
    throw EInvalidGraphic("the picture has no pixels (" + IntToStr(picture.Width()) + " x " +
                          IntToStr(picture.Height()) + "), so there is no preview to write");
  const std::size_t w = static_cast<std::size_t>(picture.Width());
  std::vector<std::uint8_t> rgb(w * static_cast<std::size_t>(picture.Height()) * 3);
  std::uint8_t* p = rgb.data();
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint32_t* row = picture.ScanLine(y);
    for (std::size_t x = 0; x < w; ++x) {
      *p++ = static_cast<std::uint8_t>(row[x]);
      *p++ = static_cast<std::uint8_t>(row[x] >> 8);
      *p++ = static_cast<std::uint8_t>(row[x] >> 16);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.Width());
  image.height = static_cast<png_uint_32>(picture.Height());
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    throw EInvalidGraphic("cannot encode the preview as PNG: " + message);
  }
  std::vector<std::uint8_t> png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    throw EInvalidGraphic("cannot encode the preview as PNG: " + message);
  }
  png_image_free(&image);
  png.resize(size);
  return png;
}

int RunRgnEdit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool stdoutIsTerminal,
               std::istream* in, bool stderrIsTerminal) {
  const TParseResult parsed = ParseOptions(args);
  if (const auto* usage = std::get_if<TUsageError>(&parsed)) {
    err << "rgnedit: " << usage->Problem << "; try 'rgnedit --help'\n";
    return 2;
  }
  const TRgnEditOptions& options = std::get<TRgnEditOptions>(parsed);
  if (options.Help) {
    out << kUsageText;
    return out.flush() ? 0 : 1;
  }
  if (options.Version) {
    out << kVersion << '\n';
    return out.flush() ? 0 : 1;
  }
  const TOutputFormat format = options.EffectiveFormat();
  const bool toStdout =
      (options.OutputPath.empty() || options.OutputPath == "-") && options.OutDir.empty() && options.IntoForm.empty();
  if (!options.Summary && toStdout && stdoutIsTerminal && IsBinary(format)) {
    err << "rgnedit: the " << FormatName(format)
        << " format is binary and standard output is a terminal; use -o FILE or --format rects\n";
    return 2;
  }
  const TRunInputs inputs(options);
  if (options.Inputs.size() > 1 || !options.OutDir.empty())
    return TBatch(options, inputs, out, err, in, stderrIsTerminal && options.Inputs.size() > 1).Run();

  const unsigned threads = 0;  // as many as the picture is worth
  const std::string target = toStdout ? "standard output" : options.OutputPath;
  // What the summary names; a failure's JSON line names it too.
  const std::string subject =
      options.FromForm.empty() ? options.InputPath : options.FromForm + ": " + options.Component;
  TCorePool& pool = TCorePool::Instance();
  const TCorePool::TLimit limit(pool, options.Threads ? options.Threads : pool.Cores(), 1);
  std::string bytes;
  auto fail = [&](const std::string& path, const std::string& message) {
    err << "rgnedit: " << path << ": " << message << '\n';
    // One line for the input, also when it failed; a summary bound for a file leaves that file as it was.
    if (options.Json && (options.OutputPath.empty() || options.OutputPath == "-")) {
      out << JsonError(subject, path == subject || path == options.InputPath ? message : path + ": " + message);
      out.flush();
    }
    return 1;
  };
  try {
    if (!options.IntoForm.empty())
      bytes = StoreIntoForm(options, in, threads);
    else if (!options.FromForm.empty())
      bytes = ProduceFromForm(options, in, target);
    else
      bytes = Produce(options, options.InputPath, in, threads, target);
  } catch (const EPathError& e) {
    return fail(e.Path(), e.Message());
  } catch (const Exception& e) {
    return fail(options.InputPath, e.Message());
  } catch (const std::bad_alloc&) {
    return fail(options.InputPath, "out of memory");
  } catch (const std::exception& e) {
    return fail(options.InputPath, e.what());
  } catch (...) {
    return fail(options.InputPath, "an unknown exception was raised");
  }
  try {
    const std::string path = options.IntoForm.empty() ? options.OutputPath : std::string();
    inputs.CheckNotInput(path);
    if (!options.Summary && IsReadBack(format)) CheckWriteLimit(target, bytes.size(), FileLimits::RegionString);
    WriteResult(path, bytes, out);
  } catch (const std::bad_alloc&) {
    err << "rgnedit: " << target << ": out of memory\n";
    return 1;
  } catch (const std::exception& e) {
    err << "rgnedit: " << target << ": " << e.what() << '\n';
    return 1;
  }
  return 0;
}
