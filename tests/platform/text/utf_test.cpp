#include <gtest/gtest.h>

#include "win/utf.h"

namespace {

TEST(Utf, RoundTripsAcrossPlanes) {
    static const struct {
        std::u16string wide;
        std::string narrow;
    } cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
        {u"\u20ac", "\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {u"a/\u00e9/bc\U0001F600d", "a/\xc3\xa9/bc\xf0\x9f\x98\x80" "d"},  // ASCII runs between others
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::ToUtf8(c.wide), c.narrow);
        EXPECT_EQ(qv::ToUtf16(c.narrow), c.wide);
    }
}

TEST(Utf, BadInputBecomesReplacement) {
    static const struct {
        std::string narrow;
        std::u16string wide;
    } cases[] = {
        {"\xff", u"\ufffd"},
        {"a\xc3", u"a\ufffd"},
        {"\xc0\x80", u"\ufffd"},        // overlong
        {"\xed\xa0\x80", u"\ufffd"},    // encoded surrogate
        {"\xe2\x82z", u"\ufffdz"},      // truncated sequence keeps what follows
    };
    for (const auto& c : cases) EXPECT_EQ(qv::ToUtf16(c.narrow), c.wide) << c.narrow;
    EXPECT_EQ(qv::ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

// The length is found a block at a time: every start within a block, every
// end, and units whose one byte is zero.
TEST(Utf, WideLengthStopsAtTheTerminatorOnly) {
    alignas(16) char16_t buffer[64];
    for (std::size_t start = 0; start < 8; ++start) {
        for (std::size_t length = 0; length < 40; ++length) {
            for (std::size_t i = 0; i < 64; ++i) buffer[i] = i % 2 ? u'\u0100' : u'\u0001';
            buffer[start + length] = 0;
            EXPECT_EQ(qv::WideLength(buffer + start), length) << "start " << start << ", length " << length;
        }
    }
    EXPECT_EQ(qv::WideLength(nullptr), 0u);
}

}  // namespace

#include "win/casefold.h"

namespace {

TEST(CaseFold, ComparesWithoutCase) {
    static const struct {
        std::u16string a, b;
        int sign;
    } cases[] = {
        {u"Software", u"SOFTWARE", 0},
        {u"\u00e9t\u00e9", u"\u00c9T\u00c9", 0},
        {u"\u0105", u"\u0104", 0},             // Latin Extended-A pair
        {u"\u043f\u0440\u0438", u"\u041f\u0420\u0418", 0},
        {u"a", u"B", -1},
        {u"_", u"a", 1},  // folded to upper case: "_" (0x5F) sorts after "A" (0x41)
        {u"ab", u"a", 1},
    };
    for (const auto& c : cases) {
        const int r = qv::CompareNoCase(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << qv::ToUtf8(c.a) << " vs " << qv::ToUtf8(c.b);
    }
    EXPECT_EQ(qv::ToLowerCase(u"QA.LOG \u00c9"), u"qa.log \u00e9");
    EXPECT_EQ(qv::ToUpperCase(u"qa.log \u00e9"), u"QA.LOG \u00c9");
}

}  // namespace
