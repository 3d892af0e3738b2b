// The project's 8-bit rule for text without a named code page: bytes and
// units up to 0xFF are the same value, any other unit has no 8-bit form.
#pragma once

namespace qv::detail {

inline char16_t WidenAnsi(char byte) { return static_cast<unsigned char>(byte); }
inline bool HasAnsiForm(char16_t unit) { return unit <= 0xFF; }
inline char NarrowAnsi(char16_t unit, char fallback = '?') {
    return HasAnsiForm(unit) ? static_cast<char>(unit) : fallback;
}

}  // namespace qv::detail
