// Exceptions and small helpers of the runtime. Errors travel as exceptions that carry a message
// meant for a person; the GUI shows it in a message box, the command line prints it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

// The root of the class hierarchy: what event handlers receive as Sender.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// An event handler bound to its object (a closure); empty when unassigned.
using TNotifyEvent = std::function<void(TObject* Sender)>;

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }

 private:
  std::string FMessage;
};

// A picture file that cannot be read or is not a valid bitmap.
class EInvalidGraphic : public Exception {
  using Exception::Exception;
};
// File system failures (cannot open, cannot write).
class EFOpenError : public Exception {
  using Exception::Exception;
};
// A file could not be written (or read) safely; the message names the path and the system's reason.
// Derived from EFOpenError so callers that catch file system failures as a whole still do.
class EFileError : public EFOpenError {
  using EFOpenError::EFOpenError;
};
// Region data or region text that is malformed.
class ERegionError : public Exception {
  using Exception::Exception;
};
// Resources could not be had (allocation of a picture or region).
class EOutOfResources : public Exception {
  using Exception::Exception;
};
// A conversion from text failed (colour names, numbers in descriptions).
class EConvertError : public Exception {
  using Exception::Exception;
};

inline std::string IntToStr(std::int64_t value) { return std::to_string(value); }

// Equal but for the case of ASCII letters, as identifiers, keywords and names are compared (the
// same in every locale).
inline bool SameText(std::string_view a, std::string_view b) noexcept {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// True when text is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(std::string_view text) noexcept;
