// Turns fuzzer bytes into UTF-16 text: each byte is one unit, except that
// 0xFF takes the next two bytes as one unit (little-endian), so that every
// unit value stays reachable while ASCII tokens stay easy to hit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvfuzz {

inline std::u16string ToText(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    text.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && i + 2 < size) {
            text.push_back(static_cast<char16_t>(data[i + 1] | (data[i + 2] << 8)));
            i += 2;
        } else {
            text.push_back(static_cast<char16_t>(data[i]));
        }
    }
    return text;
}

}  // namespace qvfuzz
