/*
 * Checks conversion between code page bytes and UTF-16 in both directions, along with the flags,
 * sizes and last-error values that go with it. Tables drive the tests: a row is converted with an
 * explicit length, with -1 for terminated input, or with both, and the expected count grows by one
 * in the terminated case. Failure rows expect 0 and a particular error. Later tests take the same
 * text both ways through many pages, then cover unmappable input, and the final one covers the
 * helpers built around these conversions.
 */
#include <gtest/gtest.h>

#include "win/stringconv.h"
#include "win/utf.h"

namespace {

// The size of "in" gives the explicit length, and its c_str() serves the -1 call. A zero byte
// inside a row would end the second call early and make the two disagree.
struct ToWideCase {
    UINT codePage;
    DWORD flags;
    std::string in;
    std::u16string out;  // without the terminator
};

TEST(MultiByteToWideChar, ConvertsEachCodePage) {
    // CP_ACP, CP_OEMCP and CP_THREAD_ACP map each byte to the same value, so 0x80 becomes U+0080,
    // while 1252 reads it as the euro sign. The five bytes 1252 leaves undefined pass through even
    // with MB_ERR_INVALID_CHARS. In UTF-8, E2 82 is the start of a valid sequence and gives one
    // U+FFFD, but C0 can't start anything, so C0 80 gives two.
    const ToWideCase cases[] = {
        {CP_ACP, 0, "abc", u"abc"},
        {CP_ACP, MB_PRECOMPOSED, "\x80\xe9\xff", u"\u0080\u00e9\u00ff"},  // 8-bit rule
        {CP_OEMCP, 0, "\x93", u"\u0093"},
        {CP_THREAD_ACP, MB_ERR_INVALID_CHARS, "\x81", u"\u0081"},
        {1252, 0, "\x80\x93\x94\x9f\xe9", u"\u20ac\u201c\u201d\u0178\u00e9"},
        {1252, MB_ERR_INVALID_CHARS, "\x81\x8d\x8f\x90\x9d", u"\u0081\u008d\u008f\u0090\u009d"},
        {28591, 0, "\x80\xe9", u"\u0080\u00e9"},
        {CP_UTF8, 0, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", u"\u00e9\u20ac\U0001F600"},
        {CP_UTF8, MB_ERR_INVALID_CHARS, "plain", u"plain"},
        // ill-formed parts become U+FFFD, one per maximal part
        {CP_UTF8, 0, "a\xffz", u"a\ufffdz"},
        {CP_UTF8, 0, "\xe2\x82z", u"\ufffdz"},
        {CP_UTF8, 0, "\xc0\x80", u"\ufffd\ufffd"},
        {CP_UTF8, 0, "\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},
        {CP_UTF8, 0, "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
        {CP_UTF8, 0, "\xe2\x82", u"\ufffd"},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.codePage) + ": " + qv::ToUtf8(c.out);
        const int n = static_cast<int>(c.in.size());
        // A null buffer with size 0 asks for the needed count in UTF-16 units, so the emoji counts
        // as two.
        EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.in.data(), n, nullptr, 0), static_cast<int>(c.out.size()))
            << what;
        char16_t buffer[32] = {};
        EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.in.data(), n, buffer, 32), static_cast<int>(c.out.size()))
            << what;
        // With an explicit length no terminator is part of the result, so the comparison takes its
        // length from the expected text.
        EXPECT_EQ(std::u16string(buffer, c.out.size()), c.out) << what;
        // zero-terminated input: the terminator is converted and counted
        EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.in.c_str(), -1, buffer, 32),
                  static_cast<int>(c.out.size()) + 1)
            << what;
        EXPECT_EQ(std::u16string(buffer), c.out) << what;
    }
}

