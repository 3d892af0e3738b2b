// Window classes, creating and destroying windows.
#include <algorithm>
#include <cstring>
#include <vector>

#include "win/automation.h"
#include "win/casefold.h"
#include "win/detail/window_surface.h"
#include "win/utf.h"
#include "window_table.h"

using namespace qv::ui::detail;
using qv::detail::CurrentThreadId;

namespace {

std::u16string ClassNameText(LPCWSTR name) {
    // An integer passed as a name is not a readable pointer, so it must be caught before WideView.
    // The value 49 becomes "#49".
    if (IS_INTRESOURCE(name)) return u"#" + qv::ToUtf16(std::to_string(reinterpret_cast<ULONG_PTR>(name)));
    return std::u16string(qv::WideView(name));
}

// With KernelLock held: places a new window in its sibling list.
void InsertInZOrderLocked(WindowTable& table, WindowRecord& record) {
    std::vector<HWND>& siblings = SiblingsLocked(table, record);
    // A new child goes to the back, so [A, B] becomes [A, B, C]. A new top-level window goes to
    // the front of its band: with T topmost, a plain W turns [T, A] into [T, W, A].
    if (record.parent) {
        siblings.push_back(record.handle);
        return;
    }
    auto firstPlain = std::find_if(siblings.begin(), siblings.end(), [&](HWND h) {
        return !(table.windows.at(h)->exStyle & WS_EX_TOPMOST);
    });
    if (record.exStyle & WS_EX_TOPMOST)
        siblings.insert(siblings.begin(), record.handle);
    else
        siblings.insert(firstPlain, record.handle);
}

// With KernelLock held: drops every trace of a window whose WM_NCDESTROY ran.
// Returns its region, which the caller releases once the lock is let go.
HRGN ForgetWindowLocked(WindowTable& table, HWND window) {
    auto it = table.windows.find(window);
    if (it == table.windows.end()) return nullptr;
    WindowRecord& record = *it->second;
    // The sibling list is looked up through the record, so this comes before the record is erased.
    std::erase(SiblingsLocked(table, record), window);
    // No slot may keep the handle of a window that is gone.
    for (HWND* slot : {&table.focus, &table.active, &table.foreground})
        if (*slot == window) *slot = nullptr;
    // If the owner thread has no record any more, there are no timers or messages left to clear.
    if (qv::detail::ThreadRecord* owner = qv::detail::FindThreadLocked(record.ownerThread, false)) {
        qv::detail::ForgetWindowTimersLocked(*owner, window);
        qv::detail::SetPaintPendingLocked(*owner, window, false);
        qv::detail::PostedQueue& posted = *owner->queue.posted;
        // The queue's own lock is taken inside KernelLock. Code that took them in the opposite
        // order could deadlock with this.
        std::lock_guard<std::mutex> postedGuard(posted.lock);
        std::erase_if(posted.messages, [&](const MSG& m) { return m.hwnd == window; });
        posted.Counted();
    }
    // Copied out first, because erasing the entry destroys the record.
    const HRGN region = record.region;
    table.windows.erase(it);
    return region;
}

// Forgets the window and lets go of its region outside the lock.
void Forget(HWND window) {
    HRGN region = nullptr;
    {
        auto lock = LockWindows();
        region = ForgetWindowLocked(TableLocked(), window);
    }
    WindowSurfaceProvider* surface = GetWindowSurfaceProvider();
    if (region && surface) surface->ReleaseRegion(region);
}

// A window being destroyed and the children it had when its WM_DESTROY ran.
struct DestroyedTree {
    HWND window = nullptr;
    std::vector<DestroyedTree> children;
};

// WM_DESTROY to the whole tree, parent first, before any window of it goes:
// a handler still finds its siblings and their children.
DestroyedTree SendDestroy(HWND window) {
    DestroyedTree tree;
    tree.window = window;
    CallProcedure(window, WM_DESTROY, 0, 0);
    // Read only after WM_DESTROY has run, so children that the handler created or destroyed are
    // accounted for. It is a copy because the lock is not held during the recursion.
    std::vector<HWND> children;
    {
        auto lock = LockWindows();
        if (WindowRecord* record = FindWindowLocked(window)) children = record->children;
    }
    for (HWND child : children) {
        bool start = false;
        {
            auto lock = LockWindows();
            WindowRecord* record = FindWindowLocked(child);
            // Testing and setting the flag under one lock claims the child. One whose destruction
            // has already begun, for instance from a sibling's handler, is left out and gets no
            // second WM_DESTROY.
            start = record && !record->destroying;
            if (start) record->destroying = true;
        }
        if (start) tree.children.push_back(SendDestroy(child));
    }
    return tree;
}

// Then WM_NCDESTROY children first, each window freed after its own.
void SendNcDestroy(const DestroyedTree& tree) {
    for (const DestroyedTree& child : tree.children) SendNcDestroy(child);
    CallProcedure(tree.window, WM_NCDESTROY, 0, 0);
    // The record has to outlast WM_NCDESTROY, because CallProcedure looks up the procedure in it.
    Forget(tree.window);
}

// The inner call finishes first. For a parent P with a child C the order is WM_DESTROY to P,
// WM_DESTROY to C, WM_NCDESTROY to C, WM_NCDESTROY to P.
void DestroyTree(HWND window) { SendNcDestroy(SendDestroy(window)); }

}  // namespace

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc ||
        windowClass->cbSize != sizeof(WNDCLASSEXW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto lock = LockWindows();
    WindowTable& table = TableLocked();
    const std::u16string name = ClassNameText(windowClass->lpszClassName);
    // The upper-case key makes "Edit" and "EDIT" the same class, while cls.name keeps the spelling
    // that GetClassNameW reports.
    const std::u16string key = qv::ToUpperCase(name);
    if (table.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    WindowClass& cls = table.classes[key];
    cls.info = *windowClass;
    cls.name = name;
    // The stored struct must not point at the caller's string, which may not outlive this call. It
    // points into cls.name, so that string must stay unchanged while the class exists.
    cls.info.lpszClassName = cls.name.c_str();
    // The caller's menu name is not kept, so GetClassInfoExW reports null for it.
    cls.info.lpszMenuName = nullptr;
    cls.atom = table.nextAtom++;
    return cls.atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    auto lock = LockWindows();
    WindowTable& table = TableLocked();
    WindowClass* cls = FindClassLocked(table, className);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A class cannot go while a window of it remains, including one whose destruction has begun
    // but whose record is still in the table.
    for (const auto& [handle, record] : table.windows) {
        if (qv::EqualsNoCase(record->className, cls->name)) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    }
    // The key is a separate string, so it stays valid while the entry holding cls->name is erased.
    // cls must not be used after this.
    table.classes.erase(qv::ToUpperCase(cls->name));
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* out) {
    EnsureStandardClasses();
    auto lock = LockWindows();
    // The class name pointer in the copy handed out refers to the table's own string and is good
    // only until the class is unregistered.
    WindowClass* cls = FindClassLocked(TableLocked(), className);
    if (!cls || !out) {
        SetLastError(cls ? ERROR_INVALID_PARAMETER : ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *out = cls->info;
    return TRUE;
}

int GetClassNameW(HWND window, LPWSTR buffer, int bufferChars) {
    auto lock = LockWindows();
    const WindowRecord* record = RecordOrFailLocked(window);
    if (!record || !buffer || bufferChars <= 0) return 0;
    // One place is kept for the terminator: "Button" in a buffer of 4 gives "But" and returns 3.
    const int count = std::min<int>(static_cast<int>(record->className.size()), bufferChars - 1);
    std::copy_n(record->className.begin(), count, buffer);
    buffer[count] = 0;
    return count;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    EnsureStandardClasses();
    // A program driven by a test gets its channel with its first window.
    qv::automation::StartFromEnvironment();
    HWND handle = nullptr;
    CREATESTRUCTW create;
    {
        auto lock = LockWindows();
        WindowTable& table = TableLocked();
        const WindowClass* cls = FindClassLocked(table, className);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        const bool messageOnly = parent == HWND_MESSAGE;
        // Both special parents become null here, so WS_CHILD combined with either of them fails
        // the check below.
        if (messageOnly || parent == kDesktopWindow) parent = nullptr;
        if (parent && !FindWindowLocked(parent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if ((style & WS_CHILD) && !parent) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        // Without a thread record there would be no queue to take the window's messages.
        if (qv::detail::CurrentThreadLocked() == nullptr) {
            SetLastError(ERROR_INVALID_THREAD_ID);
            return nullptr;
        }
        auto record = std::make_unique<WindowRecord>();
        handle = reinterpret_cast<HWND>(table.nextHandle);
        // The counter only moves forward here, so a new window does not get the handle of one
        // destroyed earlier.
        table.nextHandle += 4;
        record->handle = handle;
        record->className = cls->name;
        record->proc = cls->info.lpfnWndProc;
        record->background = cls->info.hbrBackground;
        record->instance = instance;
        record->ownerThread = CurrentThreadId();
        record->messageOnly = messageOnly;
        // For a child the menu argument carries its id. For other windows the parent argument
        // names the owner, raised to its top-level window: passing a button makes the dialog
        // around it the owner.
        if (style & WS_CHILD) {
            record->parent = parent;
            record->id = reinterpret_cast<LONG_PTR>(menu);
        } else {
            record->owner = TopLevelOfLocked(parent);
        }
        // Shown once created, so the window's own messages see it hidden.
        record->style = style & ~WS_VISIBLE;
        record->exStyle = exStyle;
        // CW_USEDEFAULT in x discards y as well, and in width it discards height. It has to be
        // replaced before the sums below.
        if (x == CW_USEDEFAULT) x = y = 0;
        if (width == CW_USEDEFAULT) width = height = 0;
        record->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        if (windowName) record->text = qv::WideView(windowName);
        table.windows[handle] = std::move(record);
        // The record was moved into the table on the line above, so it is fetched from there
        // again.
        InsertInZOrderLocked(table, *table.windows.at(handle));
        // The fields follow CREATESTRUCTW, with height before width and y before x. The style is
        // the one requested, WS_VISIBLE included, although the record does not have that bit yet.
        create = CREATESTRUCTW{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                               windowName, className, exStyle};
    }
    const LPARAM createParam = reinterpret_cast<LPARAM>(&create);
    // Zero from WM_NCCREATE refuses the window. It then gets WM_NCDESTROY but no WM_DESTROY, since
    // WM_CREATE never ran.
    if (!CallProcedure(handle, WM_NCCREATE, 0, createParam)) {
        CallProcedure(handle, WM_NCDESTROY, 0, 0);
        Forget(handle);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // After a failed WM_CREATE the window goes the full way through DestroyWindow, so children the
    // handler made are destroyed too.
    if (CallProcedure(handle, WM_CREATE, 0, createParam) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    // A handler may have destroyed the window during creation while still reporting success.
    if (!IsWindow(handle)) return nullptr;
    if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
    return handle;
}

BOOL IsWindow(HWND window) {
    auto lock = LockWindows();
    return FindWindowLocked(window) ? TRUE : FALSE;
}

BOOL DestroyWindow(HWND window) {
    std::vector<HWND> owned;
    {
        auto lock = LockWindows();
        WindowTable& table = TableLocked();
        WindowRecord* record = RecordOrFailLocked(window);
        if (!record) return FALSE;
        if (!IsCurrentThreadOwner(*record)) {
            // Only the owner thread may destroy a window. A refused attempt is recorded so that
            // RefusedDestroyCalls can report it.
            table.refusedDestroys.push_back(qv::ui::RefusedDestroyCall{CurrentThreadId(), record->ownerThread, window});
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // A handler that calls DestroyWindow on a window already going down gets TRUE and starts
        // no second pass.
        if (record->destroying) return TRUE;
        record->destroying = true;
        // Owned windows of other threads are left out, because DestroyWindow would refuse them and
        // record the attempt.
        for (const auto& [handle, other] : table.windows)
            if (other->owner == window && !other->destroying && IsCurrentThreadOwner(*other))
                owned.push_back(handle);
        record->style &= ~WS_VISIBLE;
        RefreshPaintLocked(*record);
    }
    // Owned windows go before their owner. One that disappeared in the meantime just makes its own
    // call return FALSE.
    for (HWND each : owned) DestroyWindow(each);
    DestroyTree(window);
    return TRUE;
}

namespace qv::ui {

std::vector<RefusedDestroyCall> RefusedDestroyCalls() {
    auto lock = LockWindows();
    // Returned by value, so the caller can read the list after the lock is released.
    return TableLocked().refusedDestroys;
}

void ClearRefusedDestroyCalls() {
    auto lock = LockWindows();
    TableLocked().refusedDestroys.clear();
}

}  // namespace qv::ui
