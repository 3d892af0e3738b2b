// The window classes of ATL: CWindow, message maps, CWindowImpl and
// CDialogImpl. A C++ object is tied to its window from the first message
// the window gets; after WM_NCDESTROY the object's m_hWnd is null and
// OnFinalMessage runs.
#pragma once

#include <string>

#include "win/dialog.h"
#include "win/window.h"

namespace qv::ui::detail {

// The C++ object of a CWindowImpl or CDialogImpl window. Thread-safe.
void SetWindowImplObject(HWND window, void* object);
// Both window procedures look the object up here and treat null as "not bound", which is the state
// before binding and again after Route has let go of the window.
void* GetWindowImplObject(HWND window);
// The object whose window the calling thread is creating; taken (and
// cleared) by the window's first message.
void*& CreatingImplObject();
// The module handle ATL windows are created with.
HINSTANCE ModuleInstance();
// The rectangle windows are centred in when they have no parent or owner.
RECT DesktopWorkArea();

}  // namespace qv::ui::detail

// Rectangle and menu-or-id arguments in the ATL form.
struct _U_RECT {
    // Stores the pointer and not the rectangle, so the caller's rectangle must stay alive for the
    // call it is passed to. Null is allowed and makes CWindow::Create use rcDefault.
    _U_RECT(LPRECT rect) : m_lpRect(rect) {}
    _U_RECT(RECT& rect) : m_lpRect(&rect) {}
    LPRECT m_lpRect;
};
// CreateWindowExW takes a menu handle and a child-control id through the same parameter; this type
// lets callers pass either one without a cast.
struct _U_MENUorID {
    _U_MENUorID(HMENU menu) : m_hMenu(menu) {}
    // The id is widened to pointer size before the cast. The default arguments below are written
    // 0U because that matches this constructor exactly, while a plain 0 would convert equally well
    // to a handle or to a UINT and be ambiguous.
    _U_MENUorID(UINT id) : m_hMenu(reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id))) {}
    HMENU m_hMenu;
};

// A plain handle with the window functions as methods. It has no destructor and its copies share
// the handle, so letting a CWindow go out of scope does not destroy the window; that takes
// DestroyWindow.
class CWindow {
public:
    static RECT rcDefault;
    HWND m_hWnd = nullptr;

    CWindow(HWND window = nullptr) : m_hWnd(window) {}
    CWindow& operator=(HWND window) {
        m_hWnd = window;
        return *this;
    }
    operator HWND() const { return m_hWnd; }

    void Attach(HWND window) { m_hWnd = window; }
    // Gives the handle up without touching the window, which lives on under the caller's care.
    HWND Detach() {
        HWND window = m_hWnd;
        m_hWnd = nullptr;
        return window;
    }

