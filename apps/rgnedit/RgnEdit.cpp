#include "RgnEdit.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <ostream>
#include <thread>

#include "orbiRGNeditorPRO/RgnCalcPRO.h"
#include "rtl/Raster.h"
#include "rtl/RegionText.h"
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

bool IsBinary(TOutputFormat format) { return format != TOutputFormat::Rects && format != TOutputFormat::Svg; }

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EFOpenError(std::string("cannot open: ") + std::strerror(errno));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EFOpenError(std::string("cannot read: ") + std::strerror(errno));
  return text;
}

// Closes the descriptor and removes the temporary file unless the rename took it over.
class TTempFile {
 public:
  explicit TTempFile(const std::string& target) : FPath(target + ".XXXXXX") {
    FFd = ::mkstemp(FPath.data());
    if (FFd < 0) throw EFOpenError(std::string("cannot create a file beside it: ") + std::strerror(errno));
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  ~TTempFile() {
    if (FFd >= 0) ::close(FFd);
    if (!FCommitted) ::unlink(FPath.c_str());
  }

  void Write(const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      const ssize_t n = ::write(FFd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EFOpenError(std::string("cannot write: ") + std::strerror(errno));
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  // Gives the file the mode a plain create would (or the replaced file's), then renames it over target.
  void Commit(const std::string& target) {
    struct stat existing {};
    mode_t mode;
    if (::stat(target.c_str(), &existing) == 0) {
      mode = existing.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    ::fchmod(FFd, mode);
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0) throw EFOpenError(std::string("cannot write: ") + std::strerror(errno));
    if (::rename(FPath.c_str(), target.c_str()) != 0)
      throw EFOpenError(std::string("cannot replace: ") + std::strerror(errno));
    FCommitted = true;
  }

 private:
  std::string FPath;
  int FFd = -1;
  bool FCommitted = false;
};

void WriteOutput(const std::string& bytes, const TRgnEditOptions& options, std::ostream& out) {
  if (options.OutputPath.empty()) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) throw EFOpenError("cannot write to standard output");
    return;
  }
  TTempFile temp(options.OutputPath);
  temp.Write(bytes);
  temp.Commit(options.OutputPath);
}

std::string PictureSummary(const TRgnEditOptions& options, const TBitmap& picture, const TRegion& region,
                           bool scanEmpty) {
  std::string line = options.InputPath + ": " + IntToStr(picture.Width()) + "x" + IntToStr(picture.Height()) + ", ";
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

// The bytes a successful run prints. Throws Exception when the input cannot be read or decoded.
std::string Produce(const TRgnEditOptions& options) {
  if (options.Decode) {
    const TRegion region = RegionFromText(ReadWholeFile(options.InputPath));
    if (options.Summary)
      return options.InputPath + ": region string " + Plural(2 * region.RegionDataSize(), "character") + ": " +
             Plural(region.Count(), "rectangle") + ", bound " + BoundText(region.Bounds()) + "\n";
    const TRect b = region.Bounds();
    return RenderRegion(region, options.EffectiveFormat(), std::max(b.Right, 0), std::max(b.Bottom, 0));
  }

  TBitmap picture;
  picture.LoadFromFile(options.InputPath);
  const unsigned threads = options.Threads ? options.Threads : std::max(1u, std::thread::hardware_concurrency());
  const TScanResult scan = ScanFast(picture, ToScanSettings(options), threads);
  const TRegion region = HandOverRegion(scan, options.BackMode, options.ViewWidth, options.ViewHeight);

  if (options.Summary) return PictureSummary(options, picture, region, scan.Empty);
  const TOutputFormat format = options.EffectiveFormat();
  if (format == TOutputFormat::Png) {
    const auto png = EncodePng(RenderPreview(picture, region));
    return std::string(png.begin(), png.end());
  }
  return RenderRegion(region, format, picture.Width(), picture.Height());
}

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

std::string RegionToSvg(const TRegion& region, int width, int height) {
  std::string text;
  text.reserve(256 + 48 * region.Count());
  const std::string w = IntToStr(width), h = IntToStr(height);
  text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w +
          " " + h + "\" shape-rendering=\"crispEdges\">\n<g fill=\"black\">\n";
  for (const TRect& r : region.Rects()) {
    text += "<rect x=\"";
    AppendInt(text, r.Left);
    text += "\" y=\"";
    AppendInt(text, r.Top);
    text += "\" width=\"";
    AppendInt(text, r.Width());
    text += "\" height=\"";
    AppendInt(text, r.Height());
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

int RunRgnEdit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool stdoutIsTerminal) {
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
  if (!options.Summary && options.OutputPath.empty() && stdoutIsTerminal && IsBinary(format)) {
    err << "rgnedit: the " << FormatName(format)
        << " format is binary and standard output is a terminal; use -o FILE or --format rects\n";
    return 2;
  }

  std::string bytes;
  try {
    bytes = Produce(options);
  } catch (const Exception& e) {
    err << "rgnedit: " << options.InputPath << ": " << e.Message() << '\n';
    return 1;
  } catch (const std::bad_alloc&) {
    err << "rgnedit: " << options.InputPath << ": out of memory\n";
    return 1;
  }
  try {
    WriteOutput(bytes, options, out);
  } catch (const Exception& e) {
    err << "rgnedit: " << (options.OutputPath.empty() ? "standard output" : options.OutputPath) << ": " << e.Message()
        << '\n';
    return 1;
  }
  return 0;
}
