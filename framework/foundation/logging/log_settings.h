// The logger's registry settings under HKEY_LOCAL_MACHINE\SOFTWARE\Quorvel\Log,
// read with read access only. A missing key or value takes its default.
#pragma once

#include <cstddef>

#include "win/types.h"

namespace qv::log {

inline constexpr std::size_t kRemoteAddressLength = 100;

struct RegistryLogSettings {
    DWORD level = 0;
    DWORD category = 0;
    DWORD categoryExclusions = 0;
    DWORD destination = 0;
    char16_t remoteAddress[kRemoteAddressLength + 1] = u"127.0.0.1";
};

// Reads a REG_DWORD value of an open key; false (value untouched) when it is
// missing or of another type.
bool QueryDwordValue(HKEY key, const char16_t* name, DWORD& value);

// `defaults` carries the default levels, categories and destinations given to
// Initialize (categoryExclusions and remoteAddress defaults are fixed). An
// address longer than 100 characters is ignored.
// Allocates nothing and logs nothing: it runs on the writer thread.
void ReadRegistryLogSettings(const RegistryLogSettings& defaults, RegistryLogSettings& out);

}  // namespace qv::log