    HWND Create(LPCWSTR className, HWND parent, _U_RECT rect = nullptr, LPCWSTR windowName = nullptr,
                DWORD style = 0, DWORD exStyle = 0, _U_MENUorID menuOrId = 0U, LPVOID param = nullptr) {
        // A null rectangle selects the shared default. The rectangle holds edges while
        // CreateWindowExW wants a position and a size, hence the subtractions in the call: edges
        // 10, 20, 110, 70 become a 100 by 50 window at 10, 20.
        const RECT& r = rect.m_lpRect ? *rect.m_lpRect : rcDefault;
        // The member is overwritten with whatever comes back, so after a failed creation it is
        // null and a handle held before the call is lost.
        m_hWnd = ::CreateWindowExW(exStyle, className, windowName, style, r.left, r.top, r.right - r.left,
                                   r.bottom - r.top, parent, menuOrId.m_hMenu, qv::ui::detail::ModuleInstance(),
                                   param);
        return m_hWnd;
    }
    // The handle is cleared only on success; after a failure the object still refers to the window
    // and the call can be tried again.
    BOOL DestroyWindow() {
        if (!::DestroyWindow(m_hWnd)) return FALSE;
        m_hWnd = nullptr;
        return TRUE;
    }
    BOOL IsWindow() const { return ::IsWindow(m_hWnd); }

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::PostMessageW(m_hWnd, message, wParam, lParam);
    }

    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL SetWindowText(LPCWSTR text) { return ::SetWindowTextW(m_hWnd, text); }
    int GetWindowText(LPWSTR buffer, int bufferChars) const { return ::GetWindowTextW(m_hWnd, buffer, bufferChars); }
    int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }

    BOOL GetWindowRect(LPRECT rect) const { return ::GetWindowRect(m_hWnd, rect); }
    BOOL GetClientRect(LPRECT rect) const { return ::GetClientRect(m_hWnd, rect); }
    BOOL ClientToScreen(LPPOINT point) const { return ::ClientToScreen(m_hWnd, point); }
    BOOL ScreenToClient(LPPOINT point) const { return ::ScreenToClient(m_hWnd, point); }
    BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
        return ::MoveWindow(m_hWnd, x, y, width, height, repaint);
    }
    // Takes edges and passes on width and height, so right and bottom lie just outside the window.
    BOOL MoveWindow(LPCRECT rect, BOOL repaint = TRUE) {
        return ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                            repaint);
    }
    BOOL SetWindowPos(HWND insertAfter, int x, int y, int width, int height, UINT flags) {
        return ::SetWindowPos(m_hWnd, insertAfter, x, y, width, height, flags);
    }
    BOOL SetWindowPos(HWND insertAfter, LPCRECT rect, UINT flags) {
        return ::SetWindowPos(m_hWnd, insertAfter, rect->left, rect->top, rect->right - rect->left,
                              rect->bottom - rect->top, flags);
    }
    // Centres on `center`, else on the parent or owner, else on the work area.
    BOOL CenterWindow(HWND center = nullptr) {
        RECT own{};
        // Without the window's own size nothing can be centred, so the call ends here and leaves
        // the position alone.
        if (!::GetWindowRect(m_hWnd, &own)) return FALSE;
        // For a top-level window GetParent gives the owner, so a dialog is centred over the window
        // that owns it.
        if (!center) center = ::GetParent(m_hWnd);
        // The work area is the starting value and is replaced below when there is a window to
        // centre on.
        RECT around = qv::ui::detail::DesktopWorkArea();
        if (center) ::GetWindowRect(center, &around);
        const LONG width = own.right - own.left;
        const LONG height = own.bottom - own.top;
        // Half of the spare width goes on the left: an area from 100 to 900 and a window 300 wide
        // give 100 + (800 - 300) / 2 = 350. When the window is wider than the area the spare width
        // is negative and it sticks out on both sides.
        int x = around.left + ((around.right - around.left) - width) / 2;
        int y = around.top + ((around.bottom - around.top) - height) / 2;
        // The sums above are in screen coordinates, but a child window is positioned relative to
        // its parent's client area, so its target has to be converted. A top-level window keeps
        // the screen position.
        if (const HWND parent = (GetStyle() & WS_CHILD) ? ::GetParent(m_hWnd) : nullptr) {
            POINT origin{x, y};
            ::ScreenToClient(parent, &origin);
            x = origin.x;
            y = origin.y;
        }
        // The flags make the call ignore the two zero sizes and keep the stacking order and the
        // activation, so this is purely a move.
        return ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    HWND GetParent() const { return ::GetParent(m_hWnd); }
    HWND SetParent(HWND parent) { return ::SetParent(m_hWnd, parent); }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    BOOL SetDlgItemText(int id, LPCWSTR text) { return ::SetDlgItemTextW(m_hWnd, id, text); }
    UINT GetDlgItemText(int id, LPWSTR buffer, int bufferChars) const {
        return ::GetDlgItemTextW(m_hWnd, id, buffer, bufferChars);
    }
    BOOL CheckDlgButton(int id, UINT check) { return ::CheckDlgButton(m_hWnd, id, check); }
    UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::SendDlgItemMessageW(m_hWnd, id, message, wParam, lParam);
    }
    BOOL IsDialogMessage(LPMSG message) { return ::IsDialogMessageW(m_hWnd, message); }

    HWND SetFocus() { return ::SetFocus(m_hWnd); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    BOOL BringWindowToTop() { return ::BringWindowToTop(m_hWnd); }

    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) {
        return ::SetTimer(m_hWnd, id, elapse, proc);
    }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

    BOOL Invalidate(BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, nullptr, erase); }
    BOOL InvalidateRect(LPCRECT rect, BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, rect, erase); }
    BOOL ValidateRect(LPCRECT rect) { return ::ValidateRect(m_hWnd, rect); }
    BOOL UpdateWindow() { return ::UpdateWindow(m_hWnd); }
    HDC GetDC() { return ::GetDC(m_hWnd); }
    int ReleaseDC(HDC dc) { return ::ReleaseDC(m_hWnd, dc); }
    HDC BeginPaint(LPPAINTSTRUCT paint) { return ::BeginPaint(m_hWnd, paint); }
    void EndPaint(LPPAINTSTRUCT paint) { ::EndPaint(m_hWnd, paint); }

    LONG_PTR GetWindowLongPtr(int index) const { return ::GetWindowLongPtrW(m_hWnd, index); }
    LONG_PTR SetWindowLongPtr(int index, LONG_PTR value) { return ::SetWindowLongPtrW(m_hWnd, index, value); }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0) { return Modify(GWL_STYLE, remove, add, flags); }
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0) { return Modify(GWL_EXSTYLE, remove, add, flags); }
    // The result is the icon that was set before, as WM_SETICON reports it. The window does not
    // take over the new icon, which must outlive its use there.
    HICON SetIcon(HICON icon, BOOL big = TRUE) {
        return reinterpret_cast<HICON>(
            SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
    }
    HICON GetIcon(BOOL big = TRUE) const {
        return reinterpret_cast<HICON>(SendMessage(WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
    }

private:
    // Common part of ModifyStyle and ModifyStyleEx; `index` chooses which style word is read and
    // written back. The result tells whether the word differed, so FALSE also means that nothing
    // had to be done.
    BOOL Modify(int index, DWORD remove, DWORD add, UINT flags) {
        const auto style = static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, index));
        // Removal comes first, so a bit named in both masks ends up set. Style 0x6 with remove 0x2
        // and add 0x1 gives 0x5.
        const DWORD changed = (style & ~remove) | add;
        // An unchanged style returns before SetWindowPos, so the caller's flags have no effect in
        // that case.
        if (changed == style) return FALSE;
        ::SetWindowLongPtrW(m_hWnd, index, static_cast<LONG_PTR>(changed));
        // Callers pass SWP_FRAMECHANGED here when the new style alters the frame, since the
        // window's cached frame is not recomputed by writing the style alone. The fixed flags keep
        // position, size, order and activation as they are.
        if (flags)
            ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                           SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
        return TRUE;
    }
};

