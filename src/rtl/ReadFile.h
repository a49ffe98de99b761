// Reading a whole file the bounded way: only a regular file, only up to a stated size, checked
// before a byte is read.
#pragma once

#include <cstdint>
#include <string>

// The file's bytes. Throws EFileError ("Cannot read file "PATH": reason") when it cannot be opened
// or read, is not a regular file, or holds more than maxBytes (what names the kind of file in that
// message, e.g. "a form").
std::string ReadFileLimited(const std::string& path, std::int64_t maxBytes, const std::string& what);
