/*
 * Checks the Windows string class CStringW, and more briefly its narrow counterpart CStringA, one
 * group of operations at a time. Queries are mostly laid out as tables of results beside expected
 * values. The editing and buffer tests instead keep changing one string, so an expectation there
 * depends on the steps before it. Lengths and positions count UTF-16 units, and null or
 * out-of-range arguments are expected to give a defined result.
 */
#include <gtest/gtest.h>

#include <map>

#include "win/text.h"  // the umbrella header must stand on its own
#include "win/utf.h"

namespace {

// UTF-8 makes a failed comparison readable in the test output.
std::string U8(const CStringW& s) { return qv::ToUtf8(s.AsView()); }

TEST(CStringW, ConstructionAndAccess) {
    const CStringW fromWide(u"abc");
    // A narrow byte becomes the unit of the same value, so the byte e9 turns into U+00E9.
    const CStringW fromNarrow("ab\xe9");
    // The casts pick the overload: a bare nullptr would fit the wide and the narrow pointer
    // constructor alike.
    const CStringW fromNullWide(static_cast<const char16_t*>(nullptr));
    const CStringW fromNullNarrow(static_cast<const char*>(nullptr));
    const CStringW counted(u"abcdef", 4);
    const CStringW repeated(u'x', 3);
    EXPECT_EQ(fromWide, u"abc");
    EXPECT_EQ(fromNarrow, u"ab\u00e9");
    EXPECT_TRUE(fromNullWide.IsEmpty());
    EXPECT_TRUE(fromNullNarrow.IsEmpty());
    EXPECT_EQ(counted, u"abcd");
    EXPECT_EQ(repeated, u"xxx");
    EXPECT_EQ(CStringW(u"\U0001F600").GetLength(), 2);  // units
    EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(fromWide)), u"abc");
    EXPECT_EQ(fromWide.GetString()[3], 0);

    CStringW s(u"abc");
    EXPECT_EQ(s.GetAt(1), u'b');
    EXPECT_EQ(s[2], u'c');
    // Index 3 is just past the text and -1 lies before it; both read as 0 instead of touching
    // other memory.
    EXPECT_EQ(s.GetAt(3), 0);
    EXPECT_EQ(s.GetAt(-1), 0);
    s.SetAt(0, u'X');
    s.SetAt(9, u'Y');  // out of range: no effect
    EXPECT_EQ(s, u"Xbc");
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
    s = "narrow";
    EXPECT_EQ(s, u"narrow");
    s = u'c';
    EXPECT_EQ(s, u"c");
}

TEST(CStringW, FormatAndAppend) {
    CStringW s;
    // In a wide format %s takes wide text and %S narrow text, which is why "x" has no u prefix.
    s.Format(u"%s=%d (%S)", u"n", 42, "x");
    EXPECT_EQ(s, u"n=42 (x)");
    s.AppendFormat(u" 0x%08X", 0x87FFE32Du);
    EXPECT_EQ(s, u"n=42 (x) 0x87FFE32D");
    s.Format(u"%s", u"replaced");
    EXPECT_EQ(s, u"replaced");
    s.Format(nullptr);
    EXPECT_TRUE(s.IsEmpty());

    CStringW a(u"ab");
    a.Append(u"cd");
    // The count limits what is taken, so only "ef" is added.
    a.Append(u"efgh", 2);
    a.Append(u"i\0jk", 3);  // stops at the terminator
    a.Append(CStringW(u"-"));
    a.AppendChar(u'!');
    a += u"+";
    a += CStringW(u"=");
    a += u'#';
    a += "n";
    // Appending null adds nothing, so the text still ends with the "n" from the line above.
    a.Append(nullptr);
    EXPECT_EQ(a, u"abcdefi-!+=#n");

    const CStringW x(u"x");
    EXPECT_EQ(x + u"y", u"xy");
    EXPECT_EQ(u"w" + x, u"wx");
    EXPECT_EQ(x + x, u"xx");
    EXPECT_EQ(x + u'z', u"xz");
    EXPECT_EQ(u'v' + x, u"vx");
}

