#include "RgnEdit.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <map>
#include <mutex>
#include <new>
#include <ostream>
#include <thread>

#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "rtl/FormText.h"
#include "rtl/Picture.h"
#include "rtl/Raster.h"
#include "rtl/ReadFile.h"
#include "rtl/RegionText.h"
#include "rtl/SafeWrite.h"
#include "rtl/SysUtils.h"

namespace {

constexpr const char* kVersion = "rgnedit 1.2";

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

// A region string is at most 32 characters a rectangle; 512 MiB holds 16 million rectangles, more
// than the largest picture's region of honest shape.
constexpr std::int64_t MaxRegionTextSize = 512ll * 1024 * 1024;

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

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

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
    form.Text = ReadFileLimited(path, kMaxFormTextSize, "a form");
    form.Tree = ParseFormText(form.Text);
  } catch (const Exception& e) {
    throw EPathError(path, e.Message());
  }
  form.Button = FindFormObject(form.Tree, component);
  if (!form.Button) throw EPathError(path, "no component named " + component);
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

std::string PictureSummary(const TRgnEditOptions& options, const std::string& path, const TBitmap& picture,
                           const TRegion& region, bool scanEmpty) {
  std::string line = path + ": " + IntToStr(picture.Width()) + "x" + IntToStr(picture.Height()) + ", ";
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

// The region the editor's Ok stores for a picture, with what its summary tells.
struct TPictureRegion {
  TBitmap Picture;
  TRegion Region;
  bool ScanEmpty = false;
};

// threads: the most scan threads for it (0: no bound); a small picture takes fewer, --threads exactly.
TPictureRegion ComputeRegion(const TRgnEditOptions& options, const std::string& path, std::istream* in,
                             unsigned threads) {
  TPictureRegion result;
  // As the dialog shows and keys it: transparency over the back colour (the preview shows this too).
  result.Picture = ComposeOver(LoadPicture(path, in), options.BackColor);
  unsigned scanThreads = ScanThreads(result.Picture);
  if (threads) scanThreads = std::min(scanThreads, threads);
  if (options.Threads) scanThreads = options.Threads;
  const TScanResult scan = ScanFast(result.Picture, ToScanSettings(options), scanThreads);
  result.Region = HandOverRegion(scan, options.BackMode, options.ViewWidth, options.ViewHeight);
  result.ScanEmpty = scan.Empty;
  return result;
}

std::string PictureJson(const TRgnEditOptions& options, const std::string& path, const TPictureRegion& r,
                        std::chrono::steady_clock::duration elapsed) {
  return "{\"file\":" + JsonString(path) + ",\"width\":" + IntToStr(r.Picture.Width()) +
         ",\"height\":" + IntToStr(r.Picture.Height()) + ",\"mode\":\"" +
         (options.BackMode ? "background" : "foreground") +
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
    return "{\"file\":" + JsonString(what) + ",\"rectangles\":" + IntToStr(static_cast<std::int64_t>(region.Count())) +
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

// Throws Exception when the input cannot be read or decoded.
TProduced ProduceBoth(const TRgnEditOptions& options, const std::string& path, std::istream* in, unsigned threads,
                      bool output, bool summary) {
  const auto start = std::chrono::steady_clock::now();
  TProduced produced;
  if (options.Decode) {
    const TRegion region = RegionFromText(RegionTextOf(ReadInput(path, in, MaxRegionTextSize, "a region string")));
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
      produced.Output = RenderRegion(r.Region, format, r.Picture.Width(), r.Picture.Height());
    }
  }
  if (summary)
    produced.Summary = options.Json ? PictureJson(options, path, r, std::chrono::steady_clock::now() - start)
                                    : PictureSummary(options, path, r.Picture, r.Region, r.ScanEmpty);
  return produced;
}

// The bytes a successful run prints for one input: its summary or its output.
std::string Produce(const TRgnEditOptions& options, const std::string& path, std::istream* in, unsigned threads) {
  TProduced produced = ProduceBoth(options, path, in, threads, !options.Summary, options.Summary);
  return options.Summary ? std::move(produced.Summary) : std::move(produced.Output);
}

// --from: the region a form stores for a shaped button, decoded.
std::string ProduceFromForm(const TRgnEditOptions& options, std::istream* in) {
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
  return RenderDecoded(region, options.EffectiveFormat());
}

// --into: the form file with the picture's region stored for the shaped button, nothing else changed.
// Returns the summary line when one is asked for.
std::string StoreIntoForm(const TRgnEditOptions& options, std::istream* in, unsigned threads) {
  const auto start = std::chrono::steady_clock::now();
  TFormFile form;
  LoadShapedButton(options.IntoForm, options.Component, form);
  const TPictureRegion r = ComputeRegion(options, options.InputPath, in, threads);
  const TFormValue value = TFormValue::String(RegionToText(r.Region));
  const TFormProperty* stored = FindFormProperty(*form.Button, kRegionProperty);
  const std::string edited =
      stored ? ReplaceFormProperty(form.Text, *stored, value)
             : InsertFormProperty(form.Text, *form.Button, RegionPropertyPlace(*form.Button), kRegionProperty, value);
  // A form that already holds this region is left as it is, so a build step that reruns finds it untouched.
  if (edited != form.Text) {
    try {
      WriteFileSafely(options.IntoForm, edited);
    } catch (const Exception& e) {
      throw EPathError(options.IntoForm, e.Message());
    }
  }
  if (!options.Summary) return {};
  if (options.Json) return PictureJson(options, options.InputPath, r, std::chrono::steady_clock::now() - start);
  return PictureSummary(options, options.InputPath, r.Picture, r.Region, r.ScanEmpty);
}

unsigned Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// Several inputs, or --out-dir: a few at a time, each written (or summarised) as it is done.
class TBatch {
 public:
  TBatch(const TRgnEditOptions& options, std::ostream& out, std::ostream& err, std::istream* in, bool progress)
      : FOptions(options),
        FOut(out),
        FErr(err),
        FIn(in),
        FProgress(progress),
        FLines(options.Inputs.size()),
        FDone(options.Inputs.size(), 0) {}

  int Run() {
    const std::size_t count = FOptions.Inputs.size();
    const unsigned jobs =
        static_cast<unsigned>(std::min<std::size_t>(count, FOptions.Jobs ? FOptions.Jobs : std::min(4u, Cores())));
    const unsigned threads = std::max(1u, Cores() / jobs);  // a bound per picture; --threads overrides it
    if (!FOptions.OutDir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(FOptions.OutDir, ec);
      if (ec) {
        FErr << "rgnedit: " << FOptions.OutDir << ": cannot create the folder: " << ec.message() << '\n';
        return 1;
      }
    }
    {
      std::vector<std::jthread> workers;
      for (unsigned j = 0; j < jobs; ++j) workers.emplace_back([this, threads] { Work(threads); });
    }
    if (FProgress) FErr << "\r\033[K" << std::flush;
    return FWorst;
  }

 private:
  void Work(unsigned threads) {
    for (;;) {
      const std::size_t i = FNext.fetch_add(1);
      if (i >= FOptions.Inputs.size()) return;
      const std::string& input = FOptions.Inputs[i];
      std::string line, failure, failedPath = input;
      try {
        const bool toFolder = !FOptions.OutDir.empty();
        TProduced produced = ProduceBoth(FOptions, input, FIn, threads, toFolder, FOptions.Summary);
        if (toFolder) {
          failedPath = OutDirPath(FOptions, input);
          WriteFileSafely(failedPath, produced.Output);
        }
        line = std::move(produced.Summary);
      } catch (const std::bad_alloc&) {
        failure = "out of memory";
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = "an unknown exception was raised";
      }
      Finish(i, std::move(line), failedPath, failure);
    }
  }

  void Finish(std::size_t i, std::string line, const std::string& path, const std::string& failure) {
    std::lock_guard lock(FMutex);
    if (!failure.empty()) {
      FWorst = std::max(FWorst, 1);
      if (FProgress) FErr << "\r\033[K";
      FErr << "rgnedit: " << path << ": " << failure << '\n';
      if (FOptions.Json)
        line = "{\"file\":" + JsonString(FOptions.Inputs[i]) + ",\"error\":" + JsonString(failure) + "}\n";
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
  std::ostream& FOut;
  std::ostream& FErr;
  std::istream* FIn;
  const bool FProgress;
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
  if (options.Inputs.size() > 1 || !options.OutDir.empty())
    return TBatch(options, out, err, in, stderrIsTerminal && options.Inputs.size() > 1).Run();

  const unsigned threads = 0;  // as many as the picture is worth
  std::string bytes;
  try {
    if (!options.IntoForm.empty())
      bytes = StoreIntoForm(options, in, threads);
    else if (!options.FromForm.empty())
      bytes = ProduceFromForm(options, in);
    else
      bytes = Produce(options, options.InputPath, in, threads);
  } catch (const EPathError& e) {
    err << "rgnedit: " << e.Path() << ": " << e.Message() << '\n';
    return 1;
  } catch (const Exception& e) {
    err << "rgnedit: " << options.InputPath << ": " << e.Message() << '\n';
    return 1;
  } catch (const std::bad_alloc&) {
    err << "rgnedit: " << options.InputPath << ": out of memory\n";
    return 1;
  } catch (const std::exception& e) {
    err << "rgnedit: " << options.InputPath << ": " << e.what() << '\n';
    return 1;
  } catch (...) {
    err << "rgnedit: " << options.InputPath << ": an unknown exception was raised\n";
    return 1;
  }
  const std::string target = toStdout ? "standard output" : options.OutputPath;
  try {
    WriteResult(options.IntoForm.empty() ? options.OutputPath : std::string(), bytes, out);
  } catch (const std::bad_alloc&) {
    err << "rgnedit: " << target << ": out of memory\n";
    return 1;
  } catch (const std::exception& e) {
    err << "rgnedit: " << target << ": " << e.what() << '\n';
    return 1;
  }
  return 0;
}
