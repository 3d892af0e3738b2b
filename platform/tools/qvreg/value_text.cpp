/*
 * Converts registry data between its stored bytes and the text of the command line. Both
 * directions share one type table and the same layout: UTF-16 code units and numbers with the low
 * byte first, strings closed by a null unit. For output, data is tried as a number, then as
 * strings, and anything that does not fit its type falls back to hex bytes. For input, the type
 * word is resolved first, and the resulting type selects how the arguments are parsed.
 */
#include "value_text.h"

#include <cinttypes>
#include <cstdio>

#include "win/casefold.h"
#include "win/utf.h"

namespace qvreg {
namespace {

// TypeName searches this table by number and ParseTypeName by word. A type with a null word can be
// shown but not set; giving it a word also needs a case in ParseData.
const struct {
    DWORD type;
    const char* name;
    const char* word;  // for `set`; null when `set` does not take it
} kTypes[] = {
    {REG_NONE, "REG_NONE", nullptr},
    {REG_SZ, "REG_SZ", "sz"},
    {REG_EXPAND_SZ, "REG_EXPAND_SZ", "expand_sz"},
    {REG_BINARY, "REG_BINARY", "binary"},
    {REG_DWORD, "REG_DWORD", "dword"},
    {REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN", nullptr},
    {REG_LINK, "REG_LINK", nullptr},
    {REG_MULTI_SZ, "REG_MULTI_SZ", "multi_sz"},
    {REG_QWORD, "REG_QWORD", "qword"},
};

std::string HexBytes(const std::vector<BYTE>& data, const char* separator) {
    std::string out;
    char digits[3];
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i) out += separator;
        std::snprintf(digits, sizeof digits, "%02x", data[i]);
        out += digits;
    }
    return out;
}

// The strings in the data: one for REG_SZ, each item of a multi-string.
std::vector<std::string> Strings(DWORD type, const std::vector<BYTE>& data) {
    std::vector<std::string> items;
    std::u16string current;
    // Joins two bytes into a unit, low byte first: 41 00 becomes 0x0041, "A". The bound i + 1
    // keeps a lone last byte from being read as half a unit.
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit != u'\0') {
            current.push_back(unit);
            continue;
        }
        // A plain string ends at its first null; whatever follows is not shown.
        if (type != REG_MULTI_SZ) break;
        if (current.empty()) return items;  // the list's closing terminator
        items.push_back(qv::ToUtf8(current));
        current.clear();
    }
    // Keeps a last string that lacks its terminator. An empty plain string still gives one empty
    // item, so it is listed as "", while an empty multi-string gives none.
    if (!current.empty() || (type != REG_MULTI_SZ && items.empty())) items.push_back(qv::ToUtf8(current));
    return items;
}

// False unless the type is numeric and the data has exactly its width, so a three-byte REG_DWORD
// is shown as hex bytes instead. The bytes 01 02 00 00 give 0x201, or 513, as REG_DWORD and
// 0x01020000 as REG_DWORD_BIG_ENDIAN.
bool Number(DWORD type, const std::vector<BYTE>& data, std::uint64_t* value) {
    const std::size_t width = type == REG_QWORD ? 8 : 4;
    if ((type != REG_DWORD && type != REG_DWORD_BIG_ENDIAN && type != REG_QWORD) || data.size() != width)
        return false;
    *value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const std::size_t shift = type == REG_DWORD_BIG_ENDIAN ? 8 * (width - 1 - i) : 8 * i;
        *value |= static_cast<std::uint64_t>(data[i]) << shift;
    }
    return true;
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Accepts digits only, with no sign or spaces, and writes *value only on success. A bare "0x" is
// too short to count as hex and fails at the x.
bool ParseUnsigned(const std::string& text, std::uint64_t limit, std::uint64_t* value) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::size_t start = hex ? 2 : 0;
    if (text.size() == start) return false;
    std::uint64_t result = 0;
    const std::uint64_t base = hex ? 16 : 10;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        std::uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint64_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<std::uint64_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<std::uint64_t>(c - 'A' + 10);
        else
            return false;
        // Tests before multiplying, so the result can neither pass the limit nor wrap. With the
        // limit 4294967295 and result 429496729, a next digit 5 gives (limit - 5) / 10 = 429496729
        // and passes; a 6 gives 429496728 and is refused.
        if (result > (limit - digit) / base) return false;
        result = result * base + digit;
    }
    *value = result;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the text as UTF-16, low byte first, with its null terminator. Calls can be chained to
// lay out the items of a multi-string.
void AppendText(const std::string& text, std::vector<BYTE>* data) {
    for (char16_t unit : qv::ToUtf16(text)) {
        data->push_back(static_cast<BYTE>(unit & 0xFF));
        data->push_back(static_cast<BYTE>(unit >> 8));
    }
    data->push_back(0);
    data->push_back(0);
}

}  // namespace