TEST(MultiByteToWideChar, Failures) {
    // Input length 0 is an error, not an empty text, and -1 is the one negative length accepted.
    // Output size 3 fails for "abc" because the terminator needs a fourth unit. The 932 and 936
    // rows show that strict mode reports both a lead byte at the end and bytes that start nothing.
    static const struct {
        UINT codePage;
        DWORD flags;
        const char* in;
        int inLength;
        int outSize;
        DWORD error;
    } cases[] = {
        {CP_UTF8, MB_PRECOMPOSED, "abc", -1, 8, ERROR_INVALID_FLAGS},
        {CP_UTF8, MB_ERR_INVALID_CHARS, "a\xff", -1, 8, ERROR_NO_UNICODE_TRANSLATION},
        {CP_UTF8, MB_ERR_INVALID_CHARS, "\xe2\x82", 2, 8, ERROR_NO_UNICODE_TRANSLATION},
        {CP_ACP, 0x2, "abc", -1, 8, ERROR_INVALID_FLAGS},
        {CP_ACP, 0, "abc", -1, 3, ERROR_INSUFFICIENT_BUFFER},
        {CP_ACP, 0, "abc", 0, 8, ERROR_INVALID_PARAMETER},
        {CP_ACP, 0, "abc", -2, 8, ERROR_INVALID_PARAMETER},
        {CP_ACP, 0, nullptr, -1, 8, ERROR_INVALID_PARAMETER},
        {CP_ACP, 0, "abc", -1, -1, ERROR_INVALID_PARAMETER},
        {1200, 0, "abc", -1, 8, ERROR_INVALID_PARAMETER},   // UTF-16 is no 8-bit code page
        {50220, 0, "abc", -1, 8, ERROR_INVALID_PARAMETER},  // stateful: not converted
        {54936, MB_PRECOMPOSED, "abc", -1, 8, ERROR_INVALID_FLAGS},
        {932, MB_ERR_INVALID_CHARS, "a\x81", -1, 8, ERROR_NO_UNICODE_TRANSLATION},
        {936, MB_ERR_INVALID_CHARS, "\xff\xff", 2, 8, ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const auto& c : cases) {
        char16_t buffer[8];
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(c.codePage, c.flags, c.in, c.inLength, buffer, c.outSize), 0) << c.error;
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A null buffer goes with size 0; with a size of 4 it is a bad parameter.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The fallback an installer caller relies on: CP_UTF8 refuses MB_PRECOMPOSED,
// the thread's code page takes it.
TEST(MultiByteToWideChar, PrecomposedFallbackOfTheInstaller) {
    const char* text = "Installing \xe9";
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, text, -1, nullptr, 0), 0);
    // Twelve bytes, each giving one unit, and the terminator make 13.
    EXPECT_EQ(MultiByteToWideChar(CP_THREAD_ACP, MB_PRECOMPOSED, text, -1, nullptr, 0), 13);
}

TEST(WideCharToMultiByte, ConvertsEachCodePage) {
    static const struct {
        UINT codePage;
        DWORD flags;
        std::u16string in;
        std::string out;
        BOOL usedDefault;
    } cases[] = {
        {CP_ACP, 0, u"abc\u00e9\u00ff", "abc\xe9\xff", FALSE},
        {CP_ACP, 0, u"a\u20acb", "a?b", TRUE},
        {CP_OEMCP, 0, u"\u0100", "?", TRUE},
        {CP_THREAD_ACP, 0, u"\U0001F600", "??", TRUE},  // each unit of a pair
        {1252, 0, u"\u20ac\u201c\u0178\u00e9\u0081", "\x80\x93\x9f\xe9\x81", FALSE},
        {1252, 0, u"\u0080\u0100", "??", TRUE},  // U+0080's byte belongs to the euro sign
        {1252, WC_NO_BEST_FIT_CHARS, u"\u0101", "?", TRUE},
        {28591, WC_NO_BEST_FIT_CHARS, u"\u0080\u00ff\u20ac", "\x80\xff?", TRUE},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.codePage) + ": " + qv::ToUtf8(c.in);
        const int n = static_cast<int>(c.in.size());
        // 77 is neither TRUE nor FALSE, so a call that leaves the flag alone fails the later
        // check.
        BOOL used = 77;
        EXPECT_EQ(WideCharToMultiByte(c.codePage, c.flags, c.in.data(), n, nullptr, 0, nullptr, &used),
                  static_cast<int>(c.out.size()))
            << what;
        char buffer[32] = {};
        EXPECT_EQ(WideCharToMultiByte(c.codePage, c.flags, c.in.c_str(), -1, buffer, 32, nullptr, &used),
                  static_cast<int>(c.out.size()) + 1)
            << what;
        EXPECT_EQ(std::string(buffer), c.out) << what;
        EXPECT_EQ(used, c.usedDefault) << what;
    }
    char buffer[8];
    BOOL used = FALSE;
    // The caller's character takes the place of '?', and the flag is still set. The count of 2 is
    // "#" and the terminator.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20ac", -1, buffer, 8, "#", &used), 2);
    EXPECT_STREQ(buffer, "#");
    EXPECT_EQ(used, TRUE);
    // Needs 10 bytes: two for U+00E9, four for the emoji, three for the U+FFFD that replaces the
    // lone surrogate, and the terminator. Eight are too few, sixteen are enough.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00e9\U0001F600\xd800", -1, buffer, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    char wide[16];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00e9\U0001F600\xd800", -1, wide, 16, nullptr, nullptr), 10);
    EXPECT_STREQ(wide, "\xc3\xa9\xf0\x9f\x98\x80\xef\xbf\xbd");
}

