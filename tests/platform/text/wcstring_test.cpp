/*
 * Checks wide string functions on char16_t text: comparison, search, bounded copies, narrowing,
 * number parsing and the StringCch family. Much of it is table-driven: a row holds the input and
 * the expected results, and a loop feeds the rows to the function under test. The copy tests reuse
 * one small destination from call to call, so the order of their steps matters. The last test
 * installs a handler that records refusals in a shared vector, then takes it out again to check
 * that errors are still returned without one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "win/crt.h"
#include "win/strsafe.h"
#include "win/utf.h"
#include "win/wcstring.h"

namespace {

TEST(WideCString, LengthsAndComparisons) {
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenW(u"abc"), 3);
    // U+1F600 lies above U+FFFF, so UTF-16 stores it as a surrogate pair, two units.
    EXPECT_EQ(wcslen(u"\U0001F600"), 2u);  // units, not characters
    static const struct {
        const char16_t* a;
        const char16_t* b;
        // The tests compare with -1, 0 or 1 exactly, not just with the sign. "abc" against "ABC"
        // gives 1 because 'a' (0x61) is above 'A' (0x41).
        int exact;     // lstrcmpW / wcscmp
        int noCase;    // lstrcmpiW / _wcsicmp
    } cases[] = {
        {u"abc", u"abc", 0, 0},
        {u"abc", u"ABC", 1, 0},
        {u"QVTray.exe", u"qvtray.EXE", -1, 0},
        {u"ab", u"abc", -1, -1},
        {u"\u00e9", u"\u00c9", 1, 0},
        {u"b", u"A", 1, 1},
    };
    for (const auto& c : cases) {
        const std::string what = qv::ToUtf8(c.a) + " vs " + qv::ToUtf8(c.b);
        EXPECT_EQ(lstrcmpW(c.a, c.b), c.exact) << what;
        EXPECT_EQ(wcscmp(c.a, c.b), c.exact) << what;
        EXPECT_EQ(lstrcmpiW(c.a, c.b), c.noCase) << what;
        EXPECT_EQ(_wcsicmp(c.a, c.b), c.noCase) << what;
    }
    // The lstr functions order a null pointer before an empty string and treat two nulls as equal;
    // _wcsicmp below reports an error value instead.
    EXPECT_EQ(lstrcmpW(nullptr, u""), -1);
    EXPECT_EQ(lstrcmpiW(u"", nullptr), 1);
    EXPECT_EQ(lstrcmpW(nullptr, nullptr), 0);
    EXPECT_EQ(_wcsicmp(nullptr, u"a"), _NLSCMPERROR);
    EXPECT_EQ(_wcsnicmp(u"ABCdef", u"abcXYZ", 3), 0);
    EXPECT_NE(_wcsnicmp(u"ABCdef", u"abcXYZ", 4), 0);
    EXPECT_EQ(wcsncmp(u"abcd", u"abce", 3), 0);
    // The count of 5 runs past both strings, so the shorter one decides: its terminator is
    // compared with 'c' and sorts first.
    EXPECT_EQ(wcsncmp(u"ab", u"abc", 5), -1);
}

TEST(WideCString, Searches) {
    const char16_t text[] = u"a\\b\\c";
    EXPECT_EQ(wcschr(text, u'\\'), text + 1);
    EXPECT_EQ(wcsrchr(text, u'\\'), text + 3);
    EXPECT_EQ(wcschr(text, u'x'), nullptr);
    // Offsets are a=0, \=1, b=2, \=3, c=4, so searching for the null character finds the
    // terminator at 5.
    EXPECT_EQ(wcschr(text, u'\0'), text + 5);
    EXPECT_EQ(wcsstr(text, u"b\\"), text + 2);
    EXPECT_EQ(wcsstr(text, u"bc"), nullptr);
}

TEST(WideCString, Copies) {
    char16_t dest[6];
    char16_t* small = dest;
    // The 4 includes the terminator, which leaves room for three characters.
    EXPECT_EQ(lstrcpynW(dest, u"abcdefgh", 4), dest);
    EXPECT_EQ(std::u16string(dest), u"abc");
    EXPECT_EQ(lstrcpynW(dest, nullptr, 4), dest);
    EXPECT_EQ(std::u16string(dest), u"");

    static const struct {
        const char16_t* src;
        // Limits the characters taken from src, while dest holds five plus a terminator. Three of
        // "abcdefgh" fit; six would need seven units, so the call fails with ERANGE and empties
        // dest. "abcde" ends before its limit of 6 and just fits.
        std::size_t count;
        errno_t result;
        std::u16string text;
    } ncopies[] = {
        {u"abc", 10, 0, u"abc"},
        {u"abcdefgh", 3, 0, u"abc"},
        {u"abcdefgh", _TRUNCATE, STRUNCATE, u"abcde"},
        {u"abcdefgh", 6, ERANGE, u""},
        {u"abcde", 6, 0, u"abcde"},
        {nullptr, 3, EINVAL, u""},
    };
    for (const auto& c : ncopies) {
        // A marker, so that an expected empty string proves the call wrote a terminator and was
        // not left over from the row before.
        dest[0] = u'#';
        EXPECT_EQ(wcsncpy_s(dest, c.src, c.count), c.result) << c.count;
        EXPECT_EQ(std::u16string(dest), c.text) << c.count;
    }

    EXPECT_EQ(wcscpy_s(dest, u"abcde"), 0);
    EXPECT_EQ(wcscpy_s(dest, u"abcdef"), ERANGE);
    EXPECT_EQ(dest[0], 0);
    // With size 0 there is no room even for a terminator, which counts as a bad argument and not
    // as a short buffer.
    EXPECT_EQ(wcscpy_s(small, 0, u"a"), EINVAL);
    EXPECT_EQ(wcscpy_s(dest, u"ab"), 0);
    EXPECT_EQ(wcscat_s(dest, u"cde"), 0);
    EXPECT_EQ(std::u16string(dest), u"abcde");
    // "abcde" already fills the six units, so one more character fails and the old text is lost as
    // well.
    EXPECT_EQ(wcscat_s(dest, u"f"), ERANGE);
    EXPECT_EQ(dest[0], 0);
    const char16_t unterminated[2] = {u'a', u'b'};
    std::copy(std::begin(unterminated), std::end(unterminated), dest);
    // Told that dest has two units, the call finds 'a' and 'b' but no terminator, so it has no
    // place to append.
    EXPECT_EQ(wcscat_s(dest, 2, u"x"), EINVAL);
}

TEST(WideCString, NarrowingCopy) {
    char dest[5];
    std::size_t converted = 99;
    static const struct {
        const char16_t* src;
        std::size_t count;
        errno_t result;
        std::string text;
        // Counts bytes including the terminator: "abc" gives 4, and "abcdef" cut to four gives 5.
        // It is 0 when the buffer is too small and -1 cast to size_t when a character has no
        // narrow form.
        std::size_t converted;
    } cases[] = {
        {u"abc", _TRUNCATE, 0, "abc", 4},
        {u"\u00e9t\u00e9", _TRUNCATE, 0, "\xe9t\xe9", 4},
        {u"abcdef", _TRUNCATE, STRUNCATE, "abcd", 5},
        {u"abcdef", 3, 0, "abc", 4},
        {u"abcdef", 10, ERANGE, "", 0},
        {u"a\u20ac", _TRUNCATE, EILSEQ, "", static_cast<std::size_t>(-1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wcstombs_s(&converted, dest, sizeof dest, c.src, c.count), c.result) << qv::ToUtf8(c.src);
        EXPECT_EQ(std::string(dest), c.text) << qv::ToUtf8(c.src);
        EXPECT_EQ(converted, c.converted) << qv::ToUtf8(c.src);
    }
    // A null destination of size 0 asks for the size needed: six characters plus the terminator.
    EXPECT_EQ(wcstombs_s(&converted, nullptr, 0, u"abcdef", _TRUNCATE), 0);
    EXPECT_EQ(converted, 7u);
}

TEST(WideCString, Numbers) {
    static const struct {
        const char16_t* text;
        int base;
        LONG asLong;
        // A minus sign wraps modulo 2^32 here, so -2147483649 becomes 0x7FFFFFFF, while the signed
        // result stops at INT32_MIN.
        ULONG asUlong;
        // Units from the start of the text to the end pointer, with blanks, sign and prefix
        // included: "  -17xyz" gives 2 + 1 + 2 = 5. Digits beyond the range are still consumed,
        // and without a number it is 0.
        std::size_t consumed;
    } cases[] = {
        {u"42", 10, 42, 42, 2},
        {u"  -17xyz", 10, -17, static_cast<ULONG>(-17), 5},
        {u"+8", 10, 8, 8, 2},
        {u"0x1F", 16, 31, 31, 4},
        {u"0x1F", 0, 31, 31, 4},
        {u"017", 0, 15, 15, 3},
        {u"ff", 16, 255, 255, 2},
        {u"0xg", 16, 0, 0, 1},  // only the 0 is a number
        {u"4294967295", 10, INT32_MAX, 0xFFFFFFFFu, 10},
        {u"4294967296", 10, INT32_MAX, 0xFFFFFFFFu, 10},
        {u"-2147483648", 10, INT32_MIN, 0x80000000u, 11},
        {u"-2147483649", 10, INT32_MIN, 0x7FFFFFFFu, 11},
        {u"99999999999999999999999", 10, INT32_MAX, 0xFFFFFFFFu, 23},
        {u"abc", 10, 0, 0, 0},
        {u"", 10, 0, 0, 0},
        {u"12", 1, 0, 0, 0},  // invalid base
    };
    for (const auto& c : cases) {
        char16_t* end = nullptr;
        EXPECT_EQ(wcstol(c.text, &end, c.base), c.asLong) << qv::ToUtf8(c.text);
        EXPECT_EQ(static_cast<std::size_t>(end - c.text), c.consumed) << qv::ToUtf8(c.text);
        EXPECT_EQ(wcstoul(c.text, &end, c.base), c.asUlong) << qv::ToUtf8(c.text);
        EXPECT_EQ(static_cast<std::size_t>(end - c.text), c.consumed) << qv::ToUtf8(c.text);
    }
    EXPECT_EQ(_wtoi(u" 123abc"), 123);
    EXPECT_EQ(_wtoi(u"-99999999999"), INT32_MIN);
    EXPECT_EQ(_wtoi(nullptr), 0);
    EXPECT_EQ(_wtol(u"-5"), -5);
    EXPECT_EQ(_wtoi64(u"-9223372036854775808"), INT64_MIN);
    // One above the largest value, so it is clamped and does not wrap to a negative number.
    EXPECT_EQ(_wtoi64(u"9223372036854775808"), INT64_MAX);
    EXPECT_EQ(_wtoi64(u"1700000000123"), 1700000000123ll);
}

TEST(StrSafe, CopyCatLength) {
    char16_t dest[6];
    static const struct {
        const char16_t* src;
        HRESULT result;
        std::u16string text;
    } copies[] = {
        {u"abc", S_OK, u"abc"},
        {u"abcde", S_OK, u"abcde"},
        {u"abcdef", STRSAFE_E_INSUFFICIENT_BUFFER, u"abcde"},
        {nullptr, STRSAFE_E_INVALID_PARAMETER, u""},
    };
    for (const auto& c : copies) {
        // Unlike wcscpy_s, a copy that does not fit keeps the part that does: "abcdef" leaves
        // "abcde" along with the error.
        EXPECT_EQ(StringCchCopyW(dest, 6, c.src), c.result);
        EXPECT_EQ(std::u16string(dest), c.text);
    }
    // Stopping at the requested two characters is success, not truncation.
    EXPECT_EQ(StringCchCopyNW(dest, 6, u"abcdef", 2), S_OK);
    EXPECT_EQ(std::u16string(dest), u"ab");
    EXPECT_EQ(StringCchCatW(dest, 6, u"cd"), S_OK);
    EXPECT_EQ(std::u16string(dest), u"abcd");
    EXPECT_EQ(StringCchCatW(dest, 6, u"efg"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(dest), u"abcde");
    // dest holds "abcde" with its terminator at index 5, outside a size of 5, so the call refuses
    // and leaves the text alone.
    EXPECT_EQ(StringCchCatW(dest, 5, u"x"), STRSAFE_E_INVALID_PARAMETER);  // no terminator within 5
    EXPECT_EQ(std::u16string(dest), u"abcde");
    EXPECT_EQ(StringCchCopyW(dest, 0, u"a"), STRSAFE_E_INVALID_PARAMETER);

    std::size_t length = 99;
    EXPECT_EQ(StringCchLengthW(u"abc", 4, &length), S_OK);
    EXPECT_EQ(length, 3u);
    // The limit includes the terminator: "abc" needs 4, and with 3 the length is reset to 0.
    EXPECT_EQ(StringCchLengthW(u"abc", 3, &length), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(StringCchLengthW(nullptr, 3, &length), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(StringCchLengthW(u"abc", STRSAFE_MAX_CCH + 1, nullptr), STRSAFE_E_INVALID_PARAMETER);
}

TEST(StrSafe, Printf) {
    char16_t dest[8];
    EXPECT_EQ(StringCchPrintfW(dest, 8, u"%s=%d", u"n", 42), S_OK);
    EXPECT_EQ(std::u16string(dest), u"n=42");
    EXPECT_EQ(StringCchPrintfW(dest, 8, u"%s", u"too long for it"), STRSAFE_E_INSUFFICIENT_BUFFER);
    // Seven characters and the terminator fill the eight units.
    EXPECT_EQ(std::u16string(dest), u"too lon");
    EXPECT_EQ(StringCchPrintfW(dest, 8, nullptr), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(dest[0], 0);
    EXPECT_EQ(StringCchPrintfW(dest, 0, u"x"), STRSAFE_E_INVALID_PARAMETER);
}

}  // namespace

namespace {

// Global because the handler is a plain function pointer and has no argument through which to pass
// a container.
std::vector<std::u16string> g_reported;

void RecordInvalidParameter(const char16_t*, const char16_t* function, const char16_t*, unsigned int,
                            std::uintptr_t) {
    g_reported.push_back(function != nullptr ? function : u"");
}

}  // namespace

TEST(WideCString, RefusedParametersReachTheInvalidParameterHandler) {
    ASSERT_EQ(_set_invalid_parameter_handler(&RecordInvalidParameter), nullptr);
    char16_t small[3] = {};
    char narrow[3] = {};
    std::size_t converted = 0;
    // The calls run while the table is being initialised. Braced initialisers are evaluated in
    // order, so the reports in g_reported follow the order of the rows.
    const struct {
        errno_t got;
        errno_t expected;
    } cases[] = {
        {wcscpy_s(small, 3, u"long"), ERANGE},
        {wcscpy_s(nullptr, 3, u"a"), EINVAL},
        {wcscat_s(small, 0, u"a"), EINVAL},
        {wcsncpy_s(small, 3, u"long", _TRUNCATE), STRUNCATE},  // a cut asked for is no refusal
        {wcscpy_s(small, 3, u"ok"), 0},
        {wcstombs_s(&converted, narrow, 3, u"long", 4), ERANGE},
    };
    for (const auto& row : cases) EXPECT_EQ(row.got, row.expected);
    // Four of the six calls report. wcscpy_s reports under the name wcsncpy_s, which accounts for
    // the first two entries; the requested truncation and the successful copy add nothing.
    EXPECT_EQ(g_reported, (std::vector<std::u16string>{u"wcsncpy_s", u"wcsncpy_s", u"wcscat_s", u"wcstombs_s"}));
    EXPECT_EQ(_set_invalid_parameter_handler(nullptr), &RecordInvalidParameter);
    g_reported.clear();
    // Without a handler the caller gets the same error code, and nothing is recorded.
    EXPECT_EQ(wcscpy_s(small, 3, u"long"), ERANGE);
    EXPECT_TRUE(g_reported.empty());
}
