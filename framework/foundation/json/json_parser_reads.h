// The readers a record calls for each of its members and list elements,
// inline: the shape the writer gives is read here, any other by the general
// steps in json_reader.cpp, which read it the same. Included by
// json_parser.h only.
#pragma once

#include <algorithm>
#include <limits>
#include <type_traits>

#include "json_scan.h"

namespace qv::json {

inline bool IsDigit(char16_t c) {
    return static_cast<char16_t>(c - u'0') < 10;
}

}  // namespace qv::json

// The content ends at the first quote that no escape consumed; a text with no
// such quote fails. `content` and `next` are set only on success.
inline HRESULT CQVJSONParser::ParseStringLiteral(std::size_t from, std::u16string_view& content, std::size_t& next) {
    const std::u16string_view text = Input();
    const char16_t* const begin = text.data();
    const char16_t* const end = begin + text.size();
    const char16_t* const stop = qv::json::FindQuoteOrBackslash(begin + from, end);
    if (stop == end) return E_FAIL;
    const auto at = static_cast<std::size_t>(stop - begin);
    if (*stop == u'\\') return ParseEscapedString(from, at, content, next);
    // The common case: no escape at all, the content is a view of the text.
    content = std::u16string_view(begin + from, at - from);
    next = at + 1;
    return S_OK;
}

// Keys are short: a plain loop, whose branches the processor learns for a
// record's keys, passes them sooner than a block scan.
inline bool CQVJSONParser::PassPlainKey(std::u16string* key, std::size_t& at) {
    const std::u16string_view text = Input();
    std::size_t from = at;
    if (from < text.size() && text[from] == u',') ++from;
    if (from >= text.size() || text[from] != u'"') return false;
    std::size_t quote = from + 1;
    while (quote < text.size() && text[quote] != u'"' && text[quote] != u'\\') ++quote;
    const std::size_t colon = quote + 1;
    if (colon >= text.size() || text[quote] != u'"' || text[colon] != u':') return false;
    if (key != nullptr) key->assign(text.substr(from + 1, quote - from - 1));
    at = colon + 1;
    return true;
}

inline bool CQVJSONParser::ReadPlainString(std::size_t at, std::u16string_view& text) {
    const std::u16string_view input = Input();
    if (at >= input.size() || input[at] != u'"') return false;
    return SUCCEEDED(ParseStringLiteral(at + 1, text, readPosition_));
}

inline bool CQVJSONParser::OpenPlainContainer(std::size_t at) {
    const std::u16string_view text = Input();
    if (at >= text.size() || (text[at] != u'{' && text[at] != u'[')) return false;
    readPosition_ = at + 1;
    return true;
}

template <typename Int>
inline bool CQVJSONParser::ReadPlainInteger(std::size_t at, Int& value) {
    using Unsigned = std::make_unsigned_t<Int>;
    using qv::json::IsDigit;
    const std::u16string_view text = Input();
    const bool negative = at < text.size() && text[at] == u'-';
    if (at < text.size() && (negative || text[at] == u'+')) ++at;
    const std::size_t digits = at;
    Unsigned magnitude = 0;
#if defined(__SSE2__)
    // Eight digits always fit.
    if (text.size() - at >= 8) {
        int count = 0;
        magnitude = qv::json::LeadingDigits(text.data() + at, count);
        at += static_cast<std::size_t>(count);
    }
#endif
    // As many digits as always fit are taken without a test.
    const std::size_t safe = std::min(text.size(), digits + std::numeric_limits<Int>::digits10);
    for (; at < safe && IsDigit(text[at]); ++at) magnitude = static_cast<Unsigned>(magnitude * 10u + (text[at] - u'0'));
    const Unsigned limit = static_cast<Unsigned>(static_cast<Unsigned>(std::numeric_limits<Int>::max()) +
                                                 (negative ? 1u : 0u));
    bool fits = true;
    for (; at < text.size() && IsDigit(text[at]) && fits; ++at) {
        const auto digit = static_cast<Unsigned>(text[at] - u'0');
        fits = magnitude <= static_cast<Unsigned>((limit - digit) / 10u);
        magnitude = static_cast<Unsigned>(magnitude * 10u + digit);
    }
    const bool plain = fits && at > digits &&
                       (at == text.size() || text[at] == u',' || text[at] == u'}' || text[at] == u']' || text[at] == u'~');
    if (!plain) return false;
    value = negative ? static_cast<Int>(static_cast<Unsigned>(0u - magnitude)) : static_cast<Int>(magnitude);
    readPosition_ = at;
    return true;
}

inline HRESULT CQVJSONParser::ReadNamedStringView(std::u16string* key, std::u16string_view& text) {
    std::size_t at = readPosition_;
    if (PassPlainKey(key, at) && ReadPlainString(at, text)) return S_OK;
    return ReadNamedStringGeneral(key, text);
}

inline HRESULT CQVJSONParser::ReadUnnamedStringView(std::u16string_view& text) {
    const std::u16string_view input = Input();
    std::size_t at = readPosition_;
    if (at < input.size() && input[at] == u',') ++at;
    if (ReadPlainString(at, text)) return S_OK;
    return ReadUnnamedStringGeneral(text);
}

template <typename Int>
inline HRESULT CQVJSONParser::ReadNamedInteger(std::u16string* key, Int& value) {
    std::size_t at = readPosition_;
    if (PassPlainKey(key, at) && ReadPlainInteger(at, value)) return S_OK;
    return ReadNamedIntegerGeneral(key, value);
}

inline HRESULT CQVJSONParser::ReadBeginNamedContainer(std::u16string* key) {
    std::size_t at = readPosition_;
    if (PassPlainKey(key, at) && OpenPlainContainer(at)) return S_OK;
    return ReadBeginNamedGeneral(key);
}

inline HRESULT CQVJSONParser::ReadString(std::u16string_view& text) {
    return ReadUnnamedStringView(text);
}

inline HRESULT CQVJSONParser::ReadNamedString(std::u16string_view& text) {
    return ReadNamedStringView(nullptr, text);
}

inline HRESULT CQVJSONParser::ReadNamedInt(INT& value) {
    return ReadNamedInteger(nullptr, value);
}

inline HRESULT CQVJSONParser::ReadNamedInt64(LONGLONG& value) {
    return ReadNamedInteger(nullptr, value);
}

inline HRESULT CQVJSONParser::ReadBeginObject() {
    const std::u16string_view text = Input();
    std::size_t at = readPosition_;
    if (at < text.size() && text[at] == u',') ++at;
    if (OpenPlainContainer(at)) return S_OK;
    return ReadBeginObjectGeneral();
}

// Either bracket opens either kind of container, as with a key.
inline HRESULT CQVJSONParser::ReadBeginNamedObject() {
    return ReadBeginNamedContainer(nullptr);
}

inline HRESULT CQVJSONParser::ReadBeginNamedList() {
    return ReadBeginNamedContainer(nullptr);
}

inline bool CQVJSONParser::ReadPlainEnd(char16_t bracket) {
    const std::u16string_view text = Input();
    if (readPosition_ >= text.size() || text[readPosition_] != bracket) return false;
    ++readPosition_;
    return true;
}

inline HRESULT CQVJSONParser::ReadEndObject() {
    return ReadPlainEnd(u'}') ? S_OK : ReadEnd(u'}');
}

inline HRESULT CQVJSONParser::ReadEndList() {
    return ReadPlainEnd(u']') ? S_OK : ReadEnd(u']');
}
