// Whether a process of a given executable name runs.
#pragma once

#include <string_view>

namespace qv::installhelper {

// Compares executable names ignoring case.
bool IsProcessRunning(std::u16string_view executableName);

}  // namespace qv::installhelper
