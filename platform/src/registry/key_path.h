// Sub-key paths as callers write them.
#pragma once

#include <string_view>
#include <vector>

#include "win/types.h"

namespace qv::registry {

// Splits a sub-key path into key names. Null or empty gives no names (the key
// itself). A leading '\' is ERROR_BAD_PATHNAME: a sub-key is relative to its
// key, as the object manager insists on Windows. Repeated and trailing
// separators are skipped, as the registry's own name parsing does.
LONG SplitKeyPath(LPCWSTR path, std::vector<std::u16string_view>* names);

}  // namespace qv::registry
