/*
 * Copies, compares, parses and converts text using only caller-given buffers and small locals. The
 * copying functions share one rule: the capacity counts the terminator, and text that does not fit
 * is cut. The number readers advance the caller's pointer, so a parser can chain them and check
 * the separator between two fields.
 */
#include "safe_text.h"

namespace qv::dbghelp {

// Null counts as empty text.
std::size_t TextLength(const char* text) {
    std::size_t length = 0;
    if (text)
        while (text[length]) ++length;
    return length;
}

bool TextEquals(const char* a, const char* b) {
    // Null equals only null, not "".
    if (!a || !b) return a == b;
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

std::size_t CopyCut(char* destination, std::size_t capacity, const char* source, std::size_t length) {
    if (capacity == 0) return 0;
    // Capacity 4 and "hello" give n = 3, so "hel" and a terminator are written. The zero check
    // above keeps capacity - 1 from wrapping around.
    const std::size_t n = length < capacity - 1 ? length : capacity - 1;
    for (std::size_t i = 0; i < n; ++i) destination[i] = source[i];
    destination[n] = '\0';
    return n;
}

std::size_t CopyCut(char* destination, std::size_t capacity, const char* source) {
    return CopyCut(destination, capacity, source ? source : "", TextLength(source));
}

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::uint64_t ReadHex(const char*& text) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    std::uint64_t value = 0;
    // "1f-" gives 1 * 16 + 15 = 31 and leaves `text` at the '-'. Without a digit the value is 0,
    // and beyond 64 bits the high digits are lost.
    for (int digit; (digit = HexDigit(*text)) >= 0; ++text) value = value * 16 + static_cast<unsigned>(digit);
    return value;
}

std::uint64_t ReadDecimal(const char*& text) {
    std::uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<unsigned>(*text - '0');
    return value;
}

std::size_t WriteDecimal(char* destination, std::uint64_t value) {
    // The largest 64-bit value has 20 digits.
    char reversed[20];
    std::size_t n = 0;
    // Runs at least once, so 0 is written as "0". Digits come out lowest first and are turned
    // round below; no terminator is added.
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    for (std::size_t i = 0; i < n; ++i) destination[i] = reversed[n - 1 - i];
    return n;
}

std::size_t Utf8ToUtf16(const char* text, std::size_t length, char16_t* destination, std::size_t capacity) {
    if (capacity == 0) return 0;
    std::size_t out = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length) {
        char32_t code = 0xFFFD;
        const unsigned char lead = bytes[i];
        // The lead byte's high bits tell how many continuation bytes follow; 9 marks a byte that
        // cannot start a sequence.
        std::size_t extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : 9;
        if (extra == 0) {
            code = lead;
            i += 1;
        } else if (extra <= 3 && i + extra < length) {
            // Keeps the lead's payload bits: for E2 82 AC, 0xE2 & 0x0F is 2, and the two following
            // bytes build it up to 0x20AC.
            char32_t value = lead & (0x3F >> extra);
            bool ok = true;
            for (std::size_t k = 1; k <= extra; ++k) {
                if ((bytes[i + k] & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                value = (value << 6) | (bytes[i + k] & 0x3F);
            }
            if (ok && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                code = value;
                i += extra + 1;
            } else {
                // Skips only the lead, so a valid character right after a broken sequence is still
                // decoded.
                i += 1;
            }
        } else {
            i += 1;
        }
        if (code >= 0x10000) {
            // A surrogate pair goes in whole or not at all. U+1F600 leaves 0xF600 after the
            // subtraction and becomes D83D DE00.
            if (out + 2 > capacity - 1) break;
            code -= 0x10000;
            destination[out++] = static_cast<char16_t>(0xD800 + (code >> 10));
            destination[out++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            if (out + 1 > capacity - 1) break;
            destination[out++] = static_cast<char16_t>(code);
        }
    }
    destination[out] = u'\0';
    return out;
}

std::size_t ModuleNameOfPath(const char* path, char* destination, std::size_t capacity) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/') name = p + 1;
    const std::size_t length = TextLength(name);
    std::size_t end = length;
    // "x.so" or "x.so.<version>": the name ends before the ".so".
    bool shared = false;
    for (std::size_t i = 0; i + 3 <= length; ++i) {
        // "libc.so.6" matches at index 4 and gives "libc". The character after ".so" must be a dot
        // or the end, so "x.sort" does not match here.
        if (name[i] == '.' && name[i + 1] == 's' && name[i + 2] == 'o' && i > 0 &&
            (i + 3 == length || name[i + 3] == '.')) {
            end = i;
            shared = true;
            break;
        }
    }
    if (!shared) {
        // Otherwise the last dot ends the name, "tool.bin" giving "tool"; a dot at index 0 is not
        // taken as an extension.
        for (std::size_t i = length; i > 1; --i) {
            if (name[i - 1] == '.') {
                end = i - 1;
                break;
            }
        }
    }
    return CopyCut(destination, capacity, name, end);
}

}  // namespace qv::dbghelp
