// A shaped button of the host's own, derived from TQZorbiButtonPRO: its StringButtonRegion gets
// the region editor through the registration for the base class, its own String property keeps
// the standard text editor.
#pragma once

#include <string>

#include "orbibuttonPRO/QZorbiButtonPRO.h"

class TQZorbiButtonPROEx : public TQZorbiButtonPRO {
  Q_OBJECT
  Q_PROPERTY(std::string Note READ Note WRITE SetNote)

 public:
  explicit TQZorbiButtonPROEx(TComponent* AOwner) : TQZorbiButtonPRO(AOwner) {}

  const std::string& Note() const noexcept { return FNote; }
  void SetNote(const std::string& value) { FNote = value; }

 private:
  std::string FNote;
};
