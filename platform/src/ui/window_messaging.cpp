// Messages to windows: posting, sending across threads, the default window
// procedure and registered messages.
#include <algorithm>

#include "control_paint.h"
#include "win/casefold.h"
#include "win/clock.h"
#include "win/detail/window_surface.h"
#include "win/utf.h"
#include "window_table.h"

using namespace qv::ui::detail;
using qv::detail::CurrentThreadId;
using qv::detail::ThreadRecord;

namespace {

MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m;
    m.hwnd = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = qv::detail::PostedMessageTime();
    return m;
}

// With KernelLock held.
bool PostToWindowLocked(const WindowRecord& record, const MSG& message) {
    ThreadRecord* owner = qv::detail::FindThreadLocked(record.ownerThread, true);
    if (!owner) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return qv::detail::PostToThreadLocked(*owner, message);
}

int CopyText(const std::u16string& text, LPWSTR buffer, std::size_t bufferChars) {
    // The size is unsigned, so zero must be ruled out before 1 is subtracted below.
    if (!buffer || bufferChars == 0) return 0;
    const std::size_t count = std::min(text.size(), bufferChars - 1);
    std::copy_n(text.begin(), count, buffer);
    buffer[count] = 0;
    return static_cast<int>(count);
}

// The flags come reduced from SetWindowPos, so only real changes are passed on, the move before
// the size. Coordinates are cut to 16 bits: -5 travels as 0xFFFB and must be read back as signed.
LRESULT DefaultWindowPosChanged(HWND window, const WINDOWPOS& pos) {
    if (!(pos.flags & SWP_NOMOVE)) CallProcedure(window, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(pos.x), static_cast<WORD>(pos.y)));
    if (!(pos.flags & SWP_NOSIZE))
        CallProcedure(window, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(pos.cx), static_cast<WORD>(pos.cy)));
    return 0;
}

LRESULT DefaultEraseBackground(HWND window, HDC dc) {
    HBRUSH brush = nullptr;
    RECT client{};
    {
        auto lock = LockWindows();
        const WindowRecord* record = FindWindowLocked(window);
        if (!record) return 0;
        // Brush and size are copied so that the fill runs without the lock.
        brush = record->background;
        client = RECT{0, 0, record->rect.right - record->rect.left, record->rect.bottom - record->rect.top};
    }
    WindowSurfaceProvider* surface = GetWindowSurfaceProvider();
    // A result of 0 says that the background was not erased, 1 that it was.
    if (!brush || !dc || !surface) return 0;
    surface->FillBackground(dc, client, brush);
    return 1;
}

}  // namespace

namespace qv::ui::detail {

// Runs the procedure on the calling thread, whichever thread owns the window. A window that is
// gone gives 0.
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        auto lock = LockWindows();
        const WindowRecord* record = FindWindowLocked(window);
        if (!record) return 0;
        // Copied out because the procedure runs without the lock and may destroy the window, and
        // the record with it.
        proc = record->proc;
    }
    return proc ? proc(window, message, wParam, lParam) : 0;
}

}  // namespace qv::ui::detail

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null window addresses the calling thread's own queue.
    if (!window) return PostThreadMessageW(CurrentThreadId(), message, wParam, lParam);
    auto lock = LockWindows();
    if (window == HWND_BROADCAST) {
        // The lock is held for the whole loop, so each listed window still has its record.
        // Failures for single windows are not reported.
        for (HWND each : TopLevelWindowsLocked())
            PostToWindowLocked(*FindWindowLocked(each), MakeMessage(each, message, wParam, lParam));
        return TRUE;
    }
    const WindowRecord* record = RecordOrFailLocked(window);
    if (!record) return FALSE;
    return PostToWindowLocked(*record, MakeMessage(window, message, wParam, lParam)) ? TRUE : FALSE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == HWND_BROADCAST) {
        // The handles are copied and the lock released before sending. Windows are served one
        // after another, each send waiting for its answer, and the separate results are dropped.
        std::vector<HWND> targets;
        {
            auto lock = LockWindows();
            targets = TopLevelWindowsLocked();
        }
        for (HWND each : targets) SendMessageW(each, message, wParam, lParam);
        return 0;
    }
    auto lock = LockWindows();
    const WindowRecord* record = RecordOrFailLocked(window);
    if (!record) return 0;
    if (IsCurrentThreadOwner(*record)) {
        // Released by hand, because the procedure may call back into functions that take this
        // lock.
        lock.unlock();
        return CallProcedure(window, message, wParam, lParam);
    }
    ThreadRecord* owner = qv::detail::FindThreadLocked(record->ownerThread, false);
    // With no thread left to answer, waiting would never end.
    if (!owner) return 0;
    ThreadRecord* self = qv::detail::CurrentThreadLocked();
    auto sent = std::make_shared<qv::detail::SentMessage>();
    sent->message = MakeMessage(window, message, wParam, lParam);
    // A thread without a record still needs something to sleep on, so it gets a parker for this
    // one message. It has no queue and therefore serves nothing while it waits.
    sent->sender = self ? self->parker : std::make_shared<qv::clock::detail::Parker>();
    qv::detail::QueueSentLocked(*owner, sent);
    // While waiting, serve what other threads send to this one, so two
    // threads sending to each other do not deadlock.
    while (!sent->done) {
        // After a delivered message the loop starts over, since the answer may have arrived while
        // its handler ran.
        if (self && qv::detail::DeliverSentLocked(lock, *self)) continue;
        // The bit is set before the lock is dropped and cleared once it is held again, so it
        // covers the whole time the thread is parked.
        if (self) self->queue.posted->waitMask |= QS_SENDMESSAGE;
        auto never = qv::clock::detail::Deadline::Never();
        lock.unlock();
        sent->sender->Park(never);
        lock.lock();
        if (self) self->queue.posted->waitMask &= ~QS_SENDMESSAGE;
    }
    return sent->result;
}

