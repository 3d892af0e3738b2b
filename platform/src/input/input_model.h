// The state of the input devices, shared by the input area's files.
#pragma once

#include <mutex>
#include <optional>
#include <set>

#include "win/input.h"

namespace qv::input::detail {

struct InputModel {
    std::mutex lock;
    DWORD lastInput = 0;
    std::optional<POINT> cursorPosition;
    HWND capture = nullptr;
    HWND leaveTracked = nullptr;
    HCURSOR cursor = nullptr;
    std::set<int> keysDown;  // virtual keys, mouse buttons included
};

InputModel& TheInputModel();

// The window under a screen point and its WM_NCHITTEST answer (HTNOWHERE
// over the bare desktop).
HWND HitTestAt(POINT point, LRESULT* hit);

// The window with the keyboard focus, whichever thread owns it.
HWND DesktopFocus();

}  // namespace qv::input::detail
