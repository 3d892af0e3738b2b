// CQVTrayAlertHolder: one alert of the service from its arrival until it is
// answered, with the mutex that serialises reading it against answering it;
// and CQVTrayAlertHolderWindow, the holder slot of the windows that show one
// (the balloon, the alert dialog). The slot keeps the holder by a counted
// reference, so a holder that the listener lets go of while it is shown
// lives until the window lets go too.
#pragma once

#include <atomic>

#include "win/kernel.h"

// FIXME: only the reference count, the mutex and the slot link until the
// holder's alert, template subscription and flags are built.
class CQVTrayAlertHolder {
public:
    CQVTrayAlertHolder();
    virtual ~CQVTrayAlertHolder();
    CQVTrayAlertHolder(const CQVTrayAlertHolder&) = delete;
    CQVTrayAlertHolder& operator=(const CQVTrayAlertHolder&) = delete;

    ULONG AddRef();
    // Deletes the holder at the last reference.
    ULONG Release();
    bool WaitForMutex(DWORD milliseconds);
    BOOL ReleaseMutex();

private:
    friend class CQVTrayAlertHolderWindow;
    std::atomic<ULONG> m_references{1};
    HANDLE m_mutex = nullptr;
    class CQVTrayAlertHolderWindow* m_window = nullptr;
};

class CQVTrayAlertHolderWindow {
public:
    CQVTrayAlertHolderWindow() = default;
    virtual ~CQVTrayAlertHolderWindow() { Attach(nullptr); }
    CQVTrayAlertHolderWindow(const CQVTrayAlertHolderWindow&) = delete;
    CQVTrayAlertHolderWindow& operator=(const CQVTrayAlertHolderWindow&) = delete;

    // Holds `holder` (a reference of its own) in place of the one before.
    void Attach(CQVTrayAlertHolder* holder);
    CQVTrayAlertHolder* Holder() const { return m_holder; }

private:
    CQVTrayAlertHolder* m_holder = nullptr;
};
