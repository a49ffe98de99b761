/*
 * Gives the component base a null owner, so none frees it.
 */
#include "TestComponents.h"

TTestComponent::TTestComponent() : TComponent(nullptr) {}