// Inline, so that the header can be included in many source files and they still share one object.
// It is not const: a change affects later Create calls made without a rectangle.
inline RECT CWindow::rcDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

// --- Message maps ------------------------------------------------------------------

class CMessageMap {
public:
    virtual ~CMessageMap() = default;
    // TRUE means the message is finished and lResult is its answer; FALSE leaves it to the default
    // handling. dwMsgMapID picks a section of the map, and Route asks for section 0.
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID) = 0;
};

// Opens a function, a switch and its case 0, and leaves all three open; END_MSG_MAP must close
// them. Entries in between are plain if statements tried from top to bottom, so their order
// decides who sees a message first. Members declared after the map are public unless the class
// says otherwise.
#define BEGIN_MSG_MAP(theClass)                                                                          \
public:                                                                                                  \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,      \
                              DWORD dwMsgMapID = 0) {                                                    \
        BOOL bHandled = TRUE;                                                                            \
        (void)hWnd;                                                                                      \
        (void)uMsg;                                                                                      \
        (void)wParam;                                                                                    \
        (void)lParam;                                                                                    \
        (void)lResult;                                                                                   \
        (void)bHandled;                                                                                  \
        switch (dwMsgMapID) {                                                                            \
        case 0:

// bHandled is set before the call, so a handler that ignores it counts as having handled the
// message. A handler that sets it to FALSE lets the search go on with the entries below, which may
// overwrite lResult.
#define MESSAGE_HANDLER(msg, func)                            \
    if (uMsg == (msg)) {                                      \
        bHandled = TRUE;                                      \
        lResult = func(uMsg, wParam, lParam, bHandled);       \
        if (bHandled) return TRUE;                            \
    }

// Both ends of the range belong to it. The handler gets the actual message in uMsg and can tell
// them apart.
#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)        \
    if (uMsg >= (msgFirst) && uMsg <= (msgLast)) {            \
        bHandled = TRUE;                                      \
        lResult = func(uMsg, wParam, lParam, bHandled);       \
        if (bHandled) return TRUE;                            \
    }

// WM_COMMAND packs the control id into the low word of wParam and the notification code into the
// high word: 0x00010065 is id 101 with code 1. Both must match. lParam is the control's handle,
// null for menu commands.
#define COMMAND_HANDLER(id, code, func)                                                                  \
    if (uMsg == WM_COMMAND && (id) == LOWORD(wParam) && (code) == HIWORD(wParam)) {                      \
        bHandled = TRUE;                                                                                 \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);        \
        if (bHandled) return TRUE;                                                                       \
    }

// Ignores the notification code, so a control that reports several codes reaches the handler for
// each of them; the handler must look at its first argument if that matters.
#define COMMAND_ID_HANDLER(id, func)                                                                     \
    if (uMsg == WM_COMMAND && (id) == LOWORD(wParam)) {                                                  \
        bHandled = TRUE;                                                                                 \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);        \
        if (bHandled) return TRUE;                                                                       \
    }