std::string TypeName(DWORD type) {
    for (const auto& entry : kTypes)
        if (entry.type == type) return entry.name;
    return "REG_TYPE_" + std::to_string(type);
}

std::string DescribeData(DWORD type, const std::vector<BYTE>& data) {
    std::uint64_t number = 0;
    if (Number(type, data, &number)) {
        char text[64];
        // The hex part is padded to the full width of the type: a dword of 255 reads 0x000000ff
        // (255).
        std::snprintf(text, sizeof text, type == REG_QWORD ? "0x%016" PRIx64 " (%" PRIu64 ")" : "0x%08" PRIx64 " (%" PRIu64 ")",
                      number, number);
        return text;
    }
    // String data with an odd byte count is not whole UTF-16 units, so it is shown as hex, which
    // drops nothing.
    if (IsStringType(type) && data.size() % 2 == 0) {
        std::string out;
        for (const auto& item : Strings(type, data)) out += (out.empty() ? "\"" : " \"") + item + "\"";
        return out;
    }
    return HexBytes(data, " ");
}

std::string PlainData(DWORD type, const std::vector<BYTE>& data) {
    std::uint64_t number = 0;
    if (Number(type, data, &number)) return std::to_string(number);
    if (IsStringType(type) && data.size() % 2 == 0) {
        std::string out;
        for (const auto& item : Strings(type, data)) out += (out.empty() ? "" : "\n") + item;
        return out;
    }
    return HexBytes(data, "");
}

bool ParseTypeName(const std::string& word, DWORD* type) {
    std::u16string wide = qv::ToUpperCase(qv::ToUtf16(word));
    // Uppercasing first lets one prefix test cover every spelling: "reg_dword" becomes
    // "REG_DWORD", then "DWORD", which matches the word "dword" without case.
    if (wide.rfind(u"REG_", 0) == 0) wide.erase(0, 4);
    for (const auto& entry : kTypes) {
        if (entry.word && qv::EqualsNoCase(wide, qv::ToUtf16(entry.word))) {
            *type = entry.type;
            return true;
        }
    }
    return false;
}

// On failure *data may already hold bytes from earlier arguments, so use it only when the result
// is true.
bool ParseData(DWORD type, const std::vector<std::string>& args, std::vector<BYTE>* data, std::string* error) {
    data->clear();
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
            if (args.size() != 1) {
                *error = "a string value takes exactly one data argument";
                return false;
            }
            AppendText(args[0], data);
            return true;
        case REG_MULTI_SZ:
            for (const auto& item : args) {
                // An empty item would be stored as a lone null, which Strings reads as the end of
                // the list, hiding the items after it.
                if (item.empty()) {
                    *error = "a multi-string cannot hold an empty string";
                    return false;
                }
                AppendText(item, data);
            }
            // The extra null unit closes the list. Without arguments it is the whole data, an
            // empty list.
            data->push_back(0);
            data->push_back(0);
            return true;
        case REG_DWORD:
        case REG_QWORD: {
            const bool wide = type == REG_QWORD;
            std::uint64_t value = 0;
            if (args.size() != 1 || !ParseUnsigned(args[0], wide ? UINT64_MAX : UINT32_MAX, &value)) {
                *error = std::string("a ") + (wide ? "qword" : "dword") +
                         " takes one number, decimal or 0x hex, that fits in " + (wide ? "64" : "32") + " bits";
                return false;
            }
            // Low byte first, as Number reads it back: 513 as a dword becomes 01 02 00 00.
            for (int i = 0; i < (wide ? 8 : 4); ++i) data->push_back(static_cast<BYTE>(value >> (8 * i)));
            return true;
        }
        case REG_BINARY:
            for (const auto& arg : args) {
                // Each argument must hold whole bytes by itself, so "0a" "1b" is accepted but
                // "0a1" "b" is not. The check also keeps arg[i + 1] in range. No arguments at all
                // give zero-length data.
                if (arg.size() % 2) {
                    *error = "binary data takes pairs of hex digits: \"" + arg + "\"";
                    return false;
                }
                for (std::size_t i = 0; i < arg.size(); i += 2) {
                    const int high = HexDigit(arg[i]);
                    const int low = HexDigit(arg[i + 1]);
                    if (high < 0 || low < 0) {
                        *error = "binary data takes hex digits: \"" + arg + "\"";
                        return false;
                    }
                    data->push_back(static_cast<BYTE>(high * 16 + low));
                }
            }
            return true;
        default:
            *error = "unsupported type";
            return false;
    }
}

}  // namespace qvreg
