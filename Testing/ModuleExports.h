// ModuleExports.h - the names a loaded module exports, read from its own tables.
#pragma once

#include <string>
#include <vector>

#include "Win32.h"

namespace Testing {

// The exported names of a loaded module: its PE export table on Windows, its
// defined dynamic symbols on Linux. Empty when the tables cannot be read.
std::vector<std::string> ExportedNames(HMODULE module);

} // namespace Testing
