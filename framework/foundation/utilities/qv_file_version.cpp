/*
 * Fills the four version numbers either by parsing dotted text or by reading a file's version
 * resource; both paths give up quietly, so a number they never reach keeps the 0 it starts with.
 */
#include "utilities/qv_file_version.h"

#include <vector>

#include "win/resource.h"

CQVFileVersion::CQVFileVersion(LPCWSTR source, bool isVersionText) {
    if (!source || !*source) return;
    if (isVersionText)
        ReadText(source);
    else
        ReadFile(source);
}

void CQVFileVersion::ReadText(LPCWSTR text) {
    DWORD* const parts[] = {&major, &minor, &release, &build};
    std::size_t index = 0;
    DWORD value = 0;
    for (LPCWSTR unit = text;; ++unit) {
        if (*unit >= u'0' && *unit <= u'9') {
            value = value * 10 + static_cast<DWORD>(*unit - u'0');
            continue;
        }
        *parts[index++] = value;
        value = 0;
        // After a fourth number index is 4, so "1.2.3.4.5" ends here instead of writing past
        // parts.
        if (*unit != u'.' || index == std::size(parts)) break;
    }
}

void CQVFileVersion::ReadFile(LPCWSTR path) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0) return;
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(path, handle, size, data.data())) return;
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), u"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) return;
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    // Each DWORD packs two numbers, the first in its high word: 0x000A0002 gives 10 and 2.
    major = HIWORD(info->dwFileVersionMS);
    minor = LOWORD(info->dwFileVersionMS);
    release = HIWORD(info->dwFileVersionLS);
    build = LOWORD(info->dwFileVersionLS);
}
