// CQVQuadStateButton: the base of the tray's owner-drawn buttons. It owns the
// four-state machine (normal, hot, pressed, disabled) and the mouse and key
// handling; a derived class supplies its size, painting and cursor. A click
// posts the owner's chosen message to the owner.
//
// Main thread only.
#pragma once

#include "win/atl_window.h"
#include "win/input.h"

class CQVQuadStateButton : public CWindowImpl<CQVQuadStateButton> {
public:
    enum State : int { kNormal = 0, kHot = 1, kPressed = 2, kDisabled = 3 };

    CQVQuadStateButton(HWND owner, HMODULE resources);
    ~CQVQuadStateButton() override;
    CQVQuadStateButton(const CQVQuadStateButton&) = delete;
    CQVQuadStateButton& operator=(const CQVQuadStateButton&) = delete;

    virtual SIZE GetSize() const = 0;
    virtual void Paint() = 0;
    virtual void UpdateCursor() {}

    // The message posted to the owner on a click (wParam and lParam 0).
    void SetClickMessage(UINT message) { m_clickMessage = message; }
    UINT GetClickMessage() const { return m_clickMessage; }
    int GetState() const { return m_state; }
    HWND GetOwner() const { return m_owner; }
    // Before the window is made: a button set up before its dialog had a window.
    void SetOwner(HWND owner) { m_owner = owner; }

    // Normal when enabling, disabled when disabling; repaints on a change.
    void Enable(bool enable);
    // Moves the window to (x, y) at the stored size and shows it.
    void MoveTo(int x, int y);
    // Destroys the window when there is one.
    void DestroyButton();

    BEGIN_MSG_MAP(CQVQuadStateButton)
        MESSAGE_HANDLER(WM_CREATE, OnCreate)
        MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnButtonDown)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnButtonUp)
        MESSAGE_HANDLER(WM_CAPTURECHANGED, OnCaptureChanged)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
        MESSAGE_HANDLER(WM_SYSKEYDOWN, OnKeyDown)
        MESSAGE_HANDLER(WM_CHAR, OnChar)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnConsumed)
        MESSAGE_HANDLER(WM_DESTROY, OnConsumed)
    END_MSG_MAP()

protected:
    // Creates the window as a child of the owner with the stored size, plain
    // (no caption, no thick frame) and keyed on magenta.
    bool CreateSized(int x, int y);
    // Changes the state unless disabled; true when it changed.
    bool SetState(int state);
    void Repaint();
    // Fills the client area with the colour key: what the images leave
    // uncovered shows what lies under the button.
    void FillWithKey(HDC dc) const;

    int m_state = kNormal;
    bool m_tracking = false;
    bool m_buttonDown = false;
    HMODULE m_resources = nullptr;
    HWND m_owner = nullptr;
    int m_width = 0;
    int m_height = 0;
    UINT m_clickMessage = 0;

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnButtonUp(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKeyDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnChar(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnConsumed(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

    bool PointInWindow(LPARAM clientPoint) const;
    void CancelTracking();
};

// A point size at the screen's vertical resolution: p x 96 / LOGPIXELSY.
float ScaleToScreen(float points);
