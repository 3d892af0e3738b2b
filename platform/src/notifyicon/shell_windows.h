// What the notification area needs of the window system.
#pragma once

#include "win/types.h"

#include "win/gdi_types.h"

namespace qv::shell::detail {

namespace mouse {
inline constexpr UINT kMove = 0x0200;
inline constexpr UINT kLeftDown = 0x0201;
inline constexpr UINT kLeftUp = 0x0202;
inline constexpr UINT kLeftDoubleClick = 0x0203;
inline constexpr UINT kRightDown = 0x0204;
inline constexpr UINT kRightUp = 0x0205;
}  // namespace mouse

// Posts an icon's callback message; false with the last error of the post.
bool PostToIconWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Posts "TaskbarCreated" to every top-level window.
bool BroadcastTaskbarCreated();

}  // namespace qv::shell::detail
