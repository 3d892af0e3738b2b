// CTrayIconImpl<T>: the notification-area icon of a window. The window
// derives from it and chains its message map first, so the icon's callback
// is offered before the window's other messages. Main thread only.
#pragma once

#include <algorithm>
#include <iterator>
#include <string>

#include "logging/qv_log.h"
#include "win/atl_window.h"
#include "win/input.h"
#include "win/menu.h"
#include "win/shellapi.h"
#include "win/window.h"

template <class T>
class CTrayIconImpl {
public:
    // The icon id and the popup menu's resource id are the same number.
    static constexpr UINT kIconId = 202;
    static constexpr UINT kMenuId = 202;

    CTrayIconImpl() : m_callbackMessage(::RegisterWindowMessageW(u"WM_TRAYICON")) {
        m_data.cbSize = NOTIFYICONDATAW_V2_SIZE;
    }
    virtual ~CTrayIconImpl() { RemoveIcon(); }
    // Slot 1: called with the popup just before it is shown.
    virtual void PrepareMenu(HMENU) {}
    // Slot 2: a double click on the icon.
    virtual void HandleDoubleClick() {}

    bool InstallIcon(const std::u16string& tooltip, HICON icon, UINT id) {
        Fill(tooltip, icon, id);
        m_installed = ::Shell_NotifyIconW(NIM_ADD, &m_data) != FALSE;
        if (m_installed) {
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kIconLogClass, u"Install Icon Succeeded.");
        } else {
            QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kIconLogClass, u"Install Icon Failed. Error: %d", ::GetLastError());
        }
        return m_installed;
    }

    // The caller decides on a retry.
    // A shell that takes the change has the icon, whatever an earlier add
    // answered: it counts as installed, so it is removed at the end.
    bool ModifyIcon(const std::u16string& tooltip, HICON icon, UINT id) {
        Fill(tooltip, icon, id);
        if (::Shell_NotifyIconW(NIM_MODIFY, &m_data)) {
            m_installed = true;
            return true;
        }
        const DWORD error = ::GetLastError();
        switch (error) {
        case ERROR_TIMEOUT:
            QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kIconLogClass,
                  u"ModifyIcon Failed. Message to system tray timed out. ERROR_TIMEOUT");
            break;
        case ERROR_FILE_NOT_FOUND:
            QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kIconLogClass,
                  u"ModifyIcon Failed. System tray not ready to receive message (FILE_NOT_FOUND)");
            break;
        case ERROR_SUCCESS:
            QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kIconLogClass,
                  u"ModifyIcon Failed. System tray did not receive message (ERROR_SUCCESS)");
            break;
        default:
            QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kIconLogClass,
                  u"ModifyIcon Failed. Error: %d. 1460=timeout, 2=filenotfound, 0=ERROR_SUCCESS", error);
            break;
        }
        return false;
    }

    // Uses the window handle of the last add, so it works after the window
    // itself is gone.
    bool RemoveIcon() {
        if (!m_installed) return false;
        m_data.uFlags = 0;
        const bool removed = ::Shell_NotifyIconW(NIM_DELETE, &m_data) != FALSE;
        if (removed) {
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_TRAYA, kIconLogClass, u"Remove Icon Succeeded.");
        } else {
            QVLOG(QV_LOG_ERROR, QV_LOGCAT_TRAYA, kIconLogClass, u"Remove Icon Failed. Error: %d", ::GetLastError());
        }
        m_installed = false;
        return removed;
    }

    // A restarted shell has lost every icon: nothing is left to remove.
    void ForgetIcon() { m_installed = false; }

    void SetDefaultMenuCommand(UINT command) { m_defaultCommand = command; }
    UINT DefaultMenuCommand() const { return m_defaultCommand; }
    void SuppressMenu(bool suppress) { m_menuSuppressed = suppress; }
    UINT CallbackMessage() const { return m_callbackMessage; }
    bool IsIconInstalled() const { return m_installed; }

    BEGIN_MSG_MAP(CTrayIconImpl)
        if (m_callbackMessage != 0 && uMsg == m_callbackMessage) {
            lResult = OnTrayIcon(wParam, lParam);
            return TRUE;
        }
    END_MSG_MAP()

protected:
    static constexpr char kIconLogClass[] = "CTrayIconImpl";

    LRESULT OnTrayIcon(WPARAM wParam, LPARAM lParam) {
        if (wParam != kIconId) return 0;
        switch (LOWORD(static_cast<DWORD_PTR>(lParam))) {
        case WM_RBUTTONUP:
            if (!m_menuSuppressed) ShowMenu();
            break;
        case WM_LBUTTONDBLCLK:
            HandleDoubleClick();
            break;
        default:
            break;
        }
        return 0;
    }

    UINT m_callbackMessage = 0;
    NOTIFYICONDATAW m_data;
    UINT m_defaultCommand = 0;
    bool m_menuSuppressed = false;
    bool m_installed = false;

private:
    void Fill(const std::u16string& tooltip, HICON icon, UINT id) {
        m_data.hWnd = static_cast<T*>(this)->m_hWnd;
        m_data.uID = id;
        m_data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        m_data.uCallbackMessage = m_callbackMessage;
        m_data.hIcon = icon;
        const std::size_t length = std::min<std::size_t>(tooltip.size(), std::size(m_data.szTip) - 1);
        tooltip.copy(m_data.szTip, length);
        m_data.szTip[length] = 0;
    }

    void ShowMenu() {
        const HWND window = static_cast<T*>(this)->m_hWnd;
        const HMENU menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(static_cast<WORD>(kMenuId)));
        if (menu == nullptr) return;
        if (const HMENU popup = ::GetSubMenu(menu, 0)) {
            PrepareMenu(popup);
            POINT cursor{};
            ::GetCursorPos(&cursor);
            ::SetForegroundWindow(window);
            if (m_defaultCommand != 0) {
                ::SetMenuDefaultItem(popup, m_defaultCommand, FALSE);
            } else {
                ::SetMenuDefaultItem(popup, 0, TRUE);
            }
            ::TrackPopupMenu(popup, 0, cursor.x, cursor.y, 0, window, nullptr);
            // Lets the menu close when the user clicks elsewhere.
            ::PostMessageW(window, WM_NULL, 0, 0);
        }
        ::DestroyMenu(menu);
    }
};
