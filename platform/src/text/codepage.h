// The code pages the layer knows: the 8-bit rule (CP_ACP and its kin), UTF-8,
// and every Windows code page that iconv can convert (glibc's gconv modules):
// single-byte pages as 256-entry tables read from iconv once, multi-byte
// pages (932, 936, 949, 950 ...) through iconv call by call.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "win/types.h"

namespace qv::detail {

enum class CodePageKind { Ansi, Utf8, SingleByte, MultiByte, Unknown };

struct CodePage {
    CodePageKind kind = CodePageKind::Unknown;
    UINT number = 0;
    const char* iconvName = nullptr;
    // False for the pages that take no MB_/WC_ flags at all (as 54936 on Windows).
    bool takesFlags = true;
};

// Unknown for a page outside the table or one iconv cannot open here.
CodePage ResolveCodePage(UINT codePage);

// A single-byte page. A byte the page leaves undefined reads as the unit of
// the same value (so Windows-1252's five holes are the C1 controls), and that
// unit writes back as the byte.
class SingleBytePage {
public:
    // Built from iconv once per page, kept for the process. Thread-safe.
    static const SingleBytePage& Of(const CodePage& page);

    char16_t Decode(unsigned char byte) const { return m_units[byte]; }
    // -1 when the unit has no byte in the page.
    int Encode(char16_t unit) const;

private:
    char16_t m_units[256] = {};
    std::unordered_map<char16_t, unsigned char> m_bytes;
};

// Multi-byte pages. Decoding: a byte that starts no valid sequence (or ends
// the text inside one) becomes '?' and decoding goes on with the next byte;
// false at it when `strict`. Encoding: a code point without a form becomes
// `defaultChar` (once for a surrogate pair) and sets `usedDefault`.
bool DecodeMultiByte(const CodePage& page, const unsigned char* in, std::size_t length, bool strict,
                     std::u16string& out);
void EncodeMultiByte(const CodePage& page, const char16_t* in, std::size_t length, char defaultChar,
                     bool& usedDefault, std::string& out);

}  // namespace qv::detail
