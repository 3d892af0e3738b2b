// Escaping of keys and string values for the writer.
#include <cstring>

#include "json_parser.h"
#include "json_scan.h"

char16_t* CQVJSONParser::Escape(std::u16string_view text, char16_t* out) {
    const char16_t* at = text.data();
    const char16_t* const end = at + text.size();
    for (;;) {
        const char16_t* const candidate = qv::json::FindEscapeCandidate(at, end);
        const auto plain = static_cast<std::size_t>(candidate - at);
        // An empty text may have no storage at all: memcpy takes no null source.
        if (plain != 0) std::memcpy(out, at, plain * sizeof(char16_t));
        out += plain;
        if (candidate == end) return out;
        char16_t replacement = 0;
        switch (*candidate) {
            case u'\\': replacement = u'\\'; break;
            case u'"': replacement = u'"'; break;
            case u'\n': replacement = u'n'; break;
            case u'\r': replacement = u'r'; break;
            case u'\t': replacement = u't'; break;
            case u'\f': replacement = u'f'; break;
            default: break;  // any other control unit goes out as it is
        }
        if (replacement != 0) {
            *out++ = u'\\';
            *out++ = replacement;
        } else {
            *out++ = *candidate;
        }
        at = candidate + 1;
    }
}
