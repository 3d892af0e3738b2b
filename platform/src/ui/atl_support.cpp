// What the ATL window classes need from the window system.
#include <atomic>

#include "win/atl_window.h"
#include "win/module.h"
#include "window_table.h"

namespace qv::ui::detail {
namespace {
// Keeps the object tied to a window, the object a thread is creating, and the source of the work
// area. The first lives in the window record, the second is per thread, and the source is one
// atomic for the whole process.
std::atomic<WorkAreaSource> g_workArea{nullptr};
}  // namespace

void SetWindowImplObject(HWND window, void* object) {
    WithControlState(window, [&](WindowRecord& r) { r.implObject = object; });
}

void* GetWindowImplObject(HWND window) {
    void* object = nullptr;
    WithControlState(window, [&](WindowRecord& r) { object = r.implObject; });
    return object;
}

void*& CreatingImplObject() {
    thread_local void* creating = nullptr;
    return creating;
}

HINSTANCE ModuleInstance() { return GetModuleHandleW(nullptr); }

void SetWorkAreaSource(WorkAreaSource source) { g_workArea.store(source); }

RECT DesktopWorkArea() {
    // Loaded once, so the test and the call use the same pointer.
    WorkAreaSource source = g_workArea.load();
    return source ? source() : RECT{0, 0, 1024, 768};
}

}  // namespace qv::ui::detail
