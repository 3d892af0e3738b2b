/*
 * Derives a 32-byte key by laying the registry's machine value over a built-in text, so a failed
 * registry read changes the key rather than raising an error.
 */
#include "crypto/machine_key.h"

#include <algorithm>
#include <string>

#include "utilities/registry_text.h"
#include "win/registry.h"
#include "win/stringconv.h"

namespace qv::crypto {

namespace {

constexpr char kStoredKeyText[] = "Qv7hR2mXp9LwT4sK8nZc3bYf6gJd1aE";
// MakeMachineKey copies the whole array, so a longer text would run past the key.
static_assert(sizeof(kStoredKeyText) == 32);

constexpr std::size_t kMachineGuidUnits = 260;

std::u16string ReadMachineGuid() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return {};
    }
    std::u16string guid;
    if (utilities::QueryStringValue(key, u"MachineGuid", kMachineGuidUnits, guid) != ERROR_SUCCESS) guid.clear();
    RegCloseKey(key);
    return guid;
}

}  // namespace

std::array<std::uint8_t, 32> MakeMachineKey() {
    std::array<std::uint8_t, 32> key{};
    std::copy(std::begin(kStoredKeyText), std::end(kStoredKeyText), key.begin());
    const std::u16string guid = ReadMachineGuid();
    if (guid.empty()) return key;
    std::string narrow = qv::ToAnsi(guid);
    // A 10-character value replaces bytes 0 to 10, its zero included, and leaves bytes 11 to 31 of
    // the stored text; 32 or more characters replace everything.
    if (narrow.size() < key.size()) narrow.push_back('\0');
    std::copy_n(narrow.begin(), std::min(narrow.size(), key.size()), key.begin());
    return key;
}

}  // namespace qv::crypto
