/*
 * Turns a level and a category mask into the fixed-width tags of a log line. BuildTags appends the
 * level tag and then walks the category bits from 0 upwards, using the two tables. The text is cut
 * at the buffer's end, even inside a tag.
 */
#include "logging/log_tags.h"

namespace qv::log {
namespace {

constexpr const char16_t* kCategoryTags[32] = {
    u"{GENRL}", u"{THRED}", u"{PROCS}", u"{OPSYS}", u"{UNITS}", u"{INSTL}", u"{MESSG}", u"{IN   }",
    u"{OUT  }", u"{TRACK}", u"{COMMU}", u"{DATAB}", u"{DREPO}", u"{SERLZ}", u"{VANTO}", u"{ QA  }",
    u"{DISPA}", u"{ALRTM}", u"{TRAYA}", u"{STTCM}", u"{SCHED}", u"{ QCF }", u"{STATM}", u"{TOKSA}",
    u"{FRAME}", u"{MAINU}", u"{BGRPT}", u"{CUST4}", u"{CUST3}", u"{CUST2}", u"{CUST1}", nullptr,
};

constexpr const char16_t* kLevelTags[16] = {
    u"[CRITI]", u"[ERROR]", u"[EXCEP]", u"[INFO ]", u"[DEBUG]", u"[TRACE]", u"[TEST ]", u"[NOISE]",
    u"[DBGLG]", u"[ QA  ]", u"[PRFRM]", u"[RSV05]", u"[RSV04]", u"[RSV03]", u"[RSV02]", u"[RSV01]",
};

// Writes no terminator but leaves room for one; BuildTags adds it at the end.
std::size_t Append(const char16_t* text, char16_t* out, std::size_t at, std::size_t capacity) {
    while (*text && at + 1 < capacity) out[at++] = *text++;
    return at;
}

}  // namespace

const char16_t* LevelTag(DWORD level) {
    if (level == 0) return u"[     ]";
    // Only a value with exactly one of the low 16 bits set matches: 8 is bit 3, while 3 has two
    // bits and falls through.
    for (unsigned bit = 0; bit < 16; ++bit)
        if (level == (1u << bit)) return kLevelTags[bit];
    return u"[?????]";
}

const char16_t* CategoryTag(unsigned bit) { return bit < 32 ? kCategoryTags[bit] : nullptr; }

std::size_t BuildTags(DWORD level, DWORD categories, char16_t* out, std::size_t capacity) {
    if (capacity == 0) return 0;
    std::size_t at = Append(LevelTag(level), out, 0, capacity);
    for (unsigned bit = 0; bit < 32; ++bit) {
        const char16_t* tag = CategoryTag(bit);
        // Level 8 with categories 5 (bits 0 and 2) gives "[INFO ]{GENRL}{PROCS}", 21 characters.
        if ((categories & (1u << bit)) && tag) at = Append(tag, out, at, capacity);
    }
    out[at] = u'\0';
    return at;
}

}  // namespace qv::log
