// The package unit of orbibuttonPRO (its package table is in orbibuttonPROPackage.cpp).
#include "orbibuttonPRO/QZorbiButtonPRO.h"
#include "vcl40/FormReader.h"

void RegisterOrbiButtonPRO() { RegisterClass<TQZorbiButtonPRO>("TQZorbiButtonPRO"); }
void UnregisterOrbiButtonPRO() { UnRegisterClass("TQZorbiButtonPRO"); }
