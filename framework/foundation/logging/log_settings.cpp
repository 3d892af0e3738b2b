/*
 * Fills the logger's settings from the registry, starting from the caller's defaults and replacing
 * a field only when its value reads correctly. A failed open or a value of the wrong type
 * therefore leaves the default standing.
 */
#include "logging/log_settings.h"

#include "win/registry.h"

namespace qv::log {
namespace {

void ReadAddress(HKEY key, char16_t (&address)[kRemoteAddressLength + 1]) {
    char16_t data[kRemoteAddressLength + 1] = {};
    DWORD type = 0;
    DWORD size = sizeof data;
    // The size goes in and comes back in bytes. A value larger than the buffer fails the call, and
    // the address stays as it was.
    if (RegQueryValueExW(key, u"RemoteIpAddress", nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return;
    std::size_t length = size / sizeof data[0];
    while (length > 0 && data[length - 1] == 0) --length;
    // A value stored without its terminator can fill all 101 units: too long.
    if (length > kRemoteAddressLength) return;
    for (std::size_t i = 0; i < length; ++i) address[i] = data[i];
    address[length] = 0;
}

}  // namespace

bool QueryDwordValue(HKEY key, const char16_t* name, DWORD& value) {
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof data)
        return false;
    value = data;
    return true;
}

void ReadRegistryLogSettings(const RegistryLogSettings& defaults, RegistryLogSettings& out) {
    // Copied first, so the early return below still hands back complete settings.
    out = defaults;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Log", 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    QueryDwordValue(key, u"Level", out.level);
    QueryDwordValue(key, u"Category", out.category);
    QueryDwordValue(key, u"CategoryExclusions", out.categoryExclusions);
    QueryDwordValue(key, u"Destination", out.destination);
    ReadAddress(key, out.remoteAddress);
    RegCloseKey(key);
}

}  // namespace qv::log
