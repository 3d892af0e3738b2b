/*
 * Checks a printf-style formatter that follows Windows rules, for wide and narrow formats. The
 * helpers W, N and B call the formatter while a table row is being built; Check or a loop then
 * compares the stored result with the expected text. The unbounded functions grow a string, the
 * bounded ones cut at a capacity and return -1, and the Windows-named ones either cut or empty the
 * buffer, depending on the function and its count. In both widths %s means text of the format's
 * own width and %S text of the other.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>

#include "win/format.h"
#include "win/utf.h"

namespace {

// The format is kept only to name the row in a failure message.
struct WideRow {
    std::u16string format;
    std::u16string expected;
    std::u16string actual;
};

// The expected text comes before the format so that the arguments can close the call as a pack.
// They are taken by value, which turns arrays into pointers.
template <typename... Args>
WideRow W(std::u16string expected, const char16_t* format, Args... args) {
    return {format, expected, qv::FormatWide(format, args...)};
}

struct NarrowRow {
    std::string format;
    std::string expected;
    std::string actual;
};

template <typename... Args>
NarrowRow N(const char* expected, const char* format, Args... args) {
    return {format, expected, qv::FormatNarrow(format, args...)};
}

void Check(const std::vector<WideRow>& rows) {
    for (const auto& r : rows) EXPECT_EQ(qv::ToUtf8(r.actual), qv::ToUtf8(r.expected)) << qv::ToUtf8(r.format);
}

// Compared as raw bytes, because the expected text may hold Latin-1 bytes such as e9 that are not
// valid UTF-8.
void Check(const std::vector<NarrowRow>& rows) {
    for (const auto& r : rows) EXPECT_EQ(r.actual, r.expected) << r.format;
}

const char16_t kWideText[] = u"wide";
const char kNarrowText[] = "narrow";
// Typed null pointers, so that the templates deduce a character pointer and not the type of
// nullptr.
const char16_t* const kNullWide = nullptr;
const char* const kNullNarrow = nullptr;

TEST(FormatWide, Integers) {
    // The length prefix decides how many bits count: %hd reads 0xFFFF as -1, and %hu cuts 0x1FFFF
    // to 65535. The # flag adds no prefix to zero, so %#x prints a plain 0.
    Check({
        W(u"42", u"%d", 42),
        W(u"-42", u"%i", -42),
        W(u"4294967295", u"%u", -1),
        W(u"ff FF 17", u"%x %X %o", 255, 255, 15),
        W(u"0xff 0XFF 017 0", u"%#x %#X %#o %#x", 255, 255, 15, 0),
        W(u"-2147483648", u"%d", INT_MIN),
        W(u"-1 4294967295", u"%ld %lu", -1, -1),  // LONG is 32 bits
        W(u"87FFE32D", u"%lX", 0x87FFE32Du),
        W(u"-9223372036854775808", u"%I64d", INT64_MIN),
        W(u"18446744073709551615", u"%I64u", UINT64_MAX),
        W(u"ffffffffff FFFFFFFFFF", u"%I64x %I64X", 0xFFFFFFFFFFull, 0xFFFFFFFFFFull),
        W(u"1234567890123", u"%lld", 1234567890123ll),
        W(u"-5 5", u"%I32d %I32u", -5, 5u),
        W(u"12345678901 12345678901", u"%Iu %zu", std::size_t{12345678901}, std::size_t{12345678901}),
        W(u"-1 65535", u"%hd %hu", 0xFFFF, 0x1FFFF),
        W(u"-1 255", u"%hhd %hhu", 0xFF, 0x1FF),
        W(u"12345678901", u"%td", std::ptrdiff_t{12345678901}),
    });
}

TEST(FormatWide, FlagsWidthAndPrecision) {
    // Precision sets the least number of digits and width pads the result: %7.5d makes 00042 from
    // 42 and then adds two blanks. In %#06x the 0x counts towards the width, which leaves four
    // digits. The 0 flag also pads strings, and a negative precision given through * is ignored.
    Check({
        W(u"   42|42   |00042", u"%5d|%-5d|%05d", 42, 42, 42),
        W(u"+42 -42  42", u"%+d %+d % d", 42, -42, 42),
        W(u"-0042", u"%05d", -42),
        W(u"  00042", u"%7.5d", 42),
        W(u"00042,00007", u"%-5.5d,%-5.5d", 42, 7),  // the log line's process/thread ids
        W(u"0123", u"%04.4d", 123),
        W(u"   42", u"%05.2d", 42),  // a precision turns the 0 flag off
        W(u"", u"%.0d", 0),
        W(u"0x002a", u"%#06x", 42),
        W(u"    7|7    ", u"%*d|%-*d", 5, 7, 5, 7),
        W(u"7    ", u"%*d", -5, 7),  // negative width means left
        W(u"007|7", u"%.*d|%.*d", 3, 7, -1, 7),
        W(u"   ab|ab   |000ab", u"%5s|%-5s|%05s", u"ab", u"ab", u"ab"),
        W(u"abc", u"%.3s", u"abcdef"),
        W(u"ab   |", u"%-5.2s|", u"abcdef"),
        W(u"    x", u"%5c", u'x'),
        W(u"%d %", u"%%d %%"),
    });
}

TEST(FormatWide, StringsAndCharacters) {
    const char16_t unterminated[3] = {u'a', u'b', u'c'};  // precision stops the read
    // The h prefix forces narrow text and l or w wide text, whatever the format's width. The
    // "(null)" shown for a null pointer obeys the precision like other text, hence "(nu".
    Check({
        W(u"wide narrow", u"%s %S", kWideText, kNarrowText),
        W(u"narrow wide wide", u"%hs %ls %ws", kNarrowText, kWideText, kWideText),
        W(u"narrow", u"%hS", kNarrowText),
        W(u"\u00e9t\u00e9", u"%S", "\xe9t\xe9"),  // 8-bit rule: bytes are Latin-1
        W(u"(null) (null)", u"%s %S", kNullWide, kNullNarrow),
        W(u"(nu", u"%.3s", kNullWide),
        W(u"ab", u"%.2s", unterminated),
        W(u"\u20ac", u"%c", u'\u20ac'),
        W(u"a \u00e9 b", u"%C %hc %lc", 'a', '\xe9', u'b'),
        W(u"\U0001F600", u"%s", u"\U0001F600"),
    });
}

TEST(FormatWide, PointersAndFloats) {
    // Pointers print as 16 upper-case digits without 0x. Zero padding goes after the sign, as in
    // -01.50, and after the 0x in hexadecimal floats. Infinity in a width of 8 gets five blanks.
    Check({
        W(u"000000000012FF7C", u"%p", reinterpret_cast<void*>(0x12FF7C)),
        W(u"0000000000000000", u"%p", static_cast<void*>(nullptr)),
        W(u"  00000000DEADBEEF|", u"%18p|", reinterpret_cast<void*>(0xDEADBEEF)),
        W(u"3.141593 3.14 3.1e+00", u"%f %.2f %.1e", 3.14159265, 3.14159265, 3.14159265),
        W(u"1E+10 0.5 1e-05", u"%G %g %g", 1e10, 0.5, 1e-5),
        W(u"  -1.50|-1.50  |-01.50|+1.5", u"%7.2f|%-7.2f|%06.2f|%+.1f", -1.5, -1.5, -1.5, 1.5),
        W(u"inf     inf", u"%s%8.3f", u"inf", HUGE_VAL),
        W(u"0x1p+0", u"%a", 1.0),
        W(u"-0x001p+0", u"%09.0a", -1.0),
    });
    // A long precision must not overrun the stack buffer.
    const std::u16string big = qv::FormatWide(u"%.500f", 1e308);
    // 1e308 has 309 digits before the point. Of the 500 decimals asked for, 400 are expected, so
    // the formatter has to cap the precision.
    EXPECT_EQ(big.size(), 309u + 1u + 400u);
}

TEST(FormatWide, UnknownConversionsAreCopied) {
    // No arguments are passed here, so an unknown or unfinished conversion must be copied with its
    // flags and width without fetching a value.
    Check({
        W(u"a%yb", u"a%yb"),
        W(u"%-5k|", u"%-5k|"),
        W(u"%n", u"%n"),  // never writes through an argument
        W(u"tail %", u"tail %"),
        W(u"tail %-0", u"tail %-0"),
        W(u"%I6", u"%I6"),
    });
}

TEST(FormatWide, LogLineFormats) {
    // In the second row the first field has 23 units, which cuts off " more". The 14 units of
    // "[INFO ]{GENRL}" are padded to 28 and the 12 of the function name to 50, which gives the
    // runs of 14 and 38 blanks.
    Check({
        W(u"Jan 02 24 10:11:12:0007 ", u"%s:%04.4d ", u"Jan 02 24 10:11:12", 7),
        W(u"Jan 02 24 10:11:12:0007 00042,00007 - [INFO ]{GENRL}" + std::u16string(14, u' ') + u" CQVTray::Run" +
              std::u16string(38, u' ') + u": hello\r\n",
          u"%-23.23s %-5.5d,%-5.5d - %-28.28s %-50.50S: %s\r\n", u"Jan 02 24 10:11:12:0007 more", 42, 7,
          u"[INFO ]{GENRL}", "CQVTray::Run", u"hello"),
        W(u"HRESULT: 0x87FFE262. x", u"HRESULT: 0x%X. %s", 0x87FFE262u, u"x"),
    });
}

TEST(FormatWideBounded, CutsAtCapacity) {
    // Capacity includes the terminator. The full text has ten units, so 10 still cuts it to nine
    // and 11 is the first capacity that holds it.
    static const struct {
        std::size_t capacity;
        int result;
        std::u16string text;
    } cases[] = {
        {1, -1, u""},
        {5, -1, u"1234"},
        {10, -1, u"123456789"},
        {11, 10, u"1234567890"},
        {64, 10, u"1234567890"},
    };
    for (const auto& c : cases) {
        // One unit larger than the biggest capacity, so that the unit just past the capacity can
        // be checked in every row.
        char16_t buffer[65];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(qv::FormatWideBounded(buffer, c.capacity, u"%s%d", u"12345", 67890), c.result) << c.capacity;
        EXPECT_EQ(std::u16string(buffer), c.text) << c.capacity;
        EXPECT_EQ(buffer[c.capacity], u'#') << "wrote past capacity " << c.capacity;
    }
    char16_t one = u'#';
    // With no capacity there is no room even for the terminator, so the unit must stay untouched.
    EXPECT_EQ(qv::FormatWideBounded(&one, 0, u"x"), -1);
    EXPECT_EQ(one, u'#');
    EXPECT_EQ(qv::FormatWideBounded(nullptr, 0, u"x"), -1);
}

// The buffer of six holds five units and the terminator, so the longer outputs below are cut at
// five.
struct BoundedRow {
    std::u16string format;
    std::u16string expected;
    int result = 0;
    char16_t buffer[6] = {};
};

template <typename... Args>
BoundedRow B(const char16_t* expected, const char16_t* format, Args... args) {
    BoundedRow r{format, expected};
    // Formats straight into the row's own buffer, so the cut text travels with the row when it is
    // returned.
    r.result = qv::FormatWideBounded(r.buffer, std::size(r.buffer), format, args...);
    return r;
}

TEST(FormatWideBounded, CutsInsidePaddingAndConversions) {
    // The cut falls in a different place per row: in trailing or leading blanks, in converted
    // text, inside a number, in zero padding and among pointer digits. The result must be -1 with
    // the first five units kept.
    const BoundedRow rows[] = {
        B(u"ab   ", u"%-10s|", u"ab"),
        B(u"     ", u"%10s", u"ab"),
        B(u"narro", u"%S", kNarrowText),
        B(u"12345", u"%.3f", 12345.678),
        B(u"00000", u"%010d", 42),
        B(u"00000", u"%p", static_cast<void*>(nullptr)),
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.result, -1) << qv::ToUtf8(r.format);
        EXPECT_EQ(std::u16string(r.buffer), r.expected) << qv::ToUtf8(r.format);
    }
}

TEST(FormatWide, WindowsNamedForms) {
    char16_t buffer[8];
    // Without a size argument the capacity comes from the array type, here 8.
    EXPECT_EQ(swprintf_s(buffer, u"%d-%s", 12, u"ab"), 5);
    EXPECT_EQ(std::u16string(buffer), u"12-ab");
    EXPECT_EQ(swprintf_s(buffer, 8, u"%s", u"too long text"), -1);
    EXPECT_EQ(buffer[0], 0) << "secure form empties the buffer";

    // The text has nine units and the buffer room for seven. _TRUNCATE keeps what fits and a count
    // of 3 keeps three, both returning -1 for the lost rest.
    static const struct {
        std::size_t count;
        int result;
        std::u16string text;
    } counted[] = {
        {_TRUNCATE, -1, u"1234567"},
        {3, -1, u"123"},
        {20, -1, u""},  // count beyond the buffer and no room: emptied
    };
    for (const auto& c : counted) {
        EXPECT_EQ(_snwprintf_s(buffer, 8, c.count, u"%s", u"123456789"), c.result) << c.count;
        EXPECT_EQ(std::u16string(buffer), c.text) << c.count;
    }
    EXPECT_EQ(_snwprintf_s(buffer, _TRUNCATE, u"%d", 7), 1);
    EXPECT_EQ(std::u16string(buffer), u"7");
}

TEST(FormatWide, AllocatingFormsReplaceOrAppend) {
    std::u16string out = u"old";
    // The V functions take a va_list, which only a variadic function can supply, hence the
    // wrapper.
    auto format = [&out](bool append, const char16_t* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        const int n = append ? qv::AppendFormatWideV(out, fmt, args) : qv::FormatWideV(out, fmt, args);
        va_end(args);
        return n;
    };
    EXPECT_EQ(format(false, u"%d", 5), 1);
    EXPECT_EQ(out, u"5");
    // Appending returns the length of the whole string, 3 for "5-x", and not the two units added.
    EXPECT_EQ(format(true, u"-%s", u"x"), 3);
    EXPECT_EQ(out, u"5-x");
    // The width forces 599 zeros before the 1, so the result must be able to grow well past a
    // short text.
    const std::u16string wide = qv::FormatWide(u"%0600d", 1);
    EXPECT_EQ(wide.size(), 600u);
}

TEST(FormatNarrow, WindowsRulesForNarrowFormats) {
    Check({
        N("narrow wide", "%s %S", kNarrowText, kWideText),
        N("wide wide narrow", "%ls %ws %hs", kWideText, kWideText, kNarrowText),
        N("\xe9t\xe9 ?", "%S %S", u"\u00e9t\u00e9", u"\u20ac"),  // 8-bit rule: other units become '?'
        N("(null)", "%S", kNullWide),
        N("a b \xe9 ?", "%c %C %lc %C", 'a', u'b', u'\u00e9', u'\u20ac'),
        N("-12 FFFFFFFF 12345678901", "%d %lX %I64d", -12, -1, 12345678901ll),
        N("<135> Jan 02 10:11:12 host 42,7 - [INFO ] Fn: msg", "<135> %s %s %S %d,%d - %S %s: %S", "Jan 02",
          "10:11:12", u"host", 42, 7, u"[INFO ]", "Fn", u"msg"),
        N("  1.50", "%6.2f", 1.5),
        N("%q", "%q"),
    });
}

TEST(FormatNarrow, BoundedAndWindowsNamedForms) {
    char buffer[6];
    EXPECT_EQ(qv::FormatNarrowBounded(buffer, sizeof buffer, "%S", u"abcdefg"), -1);
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(qv::FormatNarrowBounded(buffer, sizeof buffer, "%s", "abc"), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(sprintf_s(buffer, "%d", 12345), 5);
    EXPECT_STREQ(buffer, "12345");
    // Six digits and a terminator need seven bytes. sprintf_s answers the overflow by emptying the
    // buffer, whereas _TRUNCATE below keeps the first five digits.
    EXPECT_EQ(sprintf_s(buffer, "%d", 123456), -1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(_snprintf_s(buffer, _TRUNCATE, "%d", 123456), -1);
    EXPECT_STREQ(buffer, "12345");
    // The count stops the text after two digits although the buffer has room for more, and the
    // lost digits still make the result -1.
    EXPECT_EQ(_snprintf_s(buffer, sizeof buffer, 2, "%d", 123456), -1);
    EXPECT_STREQ(buffer, "12");
}

}  // namespace
