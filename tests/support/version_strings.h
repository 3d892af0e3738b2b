// The texts of a file's version resource, for tests of what the build
// compiled into our programs and libraries.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "win/resource.h"
#include "win/utf.h"

namespace qv::test {

// Key → text for the keys the build writes; empty when the file carries no
// version resource.
inline std::map<std::string, std::string> VersionStrings(const std::string& path) {
    std::map<std::string, std::string> strings;
    const std::u16string file = qv::ToUtf16(path);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    if (size == 0) return strings;
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(file.c_str(), handle, size, data.data())) return strings;
    for (const char* key :
         {"CompanyName", "FileDescription", "FileVersion", "OriginalFilename", "ProductName", "ProductVersion"}) {
        const std::u16string query = u"\\StringFileInfo\\040904B0\\" + qv::ToUtf16(key);
        LPVOID value = nullptr;
        UINT length = 0;
        if (VerQueryValueW(data.data(), query.c_str(), &value, &length) && value != nullptr) {
            strings[key] = qv::ToUtf8(qv::WideView(static_cast<const char16_t*>(value)));
        }
    }
    return strings;
}

}  // namespace qv::test