TEST(CStringW, Comparisons) {
    // Comparison goes by unit value and yields -1, 0 or 1. "Tray" is below "tray2" because T
    // (0x54) is less than t (0x74); without case it is still below, being the shorter prefix.
    static const struct {
        const char16_t* a;
        const char16_t* b;
        int exact;
        int noCase;
    } cases[] = {
        {u"abc", u"abc", 0, 0},
        {u"abc", u"ABC", 1, 0},
        {u"Tray", u"tray2", -1, -1},
        {u"\u00e9", u"\u00c9", 1, 0},
        {u"", u"a", -1, -1},
    };
    for (const auto& c : cases) {
        const CStringW a(c.a);
        EXPECT_EQ(a.Compare(c.b), c.exact) << qv::ToUtf8(c.a);
        EXPECT_EQ(a.CompareNoCase(c.b), c.noCase) << qv::ToUtf8(c.a);
        EXPECT_EQ(a == c.b, c.exact == 0);
        EXPECT_EQ(a != CStringW(c.b), c.exact != 0);
        EXPECT_EQ(a < c.b, c.exact < 0);
        EXPECT_EQ(a >= CStringW(c.b), c.exact >= 0);
    }
    // Null counts as an empty string: "a" is greater than it, and an empty CStringW equals it.
    EXPECT_EQ(CStringW(u"a").Compare(nullptr), 1);
    EXPECT_TRUE(CStringW() == nullptr);

    // The map orders its keys with operator<, so "a" must come first although "b" is inserted
    // first.
    std::map<CStringW, int> byName{{CStringW(u"b"), 2}, {CStringW(u"a"), 1}};
    EXPECT_EQ(byName.begin()->second, 1);
}