// Matches the code whatever the id. Code 0 is shared by button clicks and menu commands, so an
// entry for it also catches menu items.
#define COMMAND_CODE_HANDLER(code, func)                                                                 \
    if (uMsg == WM_COMMAND && (code) == HIWORD(wParam)) {                                                \
        bHandled = TRUE;                                                                                 \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);        \
        if (bHandled) return TRUE;                                                                       \
    }

// Both ids belong to the range, and the notification code is not compared.
#define COMMAND_RANGE_HANDLER(idFirst, idLast, func)                                                     \
    if (uMsg == WM_COMMAND && LOWORD(wParam) >= (idFirst) && LOWORD(wParam) <= (idLast)) {               \
        bHandled = TRUE;                                                                                 \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);        \
        if (bHandled) return TRUE;                                                                       \
    }

// The qualified name calls that class's own map directly. An unqualified call would be virtual and
// come back to the map being run, without end. A FALSE result continues with the entries after the
// chain.
#define CHAIN_MSG_MAP(theChainClass)                                                                     \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0)) return TRUE;

// Offers the message to another object's map, which runs with that object's state but with this
// window's handle.
#define CHAIN_MSG_MAP_MEMBER(theChainMember)                                                             \
    if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0)) return TRUE;

// The break ends the section before it, so entries do not run on into the next one. The id must be
// a constant that differs from 0, which BEGIN_MSG_MAP uses, and from the other sections. Such a
// section runs when ProcessWindowMessage is called with its id.
#define ALT_MSG_MAP(msgMapID) \
    break;                    \
    case msgMapID:

// Messages no entry has finished, and section ids that do not exist, end up at the FALSE.
#define END_MSG_MAP() \
    break;            \
    default:          \
        break;        \
        }             \
        return FALSE; \
        }

// --- Window implementations ----------------------------------------------------------

