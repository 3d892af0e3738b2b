// Reading a caller's NOTIFYICONDATAW without touching bytes past its cbSize.
#pragma once

#include <optional>

#include "win/shellapi.h"

namespace qv::shell::detail {

// The fields of the layout that cbSize names; fields the layout lacks stay
// at their defaults. Nothing for a cbSize below the first layout.
std::optional<NOTIFYICONDATAW> ReadNotifyIconData(const NOTIFYICONDATAW& data);

// Text of a fixed buffer up to its first zero, cut to `capacity - 1` units
// (the last unit is the terminator's place).
std::u16string TextOfBuffer(const WCHAR* buffer, std::size_t capacity);

}  // namespace qv::shell::detail