BOOL SendNotifyMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        auto lock = LockWindows();
        const WindowRecord* record = RecordOrFailLocked(window);
        if (!record) return FALSE;
        // A window of another thread gets the message posted, so the caller does not wait. One of
        // the caller's own is called directly below, after the lock is released.
        if (!IsCurrentThreadOwner(*record))
            return PostToWindowLocked(*record, MakeMessage(window, message, wParam, lParam)) ? TRUE : FALSE;
    }
    CallProcedure(window, message, wParam, lParam);
    return TRUE;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // CreateWindowExW takes 0 as a refusal, so a procedure that passes this message on needs TRUE
    // for its window to be created.
    case WM_NCCREATE:
        return TRUE;
    case WM_SETTEXT: {
        auto lock = LockWindows();
        WindowRecord* record = FindWindowLocked(window);
        if (!record) return FALSE;
        // A null pointer clears the text.
        record->text = lParam ? std::u16string(qv::WideView(reinterpret_cast<LPCWSTR>(lParam))) : std::u16string();
        return TRUE;
    }
    case WM_GETTEXT: {
        auto lock = LockWindows();
        const WindowRecord* record = FindWindowLocked(window);
        // wParam is the buffer size including the terminator: "abc" with 3 gives "ab" and returns
        // 2.
        return record ? CopyText(record->text, reinterpret_cast<LPWSTR>(lParam), wParam) : 0;
    }
    case WM_GETTEXTLENGTH: {
        auto lock = LockWindows();
        const WindowRecord* record = FindWindowLocked(window);
        return record ? static_cast<LRESULT>(record->text.size()) : 0;
    }
    case WM_SETICON:
    case WM_GETICON: {
        auto lock = LockWindows();
        WindowRecord* record = FindWindowLocked(window);
        if (!record) return 0;
        // Any value other than ICON_BIG selects the small icon. Both messages return what the slot
        // held before, which for WM_GETICON is the current icon.
        HICON& slot = wParam == ICON_BIG ? record->bigIcon : record->smallIcon;
        HICON previous = slot;
        if (message == WM_SETICON) slot = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_SETFONT:
    case WM_GETFONT: {
        auto lock = LockWindows();
        WindowRecord* record = FindWindowLocked(window);
        if (!record) return 0;
        if (message == WM_SETFONT) record->font = reinterpret_cast<HFONT>(wParam);
        return reinterpret_cast<LRESULT>(record->font);
    }
    case WM_CLOSE:
        // Destroying is only the default: a procedure that handles WM_CLOSE itself and does not
        // pass it on keeps its window.
        DestroyWindow(window);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // The pair marks the window as painted even though nothing is drawn; otherwise WM_PAINT
        // would keep coming.
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return DefaultEraseBackground(window, reinterpret_cast<HDC>(wParam));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<LRESULT>(DefaultControlColour(reinterpret_cast<HDC>(wParam), message));
    case WM_WINDOWPOSCHANGED:
        // WM_MOVE and WM_SIZE for a SetWindowPos call come from here, so a procedure that keeps
        // WM_WINDOWPOSCHANGED to itself does not get them.
        return lParam ? DefaultWindowPosChanged(window, *reinterpret_cast<const WINDOWPOS*>(lParam)) : 0;
    case WM_NCHITTEST:
        return HTCLIENT;
    default:
        return 0;
    }
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto lock = LockWindows();
    WindowTable& table = TableLocked();
    // Names differing only in case share one number, so "Refresh" and "REFRESH" name the same
    // message.
    const std::u16string key = qv::ToUpperCase(qv::WideView(name));
    auto it = table.registeredMessages.find(key);
    if (it != table.registeredMessages.end()) return it->second;
    // 0xFFFF is the last number handed out. Because the lookup comes first, names already
    // registered keep working after the range is used up.
    if (table.nextRegisteredMessage > 0xFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return 0;
    }
    const UINT number = table.nextRegisteredMessage++;
    table.registeredMessages[key] = number;
    return number;
}
