/*
 * Runs a button window from creation to click. Mouse messages move m_state through SetState, and a
 * change invalidates the window, which brings OnPaint to the derived Paint. m_tracking tells
 * whether a leave notice is pending and m_buttonDown whether a press is under way; during a press
 * the captured mouse switches the button between pressed and normal. A release over the pressed
 * button posts the click message to the owner, which also receives the keys and commands passed on
 * here.
 */
#include "ui/buttons/quad_state_button.h"

#include "win/gdi.h"

float ScaleToScreen(float points) {
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) ::ReleaseDC(nullptr, screen);
    // At 96 dpi 9 points stay 9; at 144 dpi they become 6, which is again 12 pixels, so text keeps
    // its pixel size beside bitmaps that do not scale.
    return dpi > 0 ? points * 96.0f / static_cast<float>(dpi) : points;
}

CQVQuadStateButton::CQVQuadStateButton(HWND owner, HMODULE resources) : m_resources(resources), m_owner(owner) {}

CQVQuadStateButton::~CQVQuadStateButton() { DestroyButton(); }

void CQVQuadStateButton::DestroyButton() {
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) DestroyWindow();
    m_hWnd = nullptr;
}

bool CQVQuadStateButton::CreateSized(int x, int y) {
    const bool existed = m_hWnd != nullptr;
    if (!existed) {
        RECT rect{x, y, x + m_width, y + m_height};
        if (Create(m_owner, rect) == nullptr) return false;
    }
    ModifyStyle(WS_CAPTION | WS_THICKFRAME, 0);
    ModifyStyleEx(0, WS_EX_LAYERED);
    ::SetLayeredWindowAttributes(m_hWnd, RGB(255, 0, 255), 0, LWA_COLORKEY);
    // A window that exists keeps its place; only its size follows the content.
    SetWindowPos(nullptr, x, y, m_width, m_height, SWP_NOZORDER | SWP_NOACTIVATE | (existed ? SWP_NOMOVE : 0));
    return true;
}

bool CQVQuadStateButton::SetState(int state) {
    // Leaving the disabled state takes Enable. An unchanged state returns false, which spares the
    // caller a repaint.
    if (m_state == kDisabled || m_state == state) return false;
    m_state = state;
    return true;
}

void CQVQuadStateButton::Repaint() {
    if (m_hWnd != nullptr) Invalidate(FALSE);
}

void CQVQuadStateButton::FillWithKey(HDC dc) const {
    HBRUSH key = ::CreateSolidBrush(RGB(255, 0, 255));
    const RECT rect{0, 0, m_width, m_height};
    ::FillRect(dc, &rect, key);
    ::DeleteObject(key);
}

void CQVQuadStateButton::Enable(bool enable) {
    const int wanted = enable ? kNormal : kDisabled;
    if (m_state == wanted) return;
    // Written directly, because SetState refuses to leave kDisabled. Enabling a hot or pressed
    // button also puts it back to normal.
    m_state = wanted;
    if (!enable) {
        m_buttonDown = false;
        if (m_hWnd != nullptr && ::GetCapture() == m_hWnd) ::ReleaseCapture();
    }
    Repaint();
}

void CQVQuadStateButton::MoveTo(int x, int y) {
    if (m_hWnd == nullptr) return;
    SetWindowPos(nullptr, x, y, m_width, m_height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

LRESULT CQVQuadStateButton::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
    ModifyStyle(0, 0x1);
    ModifyStyleEx(0, WS_EX_LAYERED);
    ::SetLayeredWindowAttributes(m_hWnd, RGB(255, 0, 255), 0, LWA_COLORKEY);
    handled = FALSE;
    return 0;
}

LRESULT CQVQuadStateButton::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    Paint();
    return 0;
}

LRESULT CQVQuadStateButton::OnSetCursor(UINT, WPARAM, LPARAM, BOOL&) {
    UpdateCursor();
    return TRUE;
}

