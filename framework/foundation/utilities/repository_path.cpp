/*
 * Joins and splits separator-delimited paths; both splitters share one loop and differ in what
 * they do with empty pieces and with the text after the last separator.
 */
#include "utilities/qv_utilities.h"

namespace {

// Calls `take` with each piece of `text` that ends in `separator`, and
// returns what follows the last one.
template <typename Take>
std::u16string_view ForEachTerminated(std::u16string_view text, char16_t separator, Take take) {
    for (std::size_t end = text.find(separator); end != std::u16string_view::npos; end = text.find(separator)) {
        take(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    // With no separator in the text, take is not called and the whole text comes back.
    return text;
}

}  // namespace

std::u16string CQVUtilities::BuildRepositoryPath(const CAtlList<CStringW>& components, std::size_t count) {
    std::u16string path;
    POSITION position = components.GetHeadPosition();
    for (std::size_t taken = 0; taken < count && position != nullptr; ++taken) {
        path += components.GetNext(position).GetString();
        path.push_back(u'/');
    }
    return path;
}

std::size_t CQVUtilities::SplitBySlash(std::u16string_view text, CAtlList<CStringW>& components) {
    components.RemoveAll();
    // Empty pieces count and the remainder is dropped: "a//b" adds "a" and an empty component.
    ForEachTerminated(text, u'/', [&](std::u16string_view piece) { components.AddTail(CStringW(piece)); });
    return components.GetCount();
}

void CQVUtilities::SplitByBackslash(std::u16string_view text, CAtlList<CStringW>& components) {
    components.RemoveAll();
    const auto takeNonEmpty = [&](std::u16string_view piece) {
        if (!piece.empty()) components.AddTail(CStringW(piece));
    };
    // The remainder passes the same test as the pieces, so "\a\\b" adds "a" and "b".
    takeNonEmpty(ForEachTerminated(text, u'\\', takeNonEmpty));
}
