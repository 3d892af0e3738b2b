// The http class's browser command in the test's machine root, so that
// opening an address goes to a known program (through the recorded opener).
#pragma once

#include <string>

#include "win/registry.h"

namespace svcassisttest {

inline constexpr const char* kBrowserProgram = "C:\\Browser\\browser.exe";

inline bool RegisterHttpBrowser() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, u"http\\shell\\open\\command", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const std::u16string command = u"\"C:\\Browser\\browser.exe\" -url \"%1\"";
    const LONG status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                       static_cast<DWORD>((command.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

}  // namespace svcassisttest
