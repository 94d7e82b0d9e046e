// ModuleHolding.h - finding a loaded module by an address inside it, for the
// tests that look up what a module exports.
#pragma once

#include "Win32.h"

namespace Testing {

// The loaded module that holds `address`, or null when none does. Like
// GetModuleHandleA it takes no reference: the handle stays good only while
// the module stays loaded for some other reason.
HMODULE ModuleHolding(const void* address);

} // namespace Testing
