// Tokenizing of the wire dialect: one token from a given position.
#include <algorithm>

#include "json_parser.h"

namespace {

constexpr std::u16string_view kSeparator = u"~\"\"";
constexpr std::u16string_view kTokenStarts = u":,{[]}\"-+0123456789.tfnTFN~";
constexpr std::u16string_view kNumberCharacters = u"+-.0123456789eE \t";
constexpr std::u16string_view kAfterNumber = u"~}],";

bool IsIn(std::u16string_view set, char16_t c) {
    return set.find(c) != std::u16string_view::npos;
}

char16_t AsciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

bool EqualsIgnoringCase(std::u16string_view text, std::u16string_view lowerWord) {
    return text.size() == lowerWord.size() &&
           std::equal(text.begin(), text.end(), lowerWord.begin(),
                      [](char16_t a, char16_t b) { return AsciiLower(a) == b; });
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

char16_t UnescapedCharacter(char16_t c) {
    switch (c) {
        case u'n': return u'\n';
        case u'b': return u'\b';
        case u'f': return u'\f';
        case u'r': return u'\r';
        case u't': return u'\t';
        default: return c;  // quote, backslash, solidus, and any other character
    }
}

}  // namespace

HRESULT CQVJSONParser::ParseStringLiteral(std::size_t from, std::u16string_view& content, std::size_t& next) {
    const std::u16string_view text(text_);
    std::size_t at = from;
    bool escaped = false;
    for (;;) {
        const std::size_t quote = text.find(u'"', at);
        if (quote == std::u16string_view::npos) return E_FAIL;
        const std::size_t backslash = text.substr(0, quote).find(u'\\', at);
        if (backslash == std::u16string_view::npos) {
            if (!escaped) {
                // The common case: no escape at all, the content is a view of the text.
                content = text.substr(from, quote - from);
            } else {
                scratch_.append(text.substr(at, quote - at));
                content = scratch_;
            }
            next = quote + 1;
            return S_OK;
        }
        if (!escaped) {
            scratch_.clear();
            escaped = true;
        }
        scratch_.append(text.substr(at, backslash - at));
        const char16_t kind = text[backslash + 1];  // exists: the quote lies beyond it
        if (kind != u'u') {
            scratch_.push_back(UnescapedCharacter(kind));
            at = backslash + 2;
            continue;
        }
        // \u: four characters are consumed whatever they are; the number ends
        // at the first one that is not a hexadecimal digit.
        const std::size_t digits = backslash + 2;
        if (text.size() < digits + 5) return E_FAIL;
        unsigned value = 0;
        for (std::size_t i = digits; i < digits + 4; ++i) {
            const int digit = HexDigit(text[i]);
            if (digit < 0) break;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        scratch_.push_back(static_cast<char16_t>(value));
        at = digits + 4;
    }
}

HRESULT CQVJSONParser::NextToken(std::size_t from, Token& token, std::size_t& next) {
    const std::u16string_view text(text_);
    std::size_t at = from;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
    if (at >= text.size() || !IsIn(kTokenStarts, text[at])) return E_FAIL;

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

    if (IsIn(kNumberCharacters, first)) {
        std::size_t end = at;
        while (end < text.size() && IsIn(kNumberCharacters, text[end])) ++end;
        if (end < text.size() && !IsIn(kAfterNumber, text[end])) return E_FAIL;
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
