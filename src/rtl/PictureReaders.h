// Inside the picture readers: the bytes of a file or of memory as one stream, and the decoders'
// way into a picture's storage. Not for use outside rtl.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Bitmap.h"

// A picture's bytes in order, from memory or from a file descriptor read in 64 KiB pieces. It
// never gives more than Size() bytes, the size the file had when it was opened, so a file read
// from disk and its bytes in memory decode alike. Nothing here throws: a read error ends the stream
// and is kept for the caller to report.
class TPictureInput {
 public:
  TPictureInput(const std::uint8_t* data, std::size_t size) noexcept : FData(data), FSize(size) {}
  TPictureInput(int fd, std::size_t size) noexcept : FFd(fd), FSize(size) {}

  std::size_t Size() const noexcept { return FSize; }
  std::size_t Position() const noexcept { return FPosition; }
  // The next bytes, at most want of them; got is 0 only at the end or after a read error.
  const std::uint8_t* Next(std::size_t want, std::size_t& got) noexcept;
  // errno of a failed read, 0 when none failed.
  int ReadError() const noexcept { return FError; }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;

  const std::uint8_t* FData = nullptr;
  int FFd = -1;
  std::size_t FSize = 0;
  std::size_t FPosition = 0;
  int FError = 0;
  std::vector<std::uint8_t> FBuffer;
};

// Allocation of a decoded picture, after every check of its header.
class TPictureWriter {
 public:
  // The picture made width x height, every pixel still to be written (throws EOutOfResources when
  // memory runs out).
  static std::uint32_t* Allocate(TBitmap& picture, int width, int height, TPixelFormat format);
  // An alpha plane still to be written.
  static std::uint8_t* AllocateAlpha(TBitmap& picture);
};

// "KIND image "NAME" is not valid: " (no quoted name when name is empty).
std::string InvalidPicturePrefix(const char* kind, const std::string& name);
// A read error of input, as EFOpenError: "Cannot read file "NAME": REASON".
[[noreturn]] void ThrowReadError(const std::string& name, int error);

TBitmap DecodePng(TPictureInput& input, const std::string& name);
TBitmap DecodeJpeg(TPictureInput& input, const std::string& name);
