// UTF-16 <-> UTF-8 at the POSIX boundary. System text is UTF-16 everywhere
// else; these are the only conversions POSIX calls need.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Unpaired surrogates become U+FFFD; the conversion itself never fails.
std::string ToUtf8(std::u16string_view text);
// Invalid UTF-8 sequences become U+FFFD.
std::u16string ToUtf16(std::string_view text);

// Length of a zero-terminated UTF-16 text (0 for null).
std::size_t WideLength(const char16_t* text);

// A null text counts as empty.
inline std::u16string_view WideView(const char16_t* text) {
    return text ? std::u16string_view(text, WideLength(text)) : std::u16string_view();
}

}  // namespace qv
