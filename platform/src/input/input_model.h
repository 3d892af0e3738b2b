// The state of the input devices, shared by the input area's files.
#pragma once

#include <mutex>
#include <optional>
#include <set>

#include "win/input.h"
#include "win/message.h"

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

// The keys and buttons down as the calling thread has seen them in the input
// it took from its queue: what GetKeyState answers, so a key is translated
// with the shift state of its own moment, not of the injection's end.
std::set<int>& KeysSeenDown();
// Called for each posted message a thread takes from its queue.
void NoteRetrievedInput(const MSG& message);

// The window under a screen point and its WM_NCHITTEST answer (HTNOWHERE
// over the bare desktop).
HWND HitTestAt(POINT point, LRESULT* hit);

// The window with the keyboard focus, whichever thread owns it.
HWND DesktopFocus();

}  // namespace qv::input::detail