template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0>
class CWinTraits {
public:
    // Zero stands for "not given" and selects the trait's style. Another value replaces the
    // trait's style and is not merged with it, so a caller who passes WS_CHILD alone must add
    // WS_VISIBLE to have the window shown.
    static DWORD GetWndStyle(DWORD style) { return style == 0 ? t_dwStyle : style; }
    static DWORD GetWndExStyle(DWORD exStyle) { return exStyle == 0 ? t_dwExStyle : exStyle; }
};
using CControlWinTraits = CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0>;
using CFrameWinTraits =
    CWinTraits<WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE>;
using CNullTraits = CWinTraits<0, 0>;

// Declares the window class name of a CWindowImpl.
#define DECLARE_WND_CLASS(WndClassName) \
    static LPCWSTR GetWndClassName() { return WndClassName; }

// What windows and dialogs have in common: the window procedure of either kind finds the object
// and calls Route, which runs the derived class's message map and ends the tie to the window.
template <class TBase = CWindow>
class CWindowImplRoot : public TBase, public CMessageMap {
public:
    // Points at a local variable of Route, so it is valid only while a message is being processed
    // and null otherwise. A handler that needs the message later must copy it.
    const MSG* m_pCurrentMsg = nullptr;

    const MSG* GetCurrentMessage() const { return m_pCurrentMsg; }
    // m_hWnd is already null here, so the old handle comes as the argument. Route touches no
    // member after this call.
    virtual void OnFinalMessage(HWND) {}
    // The default handling of the message being processed.
    LRESULT DefWindowProc() {
        // Lets a handler run the default handling first and then add to it. Outside a message
        // there is nothing to pass on, and the result is 0.
        return m_pCurrentMsg ? DefWindowProc(m_pCurrentMsg->message, m_pCurrentMsg->wParam, m_pCurrentMsg->lParam)
                             : 0;
    }
    // Virtual because Route and the overload above call it for both kinds of window, and dialogs
    // replace it.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
        return ::DefWindowProcW(this->m_hWnd, message, wParam, lParam);
    }

protected:
    // Runs the message map; after WM_NCDESTROY the object lets go of its
    // window once the outermost message returns.
    LRESULT Route(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool dialog, BOOL* handled) {
        MSG current{};
        current.hwnd = window;
        current.message = message;
        current.wParam = wParam;
        current.lParam = lParam;
        // A handler may send its own window another message, which enters Route again. Keeping the
        // outer pointer restores the right message afterwards, and its being null marks the
        // outermost call.
        const MSG* outer = m_pCurrentMsg;
        m_pCurrentMsg = &current;
        LRESULT result = 0;
        *handled = ProcessWindowMessage(window, message, wParam, lParam, result, 0);
        // An unhandled window message gets its result from the default procedure, replacing what a
        // declining handler returned. For a dialog `handled` stays FALSE and DialogProc passes
        // that on to the system.
        if (!*handled && !dialog) result = DefWindowProc(message, wParam, lParam);
        m_pCurrentMsg = outer;
        // The destruction is only noted here, because it often happens inside another message. If
        // a WM_CLOSE handler destroys the window, WM_NCDESTROY runs with `outer` set; the flag
        // stays up until the WM_CLOSE call, whose `outer` is null, reaches the test below. Until
        // then the handler can still use the object.
        if (message == WM_NCDESTROY) destroyed_ = true;
        if (destroyed_ && !outer) {
            // Reset first, so that the same object can be tied to a new window later.
            destroyed_ = false;
            // Removed before OnFinalMessage, so a message that still arrives finds no object and
            // gets the default handling.
            qv::ui::detail::SetWindowImplObject(window, nullptr);
            this->m_hWnd = nullptr;
            OnFinalMessage(window);
        }
        return result;
    }

private:
    // True from WM_NCDESTROY until the outermost Route call has let go of the window.
    bool destroyed_ = false;
};

