// User input of the headless window system: the cursor position, the time
// of the last input (GetLastInputInfo), and the injection of input by tests
// and the automation channel.
//
// Every function here is thread-safe.
#pragma once

#include "win/types.h"

#include "win/gdi_types.h"

struct LASTINPUTINFO {
    UINT cbSize = sizeof(LASTINPUTINFO);
    DWORD dwTime = 0;
};
using PLASTINPUTINFO = LASTINPUTINFO*;

// The tick count (GetTickCount) of the last injected input; the tick count of
// the first use of the layer's input (or of the last reset) when there was
// none. FALSE with
// ERROR_INVALID_PARAMETER for a null record or a cbSize other than
// sizeof(LASTINPUTINFO).
BOOL GetLastInputInfo(PLASTINPUTINFO plii);

// Screen coordinates of the cursor. SetCursorPos clamps the point to the
// screen of the desktop model; a program moving the cursor is no user input,
// so it leaves GetLastInputInfo alone.
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);

namespace qv::input {

// Records input now (GetTickCount) for GetLastInputInfo.
void NoteUserInput();

// Input "now" and the cursor at the screen's centre, for tests.
void ResetInputState();

}  // namespace qv::input