TEST(CStringW, Slices) {
    const CStringW s(u"abcdef");
    // Negative counts give an empty slice and counts past the end are clamped, so Mid(4, 9) yields
    // "ef". A negative start for Mid is taken as 0.
    static const struct {
        CStringW actual;
        std::u16string expected;
    } cases[] = {
        {s.Left(2), u"ab"},   {s.Left(-1), u""},    {s.Left(99), u"abcdef"},
        {s.Right(2), u"ef"},  {s.Right(-3), u""},   {s.Right(99), u"abcdef"},
        {s.Mid(4), u"ef"},    {s.Mid(-2), u"abcdef"}, {s.Mid(9), u""},
        {s.Mid(1, 3), u"bcd"}, {s.Mid(4, 9), u"ef"}, {s.Mid(2, -1), u""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual.Str(), c.expected);
}

TEST(CStringW, Searches) {
    const CStringW s(u"a.b.c");
    // The dots sit at 1 and 3, and a search includes its start position. An empty needle is found
    // at the start itself, even at 5, the end of the text. FindOneOf(u"cb") gives 2 because the
    // earliest hit in the text wins, not the first unit of the set.
    static const struct {
        int actual;
        int expected;
    } cases[] = {
        {s.Find(u'.'), 1},          {s.Find(u'.', 2), 3},   {s.Find(u'.', 4), -1},
        {s.Find(u'.', 9), -1},      {s.Find(u'.', -1), -1}, {s.Find(u"b.c"), 2},
        {s.Find(u"b.c", 3), -1},    {s.Find(u""), 0},       {s.Find(u"", 5), 5},
        {s.Find(u"x", 6), -1},      {s.ReverseFind(u'.'), 3}, {s.ReverseFind(u'x'), -1},
        {s.FindOneOf(u"cb"), 2},    {s.FindOneOf(u"xyz"), -1},
    };
    // The rows hold only numbers, so the index is what identifies a failed one.
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
}

TEST(CStringW, Editing) {
    CStringW s(u"a-b-c");
    EXPECT_EQ(s.Replace(u'-', u'+'), 2);
    EXPECT_EQ(s, u"a+b+c");
    EXPECT_EQ(s.Replace(u"+", u"--"), 2);
    EXPECT_EQ(s, u"a--b--c");
    // A null replacement works like an empty one and deletes the matches; the return value still
    // counts them.
    EXPECT_EQ(s.Replace(u"--", nullptr), 2);
    EXPECT_EQ(s, u"abc");
    EXPECT_EQ(s.Replace(u"", u"x"), 0);
    EXPECT_EQ(s.Replace(u"zz", u"x"), 0);
    CStringW overlap(u"aaaa");
    // Matches do not overlap and the result is not scanned again: "aaaa" holds two pairs and
    // becomes "aa". A second scan would shrink it to "a".
    EXPECT_EQ(overlap.Replace(u"aa", u"a"), 2);
    EXPECT_EQ(overlap, u"aa");

    CStringW r(u"banana");
    EXPECT_EQ(r.Remove(u'a'), 3);
    EXPECT_EQ(r, u"bnn");
    // Insert and Delete return the new length. Positions are clamped, so 99 inserts at the end and
    // -4 at the front.
    EXPECT_EQ(r.Insert(1, u'a'), 4);
    EXPECT_EQ(r, u"bann");
    EXPECT_EQ(r.Insert(99, u"!"), 5);
    EXPECT_EQ(r.Insert(-4, u"<"), 6);
    EXPECT_EQ(r, u"<bann!");
    EXPECT_EQ(r.Delete(1, 2), 4);
    EXPECT_EQ(r, u"<nn!");
    // Only one unit is left from position 3, so the count of 10 is cut to 1. The two calls after
    // it, with a start past the end and a negative count, change nothing.
    EXPECT_EQ(r.Delete(3, 10), 3);
    EXPECT_EQ(r.Delete(9), 3);
    EXPECT_EQ(r.Delete(0, -1), 3);
    EXPECT_EQ(r, u"<nn");

    CStringW c(u"Stra\u00dfe \u00e9T\u00c9 \u0416");
    EXPECT_EQ(U8(CStringW(c).MakeUpper()), qv::ToUtf8(u"STRA\u00dfE \u00c9T\u00c9 \u0416"));
    EXPECT_EQ(U8(CStringW(c).MakeLower()), qv::ToUtf8(u"stra\u00dfe \u00e9t\u00e9 \u0436"));
    EXPECT_EQ(CStringW(u"abc").MakeReverse(), u"cba");
}

TEST(CStringW, Trimming) {
    static const struct {
        int form;  // 0 default blanks, 1 one unit, 2 a set of units
        const char16_t* text;
        std::u16string both, left, right;
    } cases[] = {
        {0, u" \t\r\n ab c \u00a0\u3000", u"ab c", u"ab c \u00a0\u3000", u" \t\r\n ab c"},
        {0, u"   ", u"", u"", u""},
        {1, u"xxaxx", u"a", u"axx", u"xxa"},
        {2, u"[<a>]", u"a", u"a>]", u"[<a"},
        {2, u"<>", u"", u"", u""},
    };
    for (const auto& c : cases) {
        // Trimming edits the string in place, so a fresh one is built per call. Side 0 trims both
        // ends, 1 the left and 2 the right; c.form selects the overload.
        auto apply = [&c](int side) {
            CStringW s(c.text);
            if (c.form == 0) side == 0 ? s.Trim() : side == 1 ? s.TrimLeft() : s.TrimRight();
            if (c.form == 1) side == 0 ? s.Trim(u'x') : side == 1 ? s.TrimLeft(u'x') : s.TrimRight(u'x');
            if (c.form == 2) side == 0 ? s.Trim(u"[]<>") : side == 1 ? s.TrimLeft(u"[]<>") : s.TrimRight(u"[]<>");
            return s.Str();
        };
        EXPECT_EQ(apply(0), c.both) << qv::ToUtf8(c.text);
        EXPECT_EQ(apply(1), c.left) << qv::ToUtf8(c.text);
        EXPECT_EQ(apply(2), c.right) << qv::ToUtf8(c.text);
    }
    // A null set names no units to trim, so the blanks stay; it does not fall back to the default
    // blanks.
    EXPECT_EQ(CStringW(u" a ").Trim(static_cast<const char16_t*>(nullptr)), u" a ");
}

TEST(CStringW, Tokenize) {
    static const struct {
        const char16_t* text;
        const char16_t* delimiters;
        std::vector<std::u16string> tokens;
    } cases[] = {
        {u"a;b;;c", u";", {u"a", u"b", u"c"}},
        {u";;a, b;", u";, ", {u"a", u"b"}},
        {u"", u";", {}},
        {u";;;", u";", {}},
        {u"whole", u";", {u"whole"}},
        {u"rest;of", u"", {u"rest;of"}},  // no delimiters: the rest, once
    };
    for (const auto& c : cases) {
        const CStringW s(c.text);
        std::vector<std::u16string> tokens;
        int start = 0;
        // The longest row needs four rounds, three tokens and the one that reports the end. The
        // limit turns a Tokenize that never finishes into a failed check instead of a hang.
        for (int guard = 0; guard < 10; ++guard) {
            const CStringW token = s.Tokenize(c.delimiters, start);
            // The end is signalled by start becoming -1. Runs of delimiters yield no empty tokens,
            // so "a;b;;c" gives three.
            if (start == -1) {
                EXPECT_TRUE(token.IsEmpty());
                break;
            }
            tokens.push_back(token.Str());
        }
        EXPECT_EQ(start, -1) << qv::ToUtf8(c.text);
        EXPECT_EQ(tokens, c.tokens) << qv::ToUtf8(c.text);
    }
    int negative = -3;
    EXPECT_TRUE(CStringW(u"a").Tokenize(u";", negative).IsEmpty());
    EXPECT_EQ(negative, -1);
}

TEST(CStringW, Buffers) {
    CStringW s(u"abc");
    // Asking for 10 units must leave room for the terminator too, since buffer[10] is written
    // below. ReleaseBuffer without a length then finds the end by that terminator.
    char16_t* buffer = s.GetBuffer(10);
    for (int i = 0; i < 10; ++i) buffer[i] = static_cast<char16_t>(u'0' + i);
    buffer[10] = 0;
    s.ReleaseBuffer();
    EXPECT_EQ(s, u"0123456789");

    buffer = s.GetBuffer(2);  // smaller than the text: the text stays
    buffer[1] = 0;
    s.ReleaseBuffer();
    EXPECT_EQ(s, u"0");

    buffer = s.GetBufferSetLength(4);
    buffer[0] = u'w';
    buffer[1] = u'x';
    buffer[2] = u'y';
    buffer[3] = u'z';
    // The explicit length cuts off the "z", so no terminator has to be written first.
    s.ReleaseBuffer(3);
    EXPECT_EQ(s, u"wxy");
    s.GetBuffer(5);
    s.ReleaseBuffer(99);  // longer than the buffer: clamped
    EXPECT_EQ(s.GetLength(), 6);
    s.ReleaseBufferSetLength(1);
    EXPECT_EQ(s, u"w");
    CStringW empty;
    // Even an empty string must hand out a buffer with room for the terminator.
    empty.GetBuffer()[0] = 0;
    empty.ReleaseBuffer();
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(CStringA, NarrowCounterpart) {
    CStringA a(u"wide \u00e9\u20ac");
    EXPECT_EQ(a, "wide \xe9?");
    // The roles are swapped against the wide class: here %s takes narrow text and %S wide text.
    a.Format("%s %S %d", "n", u"w", 7);
    EXPECT_EQ(a, "n w 7");
    EXPECT_EQ(CStringA("ABC\xc9").CompareNoCase("abc\xe9"), 0);
    EXPECT_EQ(CStringA("\xff").MakeUpper(), "\xff");  // upper form is not a byte
    EXPECT_EQ(CStringA("MiX\xc9").MakeLower(), "mix\xe9");
    EXPECT_EQ(CStringA(" a\t").Trim(), "a");
    EXPECT_EQ(CStringW(CStringA("back").GetString()), u"back");
}

}  // namespace
