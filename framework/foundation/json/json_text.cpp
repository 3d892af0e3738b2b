// Escaping of keys and string values for the writer.
#include "json_parser.h"
#include "json_scan.h"

char16_t* CQVJSONParser::Escape(std::u16string_view text, char16_t* out) {
    const char16_t* at = text.data();
    const char16_t* const end = at + text.size();
    for (;;) {
        at = qv::json::CopyPlain(at, end, out);
        if (at == end) return out;
        char16_t replacement = 0;
        switch (*at) {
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
            *out++ = *at;
        }
        ++at;
    }
}
