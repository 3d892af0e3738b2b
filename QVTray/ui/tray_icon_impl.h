// CTrayIconImpl<T>: the notification-area icon of a window. The window
// derives from it and chains its message map for the icon's callback.
#pragma once

#include <algorithm>
#include <iterator>
#include <string>

#include "win/menu.h"
#include "win/shellapi.h"
#include "win/window.h"

template <class T>
class CTrayIconImpl {
public:
    static constexpr UINT kIconId = 1;

    virtual ~CTrayIconImpl() = default;
    // Slot 1: called with the popup just before it is shown.
    virtual void PrepareMenu(HMENU) {}
    // Slot 2: a double click on the icon.
    virtual void HandleDoubleClick() {}

    CTrayIconImpl() : m_callbackMessage(::RegisterWindowMessageW(u"WM_TRAYICON")) {}

    // FIXME: one add without retries until the icon's state machine is built.
    bool InstallTrayIcon(bool /*allowRetries*/) {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = static_cast<T*>(this)->m_hWnd;
        data.uID = kIconId;
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        data.uCallbackMessage = m_callbackMessage;
        data.hIcon = m_icon;
        CopyTip(data);
        m_installed = ::Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
        return m_installed;
    }
    void RemoveTrayIcon() {
        if (!m_installed) return;
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = static_cast<T*>(this)->m_hWnd;
        data.uID = kIconId;
        ::Shell_NotifyIconW(NIM_DELETE, &data);
        m_installed = false;
    }
    void SetTrayIcon(HICON icon) { m_icon = icon; }
    void SetTooltipText(const std::u16string& text) { m_tooltip = text; }
    void SetDefaultMenuCommand(UINT command) { m_defaultCommand = command; }
    UINT CallbackMessage() const { return m_callbackMessage; }
    bool IsIconInstalled() const { return m_installed; }

protected:
    UINT m_callbackMessage = 0;
    HICON m_icon = nullptr;
    std::u16string m_tooltip;
    UINT m_defaultCommand = 0;
    bool m_installed = false;

private:
    void CopyTip(NOTIFYICONDATAW& data) const {
        const std::size_t length = std::min<std::size_t>(m_tooltip.size(), std::size(data.szTip) - 1);
        m_tooltip.copy(data.szTip, length);
        data.szTip[length] = 0;
    }
};
