/*
 * Checks the tag text at the head of a log line: one bracketed tag for the level, followed by a
 * braced tag for each named category bit. BuildTags joins them in the caller's buffer and returns
 * the length without the null.
 */
#include <gtest/gtest.h>

#include <string>

#include "logging/log_tags.h"

namespace {

TEST(LogTags, LevelTags) {
    static const struct {
        DWORD level;
        const char16_t* tag;
    } cases[] = {
        {0, u"[     ]"},     {1, u"[CRITI]"},     {2, u"[ERROR]"},     {4, u"[EXCEP]"},     {8, u"[INFO ]"},
        {16, u"[DEBUG]"},    {32, u"[TRACE]"},    {64, u"[TEST ]"},    {128, u"[NOISE]"},   {256, u"[DBGLG]"},
        {512, u"[ QA  ]"},   {1024, u"[PRFRM]"},  {2048, u"[RSV05]"},  {4096, u"[RSV04]"},  {8192, u"[RSV03]"},
        {16384, u"[RSV02]"}, {32768, u"[RSV01]"}, {3, u"[?????]"},     {65536, u"[?????]"}, {0x80000000, u"[?????]"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::u16string(qv::log::LevelTag(c.level)), c.tag) << c.level;
}

TEST(LogTags, CategoryTagsFollowInBitOrder) {
    // The lowest bit comes first: 0x40200000 has bits 21 and 30, giving { QCF } and then {CUST1}.
    static const struct {
        DWORD level;
        DWORD categories;
        const char16_t* tags;
    } cases[] = {
        {8, 0x1, u"[INFO ]{GENRL}"},
        {2, 0x40001, u"[ERROR]{GENRL}{TRAYA}"},
        {512, 0x8000, u"[ QA  ]{ QA  }"},
        {32, 0x80000000, u"[TRACE]"},                    // bit 31 has no tag
        {16, 0x40200000, u"[DEBUG]{ QCF }{CUST1}"},
        {8, 0, u"[INFO ]"},
    };
    for (const auto& c : cases) {
        char16_t out[qv::log::kMaxTagsLength + 1];
        const std::size_t n = qv::log::BuildTags(c.level, c.categories, out, std::size(out));
        EXPECT_EQ(std::u16string(out, n), c.tags) << std::hex << c.categories;
    }
}

TEST(LogTags, EveryCategoryFitsTheLongestBuffer) {
    char16_t out[qv::log::kMaxTagsLength + 1];
    const std::size_t n = qv::log::BuildTags(1, 0xFFFFFFFF, out, std::size(out));
    // Equality pins the constant to the longest possible text, so a new tag must raise it too.
    EXPECT_EQ(n, qv::log::kMaxTagsLength);
    EXPECT_EQ(std::u16string(out, 14), u"[CRITI]{GENRL}");
    EXPECT_EQ(std::u16string(out + n - 7), u"{CUST1}");
}

TEST(LogTags, CutsToCapacity) {
    // Ten units hold nine characters and the null, so the second tag is cut in its middle, not
    // left out.
    char16_t out[10];
    const std::size_t n = qv::log::BuildTags(8, 0x3, out, std::size(out));
    EXPECT_EQ(n, 9u);
    EXPECT_EQ(std::u16string(out), u"[INFO ]{G");
}

}  // namespace
