// Texts of the tray's dialogs: strings of the product resource library, and
// filling a "%s" in such a text. The library is outside the program, so its
// texts are never used as a format: "%s" is replaced literally.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

namespace qv::tray {

// String `id` of `module`; empty when missing.
std::u16string LoadResourceText(HMODULE module, UINT id);
// `text` with its first "%s" replaced by `value` (nothing else changes).
std::u16string FillFirstPlaceholder(std::u16string_view text, std::u16string_view value);

}  // namespace qv::tray