TEST(WideCharToMultiByte, Failures) {
    // Passed together with the flag pointer where withDefault is set, and null pointers are passed
    // otherwise.
    const char question = '?';
    BOOL used = FALSE;
    // The same flag differs by page. WC_NO_BEST_FIT_CHARS makes CP_ACP fail on the euro sign,
    // though 1252 and 28591 still write '?' for what they lack. WC_ERR_INVALID_CHARS works for
    // CP_ACP and CP_UTF8, but 1252 and 932 refuse it even for a plain "a".
    static const struct {
        UINT codePage;
        DWORD flags;
        const char16_t* in;
        int outSize;
        bool withDefault;
        DWORD error;
    } cases[] = {
        {CP_ACP, WC_NO_BEST_FIT_CHARS, u"a\u20ac", 8, false, ERROR_NO_UNICODE_TRANSLATION},
        {CP_ACP, WC_ERR_INVALID_CHARS, u"a\u20ac", 8, false, ERROR_NO_UNICODE_TRANSLATION},
        {1252, WC_ERR_INVALID_CHARS, u"a", 8, false, ERROR_INVALID_FLAGS},
        {CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", 8, false, ERROR_INVALID_FLAGS},
        {CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xdc00", 8, false, ERROR_NO_UNICODE_TRANSLATION},
        {CP_UTF8, 0, u"a", 8, true, ERROR_INVALID_PARAMETER},  // no default char in UTF-8
        {CP_ACP, 0, u"abcd", 4, false, ERROR_INSUFFICIENT_BUFFER},
        {CP_ACP, 0x1, u"a", 8, false, ERROR_INVALID_FLAGS},
        {CP_ACP, 0, nullptr, 8, false, ERROR_INVALID_PARAMETER},
        {50220, 0, u"a", 8, false, ERROR_INVALID_PARAMETER},
        {54936, WC_NO_BEST_FIT_CHARS, u"a", 8, false, ERROR_INVALID_FLAGS},
        {932, WC_ERR_INVALID_CHARS, u"a", 8, false, ERROR_INVALID_FLAGS},
    };
    for (const auto& c : cases) {
        char buffer[8];
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(c.codePage, c.flags, c.in, -1, buffer, c.outSize,
                                      c.withDefault ? &question : nullptr, c.withDefault ? &used : nullptr),
                  0)
            << c.codePage << " " << c.flags;
        EXPECT_EQ(GetLastError(), c.error) << c.codePage << " " << c.flags;
    }
}

// What an installer's progress texts look like in the pages it names, both ways.
TEST(CodePages, TextsOfEachPageBothWays) {
    // Rows must be lossless, since the bytes have to come back exactly. Counts differ between the
    // sides: six bytes of 932 give three units, and four bytes of 54936 give the two units of
    // U+10000. In 1258 the accent stays a separate unit, U+0300, and is not merged with the letter
    // before it. The 1250 literal is split because a "d" right after \xf3 would be read as another
    // hex digit.
    static const struct {
        UINT codePage;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {874, "\xa1\xd2\xc3", u"\u0e01\u0e32\u0e23"},
        {1250, "\xa3\xf3" "d\x9f", u"\u0141\u00f3d\u017a"},
        {1251, "\xcf\xf0\xe8\xe2\xe5\xf2", u"\u041f\u0440\u0438\u0432\u0435\u0442"},
        {1252, "\x80 \xe9", u"\u20ac \u00e9"},
        {1253, "\xc1\xe2\xe3", u"\u0391\u03b2\u03b3"},
        {1254, "\xd0\xfe", u"\u011e\u015f"},
        {1255, "\xf9\xec\xe5\xed", u"\u05e9\u05dc\u05d5\u05dd"},
        {1256, "\xe3\xd1\xcd\xc8\xc7", u"\u0645\u0631\u062d\u0628\u0627"},
        {1257, "\xc0\xe8", u"\u0104\u010d"},
        {1258, "Vi\xea\xcct", u"Vi\u00ea\u0300t"},
        {28591, "\xe9\x80", u"\u00e9\u0080"},
        {28592, "\xa3", u"\u0141"},
        {28605, "\xa4", u"\u20ac"},
        {437, "\x82\xb0", u"\u00e9\u2591"},
        {866, "\x8f", u"\u041f"},
        {20866, "\xf0", u"\u041f"},
        {932, "\x93\xfa\x96\x7b\x8c\xea", u"\u65e5\u672c\u8a9e"},
        {932, "\xb1", u"\uff71"},  // a single-byte katakana
        {936, "\xd6\xd0\xce\xc4", u"\u4e2d\u6587"},
        {949, "\xc7\xd1\xb1\xb9\xbe\xee", u"\ud55c\uad6d\uc5b4"},
        {950, "\xa4\xa4\xa4\xe5", u"\u4e2d\u6587"},
        {54936, "\xa2\xe3\x81\x30\x81\x30", u"\u20ac\u0080"},
        {54936, "\x90\x30\x81\x30", u"\U00010000"},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.codePage) + ": " + qv::ToUtf8(c.text);
        // 54936 refuses MB_PRECOMPOSED with ERROR_INVALID_FLAGS; the other pages in the table take
        // it.
        const DWORD flags = c.codePage == 54936 ? 0 : MB_PRECOMPOSED;
        char16_t wide[32] = {};
        ASSERT_EQ(MultiByteToWideChar(c.codePage, flags, c.bytes.data(), static_cast<int>(c.bytes.size()), wide, 32),
                  static_cast<int>(c.text.size()))
            << what;
        EXPECT_EQ(std::u16string(wide, c.text.size()), c.text) << what;
        char narrow[32] = {};
        BOOL used = 77;
        // Explicit lengths in both directions keep the terminator out of the counts.
        ASSERT_EQ(WideCharToMultiByte(c.codePage, 0, c.text.data(), static_cast<int>(c.text.size()), narrow, 32,
                                      nullptr, &used),
                  static_cast<int>(c.bytes.size()))
            << what;
        EXPECT_EQ(std::string(narrow, c.bytes.size()), c.bytes) << what;
        // Starting from 77, this also proves that FALSE is written when nothing was replaced.
        EXPECT_EQ(used, FALSE) << what;
    }
}

