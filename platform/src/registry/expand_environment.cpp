/*
 * Expands %NAME% references in one pass from left to right, copying the plain text between them.
 * Variable looks each name up in the process environment, by exact name first. Values are inserted
 * as they are and not scanned again, so a value that itself contains %X% is not expanded further.
 */
#include "expand_environment.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "win/casefold.h"
#include "win/utf.h"

extern char** environ;

namespace qv::registry {
namespace {

std::optional<std::u16string> Variable(std::u16string_view name) {
    const std::string narrow = ToUtf8(name);
    if (const char* value = std::getenv(narrow.c_str())) return ToUtf16(value);
    // Without an exact match, the first entry whose name matches regardless of case wins.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        if (EqualsNoCase(ToUtf16(text.substr(0, equals)), name)) return ToUtf16(text.substr(equals + 1));
    }
    return std::nullopt;
}

}  // namespace

std::u16string ExpandEnvironmentText(std::u16string_view text) {
    std::u16string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find(u'%', pos);
        if (open == std::u16string_view::npos) break;
        const std::size_t close = text.find(u'%', open + 1);
        if (close == std::u16string_view::npos) break;
        out.append(text.substr(pos, open - pos));
        const std::u16string_view name = text.substr(open + 1, close - open - 1);
        // An empty name is never looked up, so "%%" stays "%%". A variable that is set but empty
        // does replace its reference, with nothing.
        const auto value = name.empty() ? std::nullopt : Variable(name);
        if (value) {
            out.append(*value);
            pos = close + 1;
        } else {
            // The closing '%' may open the next reference.
            out.append(text.substr(open, close - open));
            // In "50% of %HOME%" the first pair encloses " of ". If no such variable exists, "% of
            // " is copied and the scan resumes at the '%' before HOME, which then expands.
            pos = close;
        }
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace qv::registry
