// The one path rule of the file calls, on both sides of the sixteen-unit
// blocks the ASCII conversion works in.
#include <gtest/gtest.h>

#include <string>

#include "win/detail/posix_file.h"

namespace {

TEST(PosixPath, ConvertsSeparatorsPrefixAndNonAsciiText) {
    const std::u16string block15(15, u'a');
    const std::u16string block16(16, u'b');
    static const struct {
        std::u16string input;
        std::string expected;
    } cases[] = {
        {u"", ""},
        {u"C:\\x", "C:/x"},
        {u"\\\\?\\/tmp\\f", "/tmp/f"},
        {block15 + u"\\", std::string(15, 'a') + "/"},
        {block15 + u"\\" + u"c", std::string(15, 'a') + "/c"},
        {u"\\" + block16 + u"\\" + block15 + u"\\",
         "/" + std::string(16, 'b') + "/" + std::string(15, 'a') + "/"},
        {u"\x7F" + block16, "\x7F" + std::string(16, 'b')},
        // Above 0x7F in the first block, in a later block and in the tail.
        {u"/tmp/\u00e9t\u00e9\\f", "/tmp/\xC3\xA9t\xC3\xA9/f"},
        {block16 + u"\u0100" + block15, std::string(16, 'b') + "\xC4\x80" + std::string(15, 'a')},
        {block16 + u"\\\u015C", std::string(16, 'b') + "/\xC5\x9C"},
        {u"\u00ff" + block15, "\xC3\xBF" + std::string(15, 'a')},
        {block15 + u"\u0080", std::string(15, 'a') + "\xC2\x80"},
    };
    qv::detail::PosixPathArgument argument;
    for (const auto& c : cases) {
        EXPECT_EQ(qv::detail::PosixPath(c.input), c.expected) << "case " << &c - cases;
        if (c.expected.empty()) continue;
        ASSERT_TRUE(argument.Set(c.input.c_str())) << "case " << &c - cases;
        EXPECT_EQ(argument.c_str(), c.expected) << "argument, case " << &c - cases;
    }
}

TEST(PosixPath, ArgumentRefusesNullAndEmptyAndTakesLongPaths) {
    qv::detail::PosixPathArgument argument;
    SetLastError(0);
    EXPECT_FALSE(argument.Set(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(argument.Set(u""));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(argument.Set(u"\\\\?\\"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // Past the room on the stack, and back to a short one.
    const std::u16string longPath = u"/" + std::u16string(600, u'x') + u"\\f";
    ASSERT_TRUE(argument.Set(longPath.c_str()));
    EXPECT_EQ(argument.c_str(), "/" + std::string(600, 'x') + "/f");
    ASSERT_TRUE(argument.Set(u"\\tmp\\g"));
    EXPECT_STREQ(argument.c_str(), "/tmp/g");
}

}  // namespace
