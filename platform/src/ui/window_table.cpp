// The window table, its lookups and the hooks that tie windows into the
// thread message queues.
#include "win/utf.h"
#include "window_table.h"

#include <algorithm>
#include <atomic>

#include "win/casefold.h"
#include "win/clock.h"
#include "win/detail/owner_work.h"

namespace qv::ui::detail {
namespace {

using qv::detail::CurrentThreadId;
using qv::detail::FindThreadLocked;
using qv::detail::KernelLock;
using qv::detail::ThreadRecord;

// Answers the message queues' questions about windows. Methods ending in Locked, and
// MatchesWindowFilter, do their lookups without taking KernelLock, so the caller must hold it; the
// others take it themselves or run window code without it.
class QueueHooks : public qv::detail::WindowSystemHooks {
public:
    bool IsWindowOfCurrentThread(HWND window) override {
        std::lock_guard<std::mutex> guard(KernelLock());
        const WindowRecord* record = FindWindowLocked(window);
        return record && record->ownerThread == CurrentThreadId();
    }

    bool MatchesWindowFilter(HWND filter, HWND messageWindow) override {
        // Climbs from the message's window through its parents, so a filter accepts the window
        // itself and all its descendants. A null message window or a missing parent record ends
        // the climb with false.
        for (HWND at = messageWindow; at;) {
            if (at == filter) return true;
            const WindowRecord* record = FindWindowLocked(at);
            at = record ? record->parent : nullptr;
        }
        return false;
    }

