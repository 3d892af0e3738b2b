// Tokenizing of the wire dialect: one token from a given position. Inline for
// the reader, which takes several tokens per member; only strings with
// escapes leave for json_tokenizer.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

#include "json_parser.h"
#include "json_scan.h"

namespace qv::json::token {

inline constexpr std::u16string_view kSeparator = u"~\"\"";

// What a unit below 0x80 may be; every other unit is none of these.
enum CharClass : unsigned char {
    kTokenStart = 1,   // :,{[]}"-+0123456789.tfnTFN~
    kNumberPart = 2,   // +-.0123456789eE, blank and tab
    kAfterNumber = 4,  // ~}],
};

constexpr std::array<unsigned char, 128> MakeClasses() {
    std::array<unsigned char, 128> classes{};
    for (char c : std::string_view(":,{[]}\"-+0123456789.tfnTFN~")) classes[static_cast<unsigned char>(c)] |= kTokenStart;
    for (char c : std::string_view("+-.0123456789eE \t")) classes[static_cast<unsigned char>(c)] |= kNumberPart;
    for (char c : std::string_view("~}],")) classes[static_cast<unsigned char>(c)] |= kAfterNumber;
    return classes;
}

inline constexpr std::array<unsigned char, 128> kClasses = MakeClasses();

inline bool Is(char16_t c, CharClass kind) {
    return c < kClasses.size() && (kClasses[c] & kind) != 0;
}

inline char16_t AsciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

inline bool EqualsIgnoringCase(std::u16string_view text, std::u16string_view lowerWord) {
    return text.size() == lowerWord.size() &&
           std::equal(text.begin(), text.end(), lowerWord.begin(),
                      [](char16_t a, char16_t b) { return AsciiLower(a) == b; });
}

}  // namespace qv::json::token

inline HRESULT CQVJSONParser::NextToken(std::size_t from, Token& token, std::size_t& next) {
    using namespace qv::json::token;
    const std::u16string_view text = Input();
    std::size_t at = from;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
    if (at >= text.size() || !Is(text[at], kTokenStart)) return E_FAIL;

    const char16_t first = text[at];
    switch (first) {
        case u':': case u',': case u'{': case u'[': case u']': case u'}':
            token = {TokenKind::Punctuation, text.substr(at, 1)};
            next = at + 1;
            return S_OK;
        case u'~':
            // The separator's second and third characters are not looked at.
            if (text.size() < at + 4) return E_FAIL;
            token = {TokenKind::Separator, kSeparator};
            next = at + 3;
            return S_OK;
        case u'"': {
            std::u16string_view content;
            const HRESULT hr = ParseStringLiteral(at + 1, content, next);
            if (FAILED(hr)) return hr;
            token = {TokenKind::String, content};
            return S_OK;
        }
        default:
            break;
    }

    if (Is(first, kNumberPart)) {
        std::size_t end = at;
        while (end < text.size() && Is(text[end], kNumberPart)) ++end;
        if (end < text.size() && !Is(text[end], kAfterNumber)) return E_FAIL;
        token = {TokenKind::Number, text.substr(at, end - at)};
        next = end;
        return S_OK;
    }

    // A keyword: t, f or n in either case.
    std::u16string_view word;
    TokenKind kind = TokenKind::Null;
    switch (AsciiLower(first)) {
        case u't': word = u"true"; kind = TokenKind::True; break;
        case u'f': word = u"false"; kind = TokenKind::False; break;
        default: word = u"null"; kind = TokenKind::Null; break;
    }
    const std::u16string_view candidate = text.substr(at, word.size());
    if (!EqualsIgnoringCase(candidate, word)) return E_FAIL;
    token = {kind, candidate};
    next = at + word.size();
    return S_OK;
}