// What a page has no form for: the default character (one per character, a
// surrogate pair included) and the flag; bytes that start nothing read as '?'.
TEST(CodePages, WhatDoesNotMapIsReplaced) {
    static const struct {
        UINT codePage;
        std::u16string in;
        std::string out;
    } narrowing[] = {
        {1251, u"caf\u00e9", "caf?"},
        {1253, u"\u0416", "?"},
        {874, u"\U0001F600", "?"},
        {932, u"a\u0e01b", "a?b"},
        {936, u"\U0001F600x", "?x"},
        {949, u"\xd800", "?"},
        {950, u"\u0e01\u4e2d", "?\xa4\xa4"},
    };
    for (const auto& c : narrowing) {
        const std::string what = std::to_string(c.codePage) + ": " + qv::ToUtf8(c.in);
        char narrow[16] = {};
        BOOL used = FALSE;
        EXPECT_EQ(WideCharToMultiByte(c.codePage, WC_NO_BEST_FIT_CHARS, c.in.c_str(), -1, narrow, 16, nullptr, &used),
                  static_cast<int>(c.out.size()) + 1)
            << what;
        EXPECT_EQ(std::string(narrow), c.out) << what;
        // No input contains a '?', so one in the expected bytes can only be a replacement. The
        // flag has to equal 1, not just be nonzero.
        EXPECT_EQ(used, c.out.find('?') != std::string::npos) << what;
    }
    char narrow[8] = {};
    EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u0e01", -1, narrow, 8, "#", nullptr), 2);
    EXPECT_STREQ(narrow, "#");

    // A bad lead byte uses up only itself: in 81 20 the space survives, and FF 41 keeps its "A".
    // That letter is written as \x41 because a plain A would extend the hex escape before it.
    static const struct {
        UINT codePage;
        std::string in;
        std::u16string out;
    } widening[] = {
        {1253, "\xaa", u"\u00aa"},  // a hole of a single-byte page reads as the same value
        {1251, "\x98", u"\u0098"},
        {932, "\x81\x20", u"? "},   // a lead byte without its trail
        {932, "a\x81", u"a?"},      // a lead byte at the end
        {936, "\xff\x41", u"?A"},
    };
    for (const auto& c : widening) {
        const std::string what = std::to_string(c.codePage) + ": " + c.in;
        char16_t wide[16] = {};
        EXPECT_EQ(MultiByteToWideChar(c.codePage, 0, c.in.data(), static_cast<int>(c.in.size()), wide, 16),
                  static_cast<int>(c.out.size()))
            << what;
        EXPECT_EQ(std::u16string(wide, c.out.size()), c.out) << what;
        // Strict mode separates the two kinds of page: holes in 1253 and 1251 still convert, while
        // broken sequences in 932 and 936 return 0.
        EXPECT_EQ(MultiByteToWideChar(c.codePage, MB_ERR_INVALID_CHARS, c.in.data(), static_cast<int>(c.in.size()),
                                      wide, 16) != 0,
                  c.codePage != 932 && c.codePage != 936)
            << what;
    }
}

