// Repository paths as the tray writes them: components each followed by "/".
#pragma once

#include <cstddef>
#include <string_view>

#include "utilities/qv_utilities.h"

// "A/B/C/" from [A, B, C].
inline CStringW PathText(const CAtlList<CStringW>& components) {
    return CStringW(CQVUtilities::BuildRepositoryPath(components, static_cast<std::size_t>(-1)).c_str());
}

// [A, B, C] from "A/B/C/" and from "A/B/C": a last component without its
// slash is kept, so no request loses the name at the end of a path.
inline void SplitPath(std::u16string_view text, CAtlList<CStringW>& components) {
    CQVUtilities::SplitBySlash(text, components);
    const std::size_t last = text.rfind(u'/');
    const std::u16string_view rest = last == std::u16string_view::npos ? text : text.substr(last + 1);
    if (!rest.empty()) components.AddTail(CStringW(rest));
}
