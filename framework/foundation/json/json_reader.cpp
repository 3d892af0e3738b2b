// The reader side of CQVJSONParser: positional reads from the committed
// position. A reader commits each token it accepts as it goes, so a failure
// part-way leaves the accepted tokens behind it.
#include <algorithm>
#include <limits>
#include <type_traits>

#include "json_tokenizer.h"

namespace {

std::u16string_view TrimBlanks(std::u16string_view token) {
    while (!token.empty() && (token.front() == u' ' || token.front() == u'\t')) token.remove_prefix(1);
    while (!token.empty() && (token.back() == u' ' || token.back() == u'\t')) token.remove_suffix(1);
    return token;
}

bool StartsNumber(char16_t c) {
    return c == u'-' || c == u'+' || (c >= u'0' && c <= u'9');
}

}  // namespace

// Separators, commas and colons are looked at in place: they are tokens of
// their own, and anything else where one may stand is left to NextToken.
HRESULT CQVJSONParser::ReadUnnamedToken(Token& token, std::size_t& next) {
    const std::u16string_view text = Input();
    if (ReadPosition() >= text.size()) return E_FAIL;
    std::size_t at = SkipBlanks(ReadPosition());
    if (at < text.size() && text[at] == u'~') {
        if (text.size() < at + 4) return E_FAIL;  // too short for a separator token
        ReadPosition() = at + 3;
        at = SkipBlanks(ReadPosition());
    }
    if (at < text.size() && text[at] == u',') ReadPosition() = at + 1;
    return ValueToken(ReadPosition(), token, next);
}

// A string, the most common value, is read here; anything else through NextToken.
HRESULT CQVJSONParser::ValueToken(std::size_t from, Token& token, std::size_t& next) {
    const std::u16string_view text = Input();
    const std::size_t at = SkipBlanks(from);
    if (at >= text.size() || text[at] != u'"') return NextToken(from, token, next);
    token.kind = TokenKind::String;
    return ParseStringLiteral(at + 1, token.text, next);
}

HRESULT CQVJSONParser::ReadMemberKey(std::u16string* key, bool keyMustBeString) {
    const std::u16string_view text = Input();
    if (ReadPosition() >= text.size()) return E_FAIL;
    const std::size_t at = SkipBlanks(ReadPosition());
    if (at < text.size() && text[at] == u',') ReadPosition() = at + 1;
    // A key is nearly always a string; ValueToken takes any token.
    Token token;
    std::size_t next = 0;
    const HRESULT hr = ValueToken(ReadPosition(), token, next);
    if (FAILED(hr)) return hr;
    if (keyMustBeString && token.kind != TokenKind::String) return E_FAIL;
    if (key != nullptr) key->assign(token.text);
    ReadPosition() = next;

    const std::size_t colon = SkipBlanks(ReadPosition());
    if (colon >= text.size() || text[colon] != u':') return E_FAIL;
    ReadPosition() = colon + 1;
    return S_OK;
}

HRESULT CQVJSONParser::ReadMemberToken(std::u16string* key, bool keyMustBeString, Token& token, std::size_t& next) {
    const HRESULT hr = ReadMemberKey(key, keyMustBeString);
    return FAILED(hr) ? hr : ValueToken(ReadPosition(), token, next);
}

// The number at the start of a number token: an optional sign and decimal
// digits; what follows (a fraction, an exponent) is ignored. A value that does
// not fit `Int` is refused rather than wrapped.
template <typename Int>
HRESULT CQVJSONParser::IntegerValue(const Token& token, Int& value) {
    using Unsigned = std::make_unsigned_t<Int>;
    if (token.kind != TokenKind::Number) return E_FAIL;
    const std::u16string_view number = TrimBlanks(token.text);
    if (number.empty() || !StartsNumber(number.front())) return E_FAIL;
    const bool negative = number.front() == u'-';
    std::size_t at = (negative || number.front() == u'+') ? 1 : 0;
    const Unsigned limit = static_cast<Unsigned>(static_cast<Unsigned>(std::numeric_limits<Int>::max()) +
                                                 (negative ? 1u : 0u));
    Unsigned magnitude = 0;
    for (; at < number.size() && number[at] >= u'0' && number[at] <= u'9'; ++at) {
        const auto digit = static_cast<Unsigned>(number[at] - u'0');
        if (magnitude > static_cast<Unsigned>((limit - digit) / 10u)) return E_FAIL;
        magnitude = static_cast<Unsigned>(magnitude * 10u + digit);
    }
    value = negative ? static_cast<Int>(static_cast<Unsigned>(0u - magnitude)) : static_cast<Int>(magnitude);
    return S_OK;
}

HRESULT CQVJSONParser::StringView(const Token& token, std::u16string_view& text) {
    if (token.kind == TokenKind::Null) {
        text = {};
        return S_OK;
    }
    if (token.kind != TokenKind::String) return E_FAIL;
    text = token.text;
    return S_OK;
}

HRESULT CQVJSONParser::BoolValue(const Token& token, bool& value) {
    // The tokenizer matched the keyword without regard to case.
    if (token.kind != TokenKind::True && token.kind != TokenKind::False) return E_FAIL;
    value = token.kind == TokenKind::True;
    return S_OK;
}

template <auto Convert, typename Value>
HRESULT CQVJSONParser::ReadUnnamedValue(Value& value) {
    Token token;
    std::size_t next = 0;
    HRESULT hr = ReadUnnamedToken(token, next);
    if (SUCCEEDED(hr)) hr = Convert(token, value);
    if (SUCCEEDED(hr)) ReadPosition() = next;
    return hr;
}

