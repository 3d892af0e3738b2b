// Expansion of REG_EXPAND_SZ text for RegGetValueW.
#pragma once

#include <string>
#include <string_view>

namespace qv::registry {

// Replaces each %NAME% by the value of the environment variable NAME (found
// without case when no exact match exists, as Windows names compare). Unknown
// names, and a '%' without its closing partner, stay as written. Thread-safe
// as far as the C library's environment is.
std::u16string ExpandEnvironmentText(std::u16string_view text);

}  // namespace qv::registry
