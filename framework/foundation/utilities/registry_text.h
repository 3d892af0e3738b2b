// Reading a string value of the registry as the utilities need it.
#pragma once

#include <string>

#include "win/registry.h"

namespace qv::utilities {

// Reads the string value `name` (null: the default value) of `key`, holding at
// most `maxUnits` units with its terminator. ERROR_SUCCESS; ERROR_INVALID_DATA
// for a value that is not REG_SZ or REG_EXPAND_SZ; ERROR_MORE_DATA when it does
// not fit; the registry's own errors otherwise.
LSTATUS QueryStringValue(HKEY key, LPCWSTR name, std::size_t maxUnits, std::u16string& text);

}  // namespace qv::utilities
