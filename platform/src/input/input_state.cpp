#include <algorithm>
#include <mutex>
#include <optional>

#include "win/clock.h"
#include "win/desktop.h"
#include "win/input.h"

namespace {

struct InputState {
    std::mutex lock;
    // Starts at the first use of the layer's input, standing for the log-on.
    DWORD lastInput = GetTickCount();
    std::optional<POINT> cursor;
};

InputState& TheInputState() {
    static InputState state;
    return state;
}

POINT ScreenCentre() {
    const qv::desktop::DesktopSettings desk = qv::desktop::Settings();
    return POINT{desk.screenWidth / 2, desk.screenHeight / 2};
}

}  // namespace

BOOL GetLastInputInfo(PLASTINPUTINFO plii) {
    if (!plii || plii->cbSize != sizeof(LASTINPUTINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& state = TheInputState();
    std::lock_guard guard(state.lock);
    plii->dwTime = state.lastInput;
    return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const POINT centre = ScreenCentre();
    auto& state = TheInputState();
    std::lock_guard guard(state.lock);
    *point = state.cursor.value_or(centre);
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    const qv::desktop::DesktopSettings desk = qv::desktop::Settings();
    const POINT clamped{std::clamp<LONG>(x, 0, desk.screenWidth - 1), std::clamp<LONG>(y, 0, desk.screenHeight - 1)};
    {
        auto& state = TheInputState();
        std::lock_guard guard(state.lock);
        state.cursor = clamped;
    }
    return TRUE;
}

namespace qv::input {

void NoteUserInput() {
    const DWORD now = GetTickCount();
    auto& state = TheInputState();
    std::lock_guard guard(state.lock);
    state.lastInput = now;
}

void ResetInputState() {
    auto& state = TheInputState();
    std::lock_guard guard(state.lock);
    state.lastInput = GetTickCount();
    state.cursor.reset();
}

}  // namespace qv::input