TEST(AnsiRule, HelpersAndHolders) {
    // Follows the CP_ACP rule: U+00E9 fits in one byte, and the euro sign becomes '?'.
    EXPECT_EQ(qv::ToAnsi(u"caf\u00e9 \u20ac"), "caf\xe9 ?");
    EXPECT_EQ(qv::FromAnsi("caf\xe9"), u"caf\u00e9");
    EXPECT_STREQ(CW2A(u"ab\u00e9"), "ab\xe9");
    EXPECT_STREQ(CW2A(u"\u00e9", CP_UTF8), "\xc3\xa9");
    // A null input gives a null pointer, not an empty string. The cast selects the pointer
    // conversion, because EXPECT_EQ would otherwise compare the holder object itself.
    EXPECT_EQ(static_cast<LPSTR>(CW2A(nullptr)), nullptr);
    // Wrapped in std::u16string to compare by content, since EXPECT_STREQ takes char and wchar_t
    // text.
    EXPECT_EQ(std::u16string(CA2W("ab\xe9")), u"ab\u00e9");
    EXPECT_EQ(std::u16string(CA2W("\xe2\x82\xac", CP_UTF8)), u"\u20ac");
    EXPECT_EQ(static_cast<LPWSTR>(CA2W(nullptr)), nullptr);
}

}  // namespace
