#include <gtest/gtest.h>

#include "utilities/qv_utilities.h"

namespace {

TEST(NormalizeFolder, Cases) {
    static const struct {
        std::u16string in, out;
    } cases[] = {
        {u"", u""},
        {u"C:\\Logs", u"C:\\Logs\\"},
        {u"C:\\Logs\\", u"C:\\Logs\\"},
        {u"C:", u"C:\\"},                                    // two characters: still gets one
        {u"ab:", u"ab:"},                                     // three or more ending in a colon: none
        {u"x\\??\\C:\\Logs", u"C:\\Logs\\"},
        {u"\\??\\C:\\Logs", u"\\??\\C:\\Logs\\"},            // the search starts at the second character
        {u"\\\\??\\C:\\Logs", u"C:\\Logs\\"},
        {u"a\\??\\b", u"b\\"},
        {u"a\\\\??\\b", u"a\\\\??\\b\\"},                     // a mismatch restarts without looking back
        {u"a\\?\\??\\b", u"a\\?\\??\\b\\"},
        {u"/tmp/root/ProgramData\\Quorvel\\Logs", u"/tmp/root/ProgramData\\Quorvel\\Logs\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CQVUtilities::NormalizeFolder(c.in), c.out) << std::string(c.in.begin(), c.in.end());
}

}  // namespace
