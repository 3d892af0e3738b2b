#include "remoting/message/image_bytes.h"

#include <bit>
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
    DWORD length = 0;
    while (text && length + 1 < field.units && text[length] != 0) ++length;
    // Units and the image are both little-endian on the build's targets:
    // the text is copied in one step, the rest of the field zeroed in one.
    if constexpr (std::endian::native == std::endian::little) {
        if (length != 0) std::memcpy(at, text, static_cast<std::size_t>(length) * 2);
    } else {
        for (DWORD i = 0; i < length; ++i) {
            at[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
            at[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
        }
    }
    std::memset(at + static_cast<std::size_t>(length) * 2, 0, static_cast<std::size_t>(field.units - length) * 2);
}

std::u16string ReadImageUnits(const BYTE* bytes, DWORD unitCount) {
    DWORD length = 0;
    while (length < unitCount && (bytes[2 * length] | bytes[2 * length + 1]) != 0) ++length;
    // Sized once and filled in one step: a unit at a time cost every read of
    // a field or payload a growth check per unit.
    std::u16string text(length, u'\0');
    if constexpr (std::endian::native == std::endian::little) {
        if (length != 0) std::memcpy(text.data(), bytes, static_cast<std::size_t>(length) * 2);
    } else {
        for (DWORD i = 0; i < length; ++i) text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return text;
}

}  // namespace qv::remoting
