// Strings with escapes: their content is unescaped into the parser's scratch
// buffer.
#include <algorithm>

#include "json_tokenizer.h"

namespace {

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

// Unescaped units are written in place, into the parser's own short buffer
// and, for a longer content, into its scratch text, which only grows: the
// content up to any point of the literal is never longer than the literal up
// to there, which bounds the room each step needs.
HRESULT CQVJSONParser::ParseEscapedString(std::size_t from, std::size_t backslash, std::u16string_view& content,
                                          std::size_t& next) {
    const std::u16string_view text = Input();
    const char16_t* const begin = text.data();
    const char16_t* const end = begin + text.size();
    char16_t* out = shortScratch_.data();
    std::size_t room = shortScratch_.size();
    std::size_t used = 0;
    const auto makeRoom = [&](std::size_t units) {
        if (units <= room) return;
        const bool wasShort = out == shortScratch_.data();
        // A resize keeps what the scratch text held.
        if (scratch_.size() < units) scratch_.resize(std::max(units, 2 * std::max(room, scratch_.size())));
        if (wasShort) std::copy(out, out + used, scratch_.data());
        out = scratch_.data();
        room = scratch_.size();
    };
    const auto append = [&](std::size_t at, std::size_t stop) {
        makeRoom(stop - from);
        std::copy(begin + at, begin + stop, out + used);
        used += stop - at;
    };
    append(from, backslash);
    std::size_t stop = backslash;
    for (;;) {
        if (text[stop] == u'"') {
            content = std::u16string_view(out, used);
            next = stop + 1;
            return S_OK;
        }
        if (stop + 1 == text.size()) return E_FAIL;  // no quote can follow
        const char16_t kind = text[stop + 1];
        std::size_t at = stop + 2;
        makeRoom(at - from);
        if (kind != u'u') {
            out[used++] = UnescapedCharacter(kind);
        } else {
            // \u: four characters are consumed whatever they are; the number
            // ends at the first one that is not a hexadecimal digit.
            if (text.size() < at + 5) return E_FAIL;
            unsigned value = 0;
            for (std::size_t i = at; i < at + 4; ++i) {
                const int digit = HexDigit(text[i]);
                if (digit < 0) break;
                value = value * 16 + static_cast<unsigned>(digit);
            }
            out[used++] = static_cast<char16_t>(value);
            at += 4;
        }
        stop = static_cast<std::size_t>(qv::json::FindQuoteOrBackslash(begin + at, end) - begin);
        if (stop == text.size()) return E_FAIL;
        append(at, stop);
    }
}