bool CQVQuadStateButton::PointInWindow(LPARAM clientPoint) const {
    // The macros read signed words: under capture the mouse can be left of or above the window,
    // where 0xFFFF must mean -1, not 65535.
    POINT point{GET_X_LPARAM(clientPoint), GET_Y_LPARAM(clientPoint)};
    ::ClientToScreen(m_hWnd, &point);
    return ::WindowFromPoint(point) == m_hWnd;
}

void CQVQuadStateButton::CancelTracking() {
    if (!m_tracking) return;
    TRACKMOUSEEVENT track;
    track.dwFlags = TME_LEAVE | TME_CANCEL;
    track.hwndTrack = m_hWnd;
    ::_TrackMouseEvent(&track);
    m_tracking = false;
}

LRESULT CQVQuadStateButton::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
    bool changed = false;
    if (m_buttonDown && m_state != kDisabled) {
        // Dragging off the button and back flips between normal and pressed, so a release outside
        // finds no pressed state and posts no click.
        changed = SetState(PointInWindow(lParam) ? kPressed : kNormal);
    } else if (m_state != kDisabled) {
        if (!m_tracking) {
            TRACKMOUSEEVENT track;
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = m_hWnd;
            // A request serves for one leave notice, so OnMouseLeave clears the flag and the next
            // move asks again.
            m_tracking = ::_TrackMouseEvent(&track) != FALSE;
        }
        // Without a leave notice the button would stay hot for ever.
        if (m_tracking) changed = SetState(kHot);
    }
    if (changed) Repaint();
    UpdateCursor();
    handled = FALSE;
    return 0;
}

LRESULT CQVQuadStateButton::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL& handled) {
    m_tracking = false;
    // While the button is held the capture decides, not the leave notice.
    if (!m_buttonDown) {
        SetState(kNormal);
        UpdateCursor();
        if (m_owner != nullptr) ::SetActiveWindow(m_owner);
        Repaint();
    }
    handled = FALSE;
    return 0;
}

LRESULT CQVQuadStateButton::OnButtonDown(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    if (m_state == kDisabled) return 0;
    // The press ends the pending notice; until the release, the captured moves tell whether the
    // cursor is over the button.
    CancelTracking();
    if (SetState(kPressed)) Repaint();
    m_buttonDown = true;
    // The release must come back here, wherever the cursor is by then.
    ::SetCapture(m_hWnd);
    UpdateCursor();
    return 0;
}

LRESULT CQVQuadStateButton::OnButtonUp(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
    handled = FALSE;
    const bool captured = ::GetCapture() == m_hWnd;
    if (m_state == kPressed && captured) {
        if (PointInWindow(lParam)) {
            // Posted, not sent, so the owner handles the click after this handler has finished
            // with the button.
            if (m_owner != nullptr && m_clickMessage != 0) ::PostMessageW(m_owner, m_clickMessage, 0, 0);
            SetState(kHot);
        } else {
            SetState(kNormal);
        }
        Repaint();
    }
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; OnCaptureChanged would
    // otherwise take the release for a lost press and turn hot into normal.
    m_buttonDown = false;
    if (captured) ::ReleaseCapture();
    UpdateCursor();
    return 0;
}

LRESULT CQVQuadStateButton::OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL& handled) {
    // Someone else took the mouse mid-press: no click can complete any more.
    if (m_buttonDown) {
        m_buttonDown = false;
        if (SetState(kNormal)) Repaint();
    }
    handled = FALSE;
    return 0;
}

LRESULT CQVQuadStateButton::OnKeyDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    // Letter key codes equal 'A' to 'Z'. They get default handling here instead of being posted.
    const bool letter = wParam >= 'A' && wParam <= 'Z';
    if (letter) {
        handled = FALSE;
        return 0;
    }
    if (m_owner != nullptr) ::PostMessageW(m_owner, message, wParam, lParam);
    return 0;
}

LRESULT CQVQuadStateButton::OnChar(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
    if (m_owner != nullptr) ::PostMessageW(m_owner, message, wParam, lParam);
    return 0;
}

LRESULT CQVQuadStateButton::OnCommand(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
    // Sent rather than posted, because the sender gets the owner's result back.
    return m_owner != nullptr ? ::SendMessageW(m_owner, message, wParam, lParam) : 0;
}
