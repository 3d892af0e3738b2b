// The window system's state inside the layer: windows, classes, focus and
// the registered messages. Guarded by KernelLock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "win/detail/thread_record.h"
#include "win/detail/waitable.h"
#include "win/detail/window_records.h"

namespace qv::ui::detail {

struct WindowClass {
    WNDCLASSEXW info;
    std::u16string name;
    ATOM atom = 0;
};

struct WindowTable {
    std::unordered_map<HWND, std::unique_ptr<WindowRecord>> windows;
    // Front to back; topmost windows ahead of the others.
    std::vector<HWND> topLevel;
    // Keyed by the upper-case name.
    std::map<std::u16string, WindowClass> classes;
    ATOM nextAtom = 0xC000;
    std::map<std::u16string, UINT> registeredMessages;
    UINT nextRegisteredMessage = 0xC000;
    std::uintptr_t nextHandle = 0x10010;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND foreground = nullptr;
    std::vector<qv::ui::RefusedDestroyCall> refusedDestroys;
};

// With KernelLock held. Installs the queue hooks on first use.
WindowTable& TableLocked();

// Takes KernelLock for the caller's block and installs the hooks first.
std::unique_lock<std::mutex> LockWindows();

// With KernelLock held: the record, or null with ERROR_INVALID_WINDOW_HANDLE.
WindowRecord* RecordOrFailLocked(HWND window);

// With KernelLock held: the z-order list a window sits in.
std::vector<HWND>& SiblingsLocked(WindowTable& table, const WindowRecord& record);

// With KernelLock held: class by name or atom (MAKEINTRESOURCE form).
WindowClass* FindClassLocked(WindowTable& table, LPCWSTR name);

// Calls the window procedure on the calling thread; 0 for a stale handle.
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// With KernelLock held: marks the window's whole client area (or `rect`) for
// painting and queues WM_PAINT when the window is shown.
void InvalidateLocked(WindowRecord& record, const RECT* rect, bool erase);
// With KernelLock held: re-queues or drops WM_PAINT after visibility changed.
void RefreshPaintLocked(WindowRecord& record);

bool IsCurrentThreadOwner(const WindowRecord& record);

// Registers the standard control and dialog classes once. Without the lock.
void EnsureStandardClasses();

// The dialog class's window procedure (dialog_window.cpp).
LRESULT CALLBACK DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Runs `change` on the window's control state under the lock; false for a
// stale handle.
template <typename Change>
bool WithControlState(HWND window, Change change) {
    auto lock = LockWindows();
    WindowRecord* record = FindWindowLocked(window);
    if (!record) return false;
    change(*record);
    return true;
}

}  // namespace qv::ui::detail
