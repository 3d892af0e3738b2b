/*
 * Reads a registry string into a buffer of fixed size and hands it over without its terminators,
 * leaving text untouched on every failure.
 */
#include "registry_text.h"

#include <vector>

namespace qv::utilities {

LSTATUS QueryStringValue(HKEY key, LPCWSTR name, std::size_t maxUnits, std::u16string& text) {
    std::vector<WCHAR> buffer(maxUnits);
    DWORD type = 0;
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
    const LSTATUS status =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &bytes);
    if (status != ERROR_SUCCESS) return status;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    // bytes now holds the stored size: "ab" with its terminator is 6 bytes, so 3 units, trimmed
    // below to 2.
    std::size_t units = bytes / sizeof(WCHAR);
    while (units > 0 && buffer[units - 1] == 0) --units;
    // A stored string that fills the buffer leaves no room for the terminator.
    if (units >= maxUnits) return ERROR_MORE_DATA;
    text.assign(buffer.data(), units);
    return ERROR_SUCCESS;
}

}  // namespace qv::utilities