template <auto Convert, typename Value>
HRESULT CQVJSONParser::ReadNamedValue(std::u16string* key, Value& value, HRESULT refused) {
    Token token;
    std::size_t next = 0;
    HRESULT hr = ReadMemberToken(key, false, token, next);
    if (FAILED(hr)) return hr;
    if (FAILED(Convert(token, value))) return refused;
    ReadPosition() = next;
    return S_OK;
}

// A plain integer after blanks is read in one pass too; anything else, and a
// plain integer that does not fit, goes the way of every token, which reads
// it the same.
template <typename Int>
HRESULT CQVJSONParser::ReadNamedIntegerGeneral(std::u16string* key, Int& value) {
    const HRESULT hr = ReadMemberKey(key, false);
    if (FAILED(hr)) return hr;
    if (ReadPlainInteger(SkipBlanks(ReadPosition()), value)) return S_OK;
    Token token;
    std::size_t next = 0;
    const HRESULT read = NextToken(ReadPosition(), token, next);
    if (FAILED(read)) return read;
    if (FAILED(IntegerValue(token, value))) return QV_E_JSON_NOT_A_NUMBER;
    ReadPosition() = next;
    return S_OK;
}

template HRESULT CQVJSONParser::ReadNamedIntegerGeneral(std::u16string* key, INT& value);
template HRESULT CQVJSONParser::ReadNamedIntegerGeneral(std::u16string* key, LONGLONG& value);

HRESULT CQVJSONParser::ReadNamedStringGeneral(std::u16string* key, std::u16string_view& text) {
    return ReadNamedValue<StringView>(key, text, E_FAIL);
}

HRESULT CQVJSONParser::ReadUnnamedStringGeneral(std::u16string_view& text) {
    return ReadUnnamedValue<StringView>(text);
}

HRESULT CQVJSONParser::ReadString(std::u16string& text) {
    std::u16string_view view;
    const HRESULT hr = ReadUnnamedStringView(view);
    if (SUCCEEDED(hr)) text.assign(view);
    return hr;
}

HRESULT CQVJSONParser::ReadInt(INT& value) {
    return ReadUnnamedValue<IntegerValue<INT>>(value);
}

HRESULT CQVJSONParser::ReadInt64(LONGLONG& value) {
    return ReadUnnamedValue<IntegerValue<LONGLONG>>(value);
}

HRESULT CQVJSONParser::ReadBool(bool& value) {
    return ReadUnnamedValue<BoolValue>(value);
}

HRESULT CQVJSONParser::ReadNamedString(std::u16string& key, std::u16string& text) {
    std::u16string_view view;
    const HRESULT hr = ReadNamedStringView(&key, view);
    if (SUCCEEDED(hr)) text.assign(view);
    return hr;
}

HRESULT CQVJSONParser::ReadNamedInt(std::u16string& key, INT& value) {
    return ReadNamedInteger(&key, value);
}

HRESULT CQVJSONParser::ReadNamedInt64(std::u16string& key, LONGLONG& value) {
    return ReadNamedInteger(&key, value);
}

HRESULT CQVJSONParser::ReadNamedBool(std::u16string& key, bool& value) {
    return ReadNamedValue<BoolValue>(&key, value, E_FAIL);
}

// `[` or `{` opens either kind of container; a `null` is left in place for
// the end reader.
HRESULT CQVJSONParser::OpenContainer(const Token& token, std::size_t next) {
    if (token.kind == TokenKind::Null) return QV_S_JSON_NULL;
    if (!token.Is(u'[') && !token.Is(u'{')) return E_FAIL;
    ReadPosition() = next;
    return S_OK;
}

HRESULT CQVJSONParser::ReadBeginList() {
    Token token;
    std::size_t next = 0;
    const HRESULT hr = ReadUnnamedToken(token, next);
    if (FAILED(hr)) return hr;
    if (!token.Is(u'[')) return E_FAIL;
    ReadPosition() = next;
    return S_OK;
}

HRESULT CQVJSONParser::ReadBeginObjectGeneral() {
    Token token;
    std::size_t next = 0;
    const HRESULT hr = ReadUnnamedToken(token, next);
    return FAILED(hr) ? hr : OpenContainer(token, next);
}

HRESULT CQVJSONParser::ReadBeginNamedGeneral(std::u16string* key) {
    Token token;
    std::size_t next = 0;
    const HRESULT hr = ReadMemberToken(key, true, token, next);
    return FAILED(hr) ? hr : OpenContainer(token, next);
}

HRESULT CQVJSONParser::ReadBeginNamedList(std::u16string& key) {
    return ReadBeginNamedContainer(&key);
}

HRESULT CQVJSONParser::ReadBeginNamedObject(std::u16string& key) {
    return ReadBeginNamedContainer(&key);
}

HRESULT CQVJSONParser::ReadNamedBool(bool& value) {
    return ReadNamedValue<BoolValue>(nullptr, value, E_FAIL);
}

HRESULT CQVJSONParser::ReadEnd(char16_t bracket) {
    if (ReadPosition() >= Input().size()) return E_FAIL;
    Token token;
    std::size_t next = 0;
    const HRESULT hr = NextToken(ReadPosition(), token, next);
    if (FAILED(hr)) return hr;
    if (token.kind != TokenKind::Null && !token.Is(bracket)) return E_FAIL;
    ReadPosition() = next;
    return S_OK;
}
