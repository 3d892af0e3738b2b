/*
 * Checks how SplitLongText cuts a text at line feeds and after 510 characters, handing each piece
 * to a callback that can stop the work by returning false.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/long_text.h"

namespace {

// Copies each piece into a string of its own, so the result does not depend on the views after the
// callback.
std::vector<std::u16string> Split(std::u16string_view text) {
    std::vector<std::u16string> pieces;
    qv::log::SplitLongText(text, [&](std::u16string_view piece) {
        pieces.emplace_back(piece);
        return true;
    });
    return pieces;
}

TEST(LongText, Pieces) {
    const std::u16string a600(600, u'a');
    const std::u16string a511(511, u'a');
    const std::u16string a512(512, u'a');
    const std::u16string a510(510, u'a');
    // Without a line feed, 512 characters are the first to be cut, into 510 and 2; 600 gives 510
    // and 90. A line feed at the very end adds no empty piece, but two in a row do.
    static const struct {
        std::u16string text;
        std::vector<std::u16string> pieces;
    } cases[] = {
        {u"word", {u"word"}},
        {u"", {u""}},
        {a511, {a511}},                                       // shorter than 512 stays whole
        {a512, {a510, u"aa"}},
        {a600, {a510, std::u16string(90, u'a')}},
        {u"a\nb", {u"a", u"b"}},
        {u"a\n", {u"a"}},
        {u"a\n\nb", {u"a", u"", u"b"}},
        {u"a\r\nb", {u"a\r", u"b"}},
        {a510 + u"\nb", {a510, u"b"}},                        // the line feed right at the cut is dropped
        {std::u16string(1020, u'a'), {a510, a510}},
    };
    for (const auto& c : cases) EXPECT_EQ(Split(c.text), c.pieces) << c.text.size();
}

TEST(LongText, StopsWhenAPieceFails) {
    int calls = 0;
    // The second piece gets false, so "c" is never handed over and the count stops at 2.
    const bool whole = qv::log::SplitLongText(u"a\nb\nc", [&](std::u16string_view) { return ++calls < 2; });
    EXPECT_FALSE(whole);
    EXPECT_EQ(calls, 2);
}

}  // namespace
