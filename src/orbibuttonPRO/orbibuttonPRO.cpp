// The package unit of orbibuttonPRO. The package description for the design host's loader (name,
// requires vcl40, contains QZorbiButtonPRO) belongs here too and is added with the loader.
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "vcl40/FormReader.h"

// Makes TQZorbiButtonPRO known to the form reader; loading the package does it once.
void RegisterOrbiButtonPRO() { RegisterClass<TQZorbiButtonPRO>("TQZorbiButtonPRO"); }

namespace {
const bool registered = (RegisterOrbiButtonPRO(), true);
}  // namespace
