// How a long or multi-line text is cut into records: a text shorter than a
// slot's message field and without a line feed stays whole; any other text is
// cut before each line feed (which is dropped) or after 510 characters.
#pragma once

#include <cstddef>
#include <string_view>

namespace qv::log {

inline constexpr std::size_t kLongTextPieceLength = 510;
inline constexpr std::size_t kWholeRecordLimit = 512;

// Calls `piece(std::u16string_view)` for each record in order; `piece` returns
// false to stop early. Returns false when a piece stopped it. Allocates nothing.
template <class PieceFn>
bool SplitLongText(std::u16string_view text, PieceFn&& piece) {
    if (text.size() < kWholeRecordLimit && text.find(u'\n') == std::u16string_view::npos) return piece(text);
    while (!text.empty()) {
        const std::size_t lineEnd = text.find(u'\n');
        const std::size_t length = lineEnd < kLongTextPieceLength ? lineEnd : kLongTextPieceLength;
        const std::size_t taken = length < text.size() ? length : text.size();
        if (!piece(text.substr(0, taken))) return false;
        text.remove_prefix(taken);
        if (!text.empty() && text.front() == u'\n' && taken == lineEnd) text.remove_prefix(1);
    }
    return true;
}

}  // namespace qv::log