template <class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImplBaseT : public CWindowImplRoot<TBase> {
public:
    // The class is registered with this procedure, which serves a window's first message: it ties
    // the waiting object to the handle, puts WindowProc in its own place and passes the message
    // on.
    static LRESULT CALLBACK StartWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        void*& creating = qv::ui::detail::CreatingImplObject();
        auto* self = static_cast<CWindowImplBaseT*>(creating);
        // `creating` is a reference, so this empties the thread's slot. It must happen before the
        // message is handled, since a handler may create child windows, whose first message would
        // otherwise take this object.
        creating = nullptr;
        // A window of this class that was not made through CWindowImpl::Create has no object
        // waiting and behaves as a plain window.
        if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
        // Handlers run before CreateWindowExW returns, so the handle has to be in place now for
        // them to use it.
        self->m_hWnd = window;
        qv::ui::detail::SetWindowImplObject(window, self);
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
        return WindowProc(window, message, wParam, lParam);
    }
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = static_cast<CWindowImplBaseT*>(qv::ui::detail::GetWindowImplObject(window));
        // Reached for messages that arrive after Route has cut the tie.
        if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
        BOOL handled = FALSE;
        return self->Route(window, message, wParam, lParam, false, &handled);
    }
};

// T is the class being defined, passed in so that its static GetWndClassName is found without a
// virtual call. A class that declares no name gets a generated one.
template <class T, class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplBaseT<TBase, TWinTraits> {
public:
    static LPCWSTR GetWndClassName() { return nullptr; }

    HWND Create(HWND parent, _U_RECT rect = nullptr, LPCWSTR windowName = nullptr, DWORD style = 0,
                DWORD exStyle = 0, _U_MENUorID menuOrId = 0U, LPVOID param = nullptr) {
        const std::u16string className = RegisterOnce();
        style = TWinTraits::GetWndStyle(style);
        exStyle = TWinTraits::GetWndExStyle(exStyle);
        // Cast to the very type that StartWindowProc casts back to. The slot is a void pointer, so
        // storing another base's address would give a wrong object there.
        qv::ui::detail::CreatingImplObject() = static_cast<CWindowImplBaseT<TBase, TWinTraits>*>(this);
        const HWND window = CWindow::Create(className.c_str(), parent, rect, windowName, style, exStyle,
                                            menuOrId, param);
        // Normally the first message has emptied the slot already. If creation failed before any
        // message, the object would stay there and be taken by the next window this thread
        // creates.
        qv::ui::detail::CreatingImplObject() = nullptr;
        return window;
    }

private:
    static std::u16string RegisterOnce() {
        // A static of a template member, so the class is registered once for each combination of
        // template arguments, at its first Create; C++ makes other threads wait for that
        // initialisation.
        static const std::u16string name = [] {
            LPCWSTR declared = T::GetWndClassName();
            std::u16string chosen = declared ? std::u16string(declared) : std::u16string(u"ATL:") + UniqueSuffix();
            WNDCLASSEXW cls;
            cls.lpfnWndProc = &CWindowImplBaseT<TBase, TWinTraits>::StartWindowProc;
            cls.lpszClassName = chosen.c_str();
            cls.hInstance = qv::ui::detail::ModuleInstance();
            ::RegisterClassExW(&cls);
            return chosen;
        }();
        return name;
    }
    // Turns the address of this instantiation's RegisterOnce into text, so that generated names of
    // different window classes differ within the process.
    static std::u16string UniqueSuffix() {
        const auto value = reinterpret_cast<std::uintptr_t>(&RegisterOnce);
        std::u16string text;
        // Sixteen hexadecimal digits, highest first: shifts 60, 56 and so on down to 0. An address
        // of 0x4A10 gives twelve zeros and then 4A10.
        for (int shift = 60; shift >= 0; shift -= 4) text += u"0123456789ABCDEF"[(value >> shift) & 0xF];
        return text;
    }
};

