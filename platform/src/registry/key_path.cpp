/*
 * Cuts a path into key names in one scan from left to right; the names are views, not copies, so
 * the text must outlive them.
 */
#include "key_path.h"

#include "win/utf.h"

namespace qv::registry {

LONG SplitKeyPath(LPCWSTR path, std::vector<std::u16string_view>* names) {
    names->clear();
    const std::u16string_view text = WideView(path);
    if (!text.empty() && text.front() == u'\\') return ERROR_BAD_PATHNAME;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(u'\\', start);
        if (end == std::u16string_view::npos) end = text.size();
        if (end > start) names->push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

}  // namespace qv::registry
