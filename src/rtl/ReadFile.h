// Reading a whole file the bounded way: only a regular file, only up to a stated size, checked
// before a byte is read.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/FileDescriptor.h"
#include "rtl/FileLimits.h"

// The file's bytes. Throws EFileError ("Cannot read file "PATH": reason") when it cannot be opened
// or read, is not a regular file, or holds more than maxBytes (what names the kind of file in that
// message, e.g. "a form").
std::string ReadFileLimited(const std::string& path, std::int64_t maxBytes, const std::string& what);
// The same with a kind of file's limit from the one table (rtl/FileLimits.h).
inline std::string ReadFileLimited(const std::string& path, const TFileLimit& limit) {
  return ReadFileLimited(path, limit.MaxBytes, limit.What);
}

// A picture file opened for reading: only a regular file (non-blocking, so a FIFO is refused rather
// than waited on) of at most TBitmap::MaxFileSize bytes; size is set to its size. Throws EFOpenError
// ("Cannot open file "PATH": reason", "Cannot read file "PATH": reason").
TFileDescriptor OpenPictureFile(const std::string& path, std::size_t& size);
