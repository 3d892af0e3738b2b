// Escaping of keys and string values for the writer.
#include "json_parser.h"

void CQVJSONParser::Escape(std::u16string_view text, std::u16string& out) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t replacement = 0;
        switch (text[i]) {
            case u'\\': replacement = u'\\'; break;
            case u'"': replacement = u'"'; break;
            case u'\n': replacement = u'n'; break;
            case u'\r': replacement = u'r'; break;
            case u'\t': replacement = u't'; break;
            case u'\f': replacement = u'f'; break;
            default: continue;
        }
        out.append(text.substr(plain, i - plain));
        out.push_back(u'\\');
        out.push_back(replacement);
        plain = i + 1;
    }
    out.append(text.substr(plain));
}
