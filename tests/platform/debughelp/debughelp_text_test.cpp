// The crash path's own text helpers.
#include <gtest/gtest.h>

#include <string>

#include "safe_text.h"

namespace {

// A ".so" ending goes together with the version after it, so "libc.so.6" gives "libc". Otherwise
// only the last extension goes, as in "a.b.c" giving "a.b", and a leading dot is part of the name.
TEST(DebugHelpTextTest, ModuleNameIsTheFileNameWithoutExtension) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/usr/lib/x86_64-linux-gnu/libc.so.6", "libc"},
        {"/usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30", "libstdc++"},
        {"/opt/quorvel/libQVInstallProgressHelper.so", "libQVInstallProgressHelper"},
        {"/opt/quorvel/QVTray.exe", "QVTray"},
        {"/opt/quorvel/QVTray", "QVTray"},
        {"/opt/quorvel/a.b.c", "a.b"},
        {"/opt/quorvel/.hidden", ".hidden"},
        {"/lib64/ld-linux-x86-64.so.2", "ld-linux-x86-64"},
        {"/x/libfoo.sock", "libfoo"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        char name[64];
        qv::dbghelp::ModuleNameOfPath(c.path, name, sizeof(name));
        EXPECT_STREQ(name, c.name) << c.path;
    }
}

// Five bytes hold four characters and the terminator, and the returned length leaves the
// terminator out.
TEST(DebugHelpTextTest, ModuleNameIsCutToTheBuffer) {
    char name[5];
    EXPECT_EQ(qv::dbghelp::ModuleNameOfPath("/x/QVTrayHelper.so", name, sizeof(name)), 4u);
    EXPECT_STREQ(name, "QVTr");
}

// Capacity counts the terminator too, so 4 leaves room for three units. After "ab" only one is
// free, too few for a surrogate pair. Each invalid byte in these cases becomes one U+FFFD.
TEST(DebugHelpTextTest, Utf8BecomesUtf16InAFixedBuffer) {
    const struct {
        std::string input;
        std::u16string expected;
        std::size_t capacity;
    } cases[] = {
        {"abc", u"abc", 16},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9", 16},
        {"\xF0\x9F\x98\x80", u"\U0001F600", 16},
        {"a\xFF" "b", u"a\uFFFDb", 16},
        {"\xE2\x82", u"\uFFFD\uFFFD", 16},
        {"abcdef", u"abc", 4},
        {"ab\xF0\x9F\x98\x80", u"ab", 4},  // a pair that does not fit is left out whole
    };
    for (const auto& c : cases) {
        char16_t buffer[16];
        const std::size_t units = qv::dbghelp::Utf8ToUtf16(c.input.data(), c.input.size(), buffer, c.capacity);
        EXPECT_EQ(std::u16string(buffer, units), c.expected) << c.input;
        EXPECT_EQ(buffer[units], u'\0');
    }
}

TEST(DebugHelpTextTest, NumbersAreReadAndWritten) {
    const char* text = "0x7ffd1234 rest";
    EXPECT_EQ(qv::dbghelp::ReadHex(text), 0x7ffd1234u);
    // Reading moves the pointer past the prefix and the digits, and stops at the first other
    // character.
    EXPECT_STREQ(text, " rest");
    const char* decimal = "90210:";
    EXPECT_EQ(qv::dbghelp::ReadDecimal(decimal), 90210u);
    // The largest 64-bit value has 20 digits, which fit with room for a terminator.
    char digits[24] = {};
    EXPECT_EQ(qv::dbghelp::WriteDecimal(digits, 18446744073709551615ull), 20u);
    EXPECT_STREQ(digits, "18446744073709551615");
}

}  // namespace
