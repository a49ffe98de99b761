// The package unit of orbibuttonPRO (its package table is in orbibuttonPROPackage.cpp).
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "vcl40/FormReader.h"

// Makes TQZorbiButtonPRO known to the form reader; loading the package does it once.
void RegisterOrbiButtonPRO() { RegisterClass<TQZorbiButtonPRO>("TQZorbiButtonPRO"); }
void UnregisterOrbiButtonPRO() { UnRegisterClass("TQZorbiButtonPRO"); }

namespace {
const bool registered = (RegisterOrbiButtonPRO(), true);
}  // namespace