template <class TBase = CWindow>
class CDialogImplBaseT : public CWindowImplRoot<TBase> {
public:
    // The dialog's counterpart of StartWindowProc. It binds on whichever message comes first,
    // which may precede WM_INITDIALOG, so the object is in place when that one arrives.
    static INT_PTR CALLBACK StartDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        void*& creating = qv::ui::detail::CreatingImplObject();
        auto* self = static_cast<CDialogImplBaseT*>(creating);
        creating = nullptr;
        if (!self) return FALSE;
        self->m_hWnd = window;
        qv::ui::detail::SetWindowImplObject(window, self);
        ::SetWindowLongPtrW(window, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&DialogProc));
        return DialogProc(window, message, wParam, lParam);
    }
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = static_cast<CDialogImplBaseT*>(qv::ui::detail::GetWindowImplObject(window));
        if (!self) return FALSE;
        BOOL handled = FALSE;
        // `dialog` is true, so Route does not call the default procedure. From here on only locals
        // are used, as the object may have let go of its window, or be gone, by now.
        const LRESULT result = self->Route(window, message, wParam, lParam, true, &handled);
        if (!handled) return FALSE;
        // A dialog procedure's return value normally says just whether the message was handled.
        // For these messages the system reads the value itself: a brush for the colour messages,
        // and for WM_INITDIALOG whether to set the default focus.
        switch (message) {
        case WM_INITDIALOG:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
            return static_cast<INT_PTR>(result);
        default:
            // For other messages the answer travels in DWLP_MSGRESULT. The handler may have
            // destroyed the dialog, so the handle is tested before it is written to.
            if (::IsWindow(window)) ::SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
            return TRUE;
        }
    }
    using CWindowImplRoot<TBase>::DefWindowProc;
    // A dialog procedure answers FALSE for what it leaves to the dialog class.
    LRESULT DefWindowProc(UINT, WPARAM, LPARAM) override { return 0; }
    BOOL MapDialogRect(LPRECT rect) { return ::MapDialogRect(this->m_hWnd, rect); }
};

// T must provide IDD, the number of its dialog template. The object must outlive the dialog, whose
// procedure works on it until WM_NCDESTROY.
template <class T, class TBase = CWindow>
class CDialogImpl : public CDialogImplBaseT<TBase> {
public:
    // Returns when the dialog has ended, with the value given to EndDialog. The default parent is
    // looked up at the time of each call.
    INT_PTR DoModal(HWND parent = ::GetActiveWindow(), LPARAM initParam = 0) {
        qv::ui::detail::CreatingImplObject() = static_cast<CDialogImplBaseT<TBase>*>(this);
        const INT_PTR result =
            ::DialogBoxParamW(qv::ui::detail::ModuleInstance(), MAKEINTRESOURCEW(static_cast<WORD>(T::IDD)),
                              parent, &CDialogImplBaseT<TBase>::StartDialogProc, initParam);
        // Matters when no dialog came up, for example because the template was not found;
        // otherwise the first message has emptied the slot.
        qv::ui::detail::CreatingImplObject() = nullptr;
        return result;
    }
    // Returns at once with a modeless dialog. The caller's message loop then has to pass its
    // messages through IsDialogMessage for the Tab and arrow keys to work.
    HWND Create(HWND parent, LPARAM initParam = 0) {
        qv::ui::detail::CreatingImplObject() = static_cast<CDialogImplBaseT<TBase>*>(this);
        const HWND window =
            ::CreateDialogParamW(qv::ui::detail::ModuleInstance(), MAKEINTRESOURCEW(static_cast<WORD>(T::IDD)),
                                 parent, &CDialogImplBaseT<TBase>::StartDialogProc, initParam);
        qv::ui::detail::CreatingImplObject() = nullptr;
        return window;
    }
    // For dialogs started with DoModal, where `result` becomes its return value. One made with
    // Create is ended with DestroyWindow instead.
    BOOL EndDialog(int result) { return ::EndDialog(this->m_hWnd, result); }
    // Templates declared in code carry no initialisation data.
    BOOL ExecuteDlgInit(int) { return TRUE; }
};

// The ActiveX-hosting dialog has the shape of a plain dialog here.
template <class T, class TBase = CWindow>
class CAxDialogImpl : public CDialogImpl<T, TBase> {};
