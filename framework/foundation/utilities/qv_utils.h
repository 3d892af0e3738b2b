// A small object of desktop helpers: opening an address in the user's default
// browser, the safe-mode test, a registered in-process server, and whether a
// window is the one under a point. No state beyond its virtual table.
#pragma once

#include "win/gdi_types.h"
#include "win/types.h"

class CQVUtils {
public:
    CQVUtils() = default;
    virtual ~CQVUtils() = default;

    // True when the system was started in a fail-safe mode (SM_CLEANBOOT).
    bool GetSystemMetric();

    // Opens `address` with the browser registered for http: the program of
    // the user's choice, or, when that choice cannot be opened or read, of the
    // http class's own command. The browser gets the address as one quoted
    // argument (a double quote in it is sent as %22, so it cannot end the
    // argument). When no program is found or it cannot be started, the
    // address itself is handed to the shell. False for a null or empty
    // address, when the command key opened but could not be read, or when
    // every start fails.
    bool OpenUrlInDefaultBrowser(LPCWSTR address);

    // True when the in-process server of the product's helper class is
    // registered under HKLM\SOFTWARE\Classes\CLSID.
    bool IsInprocServerRegistered();

    // True when `window` is the window under `point` (client coordinates of
    // `window`, packed as two signed 16-bit numbers as in a mouse message).
    bool IsWindowAtPoint(HWND window, LPARAM point);
};
