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

}  // namespace
