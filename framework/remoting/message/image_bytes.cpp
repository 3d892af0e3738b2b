#include "remoting/message/image_bytes.h"

#include <cstring>

namespace qv::remoting {

DWORD ReadImageDword(const BYTE* image, DWORD offset) {
    const BYTE* at = image + offset;
    return static_cast<DWORD>(at[0]) | (static_cast<DWORD>(at[1]) << 8) | (static_cast<DWORD>(at[2]) << 16) |
           (static_cast<DWORD>(at[3]) << 24);
}

void WriteImageDword(BYTE* image, DWORD offset, DWORD value) {
    BYTE* at = image + offset;
    for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}

void WriteImageString(BYTE* image, QVIM_FIELD field, LPCWSTR text) {
    BYTE* at = image + field.offset;
    std::memset(at, 0, static_cast<std::size_t>(field.units) * 2);
    if (!text) return;
    for (DWORD i = 0; i + 1 < field.units && text[i] != 0; ++i) {
        at[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
        at[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
    }
}

std::u16string ReadImageUnits(const BYTE* bytes, DWORD unitCount) {
    std::u16string text;
    for (DWORD i = 0; i < unitCount; ++i) {
        const char16_t unit = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

}  // namespace qv::remoting
