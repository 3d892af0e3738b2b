/*
 * Pins down the Windows command-line splitter and joiner from three sides: a table of fixed lines
 * with their arguments, a round trip from join back to split, and one exact joined string. The
 * round trip leaves open how the joiner quotes, so only the last test fixes the text it produces.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/process.h"
#include "win/utf.h"

namespace {

using Arguments = std::vector<std::u16string>;

// A backslash is an escape only when its run ends at a quote: after prog, \\"a b" yields one
// backslash and opens a quoted part, giving \a b, while a\\b keeps both. An empty line still
// yields one argument, an empty program name.
TEST(CommandLineTest, SplitsByTheWindowsRules) {
    static const struct {
        const char16_t* line;
        Arguments expected;
    } cases[] = {
        {u"prog", {u"prog"}},
        {u"", {u""}},
        {u"prog a b", {u"prog", u"a", u"b"}},
        {u"prog\ta\t\tb  ", {u"prog", u"a", u"b"}},
        {u"\"C:\\Program Files\\x.exe\" /update", {u"C:\\Program Files\\x.exe", u"/update"}},
        // The program name knows no escapes.
        {u"\"C:\\dir\\\" next", {u"C:\\dir\\", u"next"}},
        {u"prog \"a b\" c", {u"prog", u"a b", u"c"}},
        {u"prog a\"b c\"d", {u"prog", u"ab cd"}},
        {u"prog \"\"", {u"prog", u""}},
        {u"prog \\\"a", {u"prog", u"\"a"}},
        {u"prog \\\\\"a b\"", {u"prog", u"\\a b"}},
        {u"prog a\\\\b", {u"prog", u"a\\\\b"}},
        {u"prog \"a\\\\\" b", {u"prog", u"a\\", u"b"}},
        {u"prog \"a\"\"b\"", {u"prog", u"a\"b"}},
        {u"prog \"unterminated text", {u"prog", u"unterminated text"}},
        {u"prog ~x~", {u"prog", u"~x~"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::process::SplitCommandLine(c.line), c.expected) << qv::ToUtf8(c.line);
    }
}

TEST(CommandLineTest, JoinedArgumentsSplitBackUnchanged) {
    static const Arguments cases[] = {
        {u"prog"},
        {u"/path with blank/prog", u"a"},
        {u"prog", u""},
        {u"prog", u"a b", u"c\"d", u"e\\"},
        {u"prog", u"trailing\\\\", u"in \\\" middle", u"\\\\\"", u"tab\there"},
    };
    for (const Arguments& arguments : cases) {
        const std::u16string line = qv::process::JoinCommandLine(arguments);
        EXPECT_EQ(qv::process::SplitCommandLine(line), arguments) << qv::ToUtf8(line);
    }
}

TEST(CommandLineTest, PlainArgumentsAreNotQuoted) {
    EXPECT_EQ(qv::process::JoinCommandLine({u"prog", u"/update", u"x"}), u"prog /update x");
}

}  // namespace
