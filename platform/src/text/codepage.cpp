#include "codepage.h"

#include "ansi_rule.h"

namespace qv::detail {
namespace {

// Windows-1252 at 0x80..0x9F; the five holes keep their C1 control value.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

}  // namespace

CodePage ResolveCodePage(UINT codePage) {
    switch (codePage) {
        case 0:  // CP_ACP
        case 1:  // CP_OEMCP
        case 3:  // CP_THREAD_ACP
            return CodePage::Ansi;
        case 1252:
            return CodePage::Windows1252;
        case 28591:
            return CodePage::Latin1;
        case 65001:
            return CodePage::Utf8;
        default:
            return CodePage::Unknown;
    }
}

char16_t DecodeSingleByte(CodePage page, unsigned char byte) {
    if (page == CodePage::Windows1252 && byte >= 0x80 && byte <= 0x9F) return kWindows1252High[byte - 0x80];
    return byte;
}

int EncodeSingleByte(CodePage page, char16_t unit) {
    if (page != CodePage::Windows1252) return HasAnsiForm(unit) ? unit : -1;
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return unit;
    for (int i = 0; i < 32; ++i)
        if (kWindows1252High[i] == unit) return 0x80 + i;
    return -1;
}

}  // namespace qv::detail
