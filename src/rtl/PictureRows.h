// A picture read band by band instead of whole: what a scan needs when the picture's pixels need not
// stay in memory. TBmpRows reads an uncompressed BMP file's rows with pread as they are asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TPictureRows {
 public:
  virtual ~TPictureRows() = default;
  virtual int Width() const noexcept = 0;
  virtual int Height() const noexcept = 0;
  // Rows [first, last) from the top, row first at dst, Width() pixels a row, each pixel as TBitmap
  // keeps it. Safe to call on several threads at once.
  virtual void ReadRows(int first, int last, std::uint32_t* dst) const = 0;
};

class TBmpRows final : public TPictureRows {
 public:
  // A picture of more than TBitmap::MaxPixels is read row by row only while its rows are at most
  // this wide, so that the rows a scan holds stay a few megabytes.
  static constexpr std::int64_t MaxStreamWidth = 65536;

  // Opens a BMP file and checks its header and size as TBitmap::LoadFromFile does, throwing the
  // same errors. A picture that Streams() is accepted up to the file size limit.
  static std::unique_ptr<TBmpRows> Open(const std::string& path);
  // Whether ReadRows may be used: not for RLE data, nor for an indexed picture with a palette short
  // of its bit count (its bad indices are found only by decoding it), which LoadFromFile reads whole.
  bool Streams() const noexcept;

  ~TBmpRows() override;
  TBmpRows(const TBmpRows&) = delete;
  TBmpRows& operator=(const TBmpRows&) = delete;

  int Width() const noexcept override;
  int Height() const noexcept override;
  void ReadRows(int first, int last, std::uint32_t* dst) const override;

  struct TState;

 private:
  explicit TBmpRows(std::unique_ptr<TState> state) noexcept;
  std::unique_ptr<TState> FState;
};