    // Works in two steps: owner and timer state are read under the lock, then the procedure runs
    // after it is released. Procedures call back into functions that take KernelLock, so holding
    // it across the call would deadlock.
    LRESULT DispatchToWindow(const MSG& message) override {
        DWORD owner = 0;
        bool liveTimer = false;
        {
            std::lock_guard<std::mutex> guard(KernelLock());
            const WindowRecord* record = FindWindowLocked(message.hwnd);
            owner = record ? record->ownerThread : 0;
            // Only a WM_TIMER with a nonzero lParam carries a callback. With lParam 0 it goes to
            // the window procedure like any other message.
            if (owner && message.message == WM_TIMER && message.lParam != 0) {
                ThreadRecord* self = qv::detail::CurrentThreadLocked();
                liveTimer = self && qv::detail::IsLiveTimerLocked(*self, message.hwnd, message.wParam,
                                                                   reinterpret_cast<TIMERPROC>(message.lParam));
            }
        }
        if (owner != CurrentThreadId()) {
            // Owner 0 means that no record was found, which sets a different error from a window
            // that lives on another thread.
            SetLastError(owner ? ERROR_WINDOW_OF_OTHER_THREAD : ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (message.message == WM_TIMER && message.lParam != 0) {
            // Only a live timer of this window may name the procedure to call.
            if (liveTimer)
                reinterpret_cast<TIMERPROC>(message.lParam)(message.hwnd, WM_TIMER, message.wParam, GetTickCount());
            return 0;
        }
        return CallProcedure(message.hwnd, message.message, message.wParam, message.lParam);
    }

    LRESULT DeliverSent(const MSG& message) override {
        // Work meant for the owner thread travels as a sent message. When RunOwnerWork takes it,
        // the window procedure must not see it.
        if (RunOwnerWork(message)) return 0;
        return CallProcedure(message.hwnd, message.message, message.wParam, message.lParam);
    }

    DWORD WindowOwnerLocked(HWND window) override {
        const WindowRecord* record = FindWindowLocked(window);
        return record ? record->ownerThread : 0;
    }

    void ThreadEndedLocked(DWORD threadId) override {
        // The thread cannot run its windows' procedures any more: they go
        // without messages, as its other resources do.
        // FIXME: their regions are not given back to the drawing area, which
        // must not be called under this lock; threads end with their windows
        // destroyed in the program.
        WindowTable& table = TableLocked();
        // Handles are collected first because erasing from the map while looping over it would
        // invalidate the loop's iterator.
        std::vector<HWND> gone;
        for (const auto& [handle, record] : table.windows)
            if (record->ownerThread == threadId) gone.push_back(handle);
        for (HWND handle : gone) {
            auto it = table.windows.find(handle);
            WindowRecord& record = *it->second;
            if (record.parent) {
                // The parent may be gone already, for example when it belonged to the same thread
                // and was erased earlier in this loop; then there is no list to clean.
                if (WindowRecord* parent = FindWindowLocked(record.parent)) std::erase(parent->children, handle);
            } else {
                std::erase(table.topLevel, handle);
            }
            for (HWND* slot : {&table.focus, &table.active, &table.foreground})
                if (*slot == handle) *slot = nullptr;
            // Must come last: `record` refers into the entry destroyed here.
            table.windows.erase(it);
        }
    }
};

}  // namespace

WindowTable& TableLocked() {
    // The initialiser runs once, so the hooks are installed before the first caller gets the
    // table.
    static WindowTable* table = [] {
        static QueueHooks hooks;
        qv::detail::SetWindowSystemHooks(&hooks);
        return new WindowTable;  // never destroyed: threads end during exit
    }();
    return *table;
}

// The lock is returned still held and lasts as long as the caller's variable; ignoring the result
// would release it at once.
std::unique_lock<std::mutex> LockWindows() {
    std::unique_lock<std::mutex> lock(KernelLock());
    TableLocked();
    return lock;
}

// The pointer is good only while KernelLock is held, since ThreadEndedLocked may erase the record
// afterwards.
WindowRecord* FindWindowLocked(HWND window) {
    if (!window) return nullptr;
    WindowTable& table = TableLocked();
    auto it = table.windows.find(window);
    return it == table.windows.end() ? nullptr : it->second.get();
}

WindowRecord* RecordOrFailLocked(HWND window) {
    WindowRecord* record = FindWindowLocked(window);
    if (!record) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return record;
}

std::vector<HWND> TopLevelWindowsLocked() {
    WindowTable& table = TableLocked();
    std::vector<HWND> result;
    // at() throws for an unknown handle, so topLevel must never keep a handle whose record has
    // been removed.
    for (HWND handle : table.topLevel)
        if (!table.windows.at(handle)->messageOnly) result.push_back(handle);
    return result;
}

RECT ScreenRectLocked(const WindowRecord& record) {
    RECT rect = record.rect;
    // Each rect is relative to its parent, so every ancestor's left and top are added to both
    // edges, which keeps the size. A child at (10,20,60,50) in a top-level parent at (100,200)
    // gives (110,220,160,250).
    for (const WindowRecord* at = FindWindowLocked(record.parent); at; at = FindWindowLocked(at->parent)) {
        rect.left += at->rect.left;
        rect.right += at->rect.left;
        rect.top += at->rect.top;
        rect.bottom += at->rect.top;
    }
    return rect;
}

// One hidden ancestor hides the window, whatever its own style says. The walk ends at the first
// parent without a record.
bool IsShownLocked(const WindowRecord& record) {
    for (const WindowRecord* at = &record; at; at = FindWindowLocked(at->parent))
        if (!(at->style & WS_VISIBLE)) return false;
    return true;
}

HWND TopLevelOfLocked(HWND window) {
    const WindowRecord* record = FindWindowLocked(window);
    if (!record) return nullptr;
    while (record->parent) {
        const WindowRecord* parent = FindWindowLocked(record->parent);
        // A parent handle without a record ends the climb, and the last window found counts as the
        // top-level one.
        if (!parent) break;
        record = parent;
    }
    return record->handle;
}

// Returns the live list, not a copy, so edits change the z-order. The reference into a parent's
// children dies with that parent's record.
std::vector<HWND>& SiblingsLocked(WindowTable& table, const WindowRecord& record) {
    if (WindowRecord* parent = FindWindowLocked(record.parent)) return parent->children;
    return table.topLevel;
}

WindowClass* FindClassLocked(WindowTable& table, LPCWSTR name) {
    // Tested before the atom check, because a null pointer also passes IS_INTRESOURCE.
    if (!name) return nullptr;
    if (IS_INTRESOURCE(name)) {
        const auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        // The map is keyed by name, so an atom needs a linear search.
        for (auto& [key, cls] : table.classes)
            if (cls.atom == atom) return &cls;
        return nullptr;
    }
    // Upper-casing matches the map's keys and makes the lookup ignore case: "Button" and "BUTTON"
    // find the same class.
    auto it = table.classes.find(qv::ToUpperCase(qv::WideView(name)));
    return it == table.classes.end() ? nullptr : &it->second;
}

bool IsCurrentThreadOwner(const WindowRecord& record) { return record.ownerThread == CurrentThreadId(); }

namespace {
std::atomic<ModifierKeySource> g_modifierSource{nullptr};
}  // namespace

void SetModifierKeySource(ModifierKeySource source) { g_modifierSource.store(source); }

bool IsModifierDown(int virtualKey) {
    // Loaded once, so the pointer tested is the pointer called. Without a source every key counts
    // as up.
    ModifierKeySource source = g_modifierSource.load();
    return source && source(virtualKey);
}

}  // namespace qv::ui::detail
