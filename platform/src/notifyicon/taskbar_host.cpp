/*
 * Runs the taskbar window and its notification child on a thread of their own. EnsureTaskbar
 * starts that thread once and blocks until it has published its handles; the thread then pumps
 * messages until the exit handler posts WM_QUIT and joins it. Other threads do not move the
 * windows themselves but post a request. The state they share sits in one host object under its
 * lock.
 */
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "taskbar_host.h"
#include "win/desktop.h"
#include "win/detail/window_surface.h"
#include "win/kernel.h"
#include "win/window.h"

namespace qv::shell::detail {
namespace {

constexpr UINT kMoveTaskbar = WM_APP + 1;

LRESULT CALLBACK TaskbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The shell's own thread: the taskbar and its notification area are its
// windows, so a message sent to them never waits on a program's thread.
struct TaskbarHost {
    std::mutex lock;
    std::condition_variable ready;
    std::thread thread;
    DWORD threadId = 0;
    HWND taskbar = nullptr;
    HWND notificationArea = nullptr;
    // The first caller sets started before the thread exists, which keeps others from starting a
    // second one. The thread itself sets running once the handles can be read.
    bool started = false;
    bool running = false;
};

TaskbarHost& TheHost() {
    // Never destroyed: the thread is stopped at exit by StopTaskbarAtExit.
    static TaskbarHost* host = new TaskbarHost;
    return *host;
}

// A child window is placed relative to its parent: an inner left of 1800 in a taskbar whose left
// is 100 becomes 1700.
RECT RelativeTo(const RECT& inner, const RECT& outer) {
    return RECT{inner.left - outer.left, inner.top - outer.top, inner.right - outer.left, inner.bottom - outer.top};
}

void PlaceWindows(HWND taskbar, HWND notification) {
    const auto desk = qv::desktop::Settings();
    MoveWindow(taskbar, desk.taskbar.left, desk.taskbar.top, desk.taskbar.right - desk.taskbar.left,
               desk.taskbar.bottom - desk.taskbar.top, FALSE);
    const RECT inner = RelativeTo(desk.notificationArea, desk.taskbar);
    MoveWindow(notification, inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top, FALSE);
}

LRESULT CALLBACK TaskbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kMoveTaskbar) {
        PlaceWindows(window, FindWindowExW(window, nullptr, u"TrayNotifyWnd", nullptr));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterClasses() {
    WNDCLASSEXW taskbarClass;
    taskbarClass.lpfnWndProc = TaskbarProc;
    taskbarClass.lpszClassName = u"Shell_TrayWnd";
    RegisterClassExW(&taskbarClass);
    WNDCLASSEXW notifyClass;
    notifyClass.lpfnWndProc = DefWindowProcW;
    notifyClass.lpszClassName = u"TrayNotifyWnd";
    RegisterClassExW(&notifyClass);
}

void RunHost() {
    auto& host = TheHost();
    RegisterClasses();
    HWND taskbar = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, u"Shell_TrayWnd", u"", WS_POPUP, 0, 0, 0, 0,
                                   nullptr, nullptr, nullptr, nullptr);
    HWND notification = taskbar ? CreateWindowExW(0, u"TrayNotifyWnd", u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                                  taskbar, nullptr, nullptr, nullptr)
                                : nullptr;
    if (taskbar && notification) {
        PlaceWindows(taskbar, notification);
        ShowWindow(taskbar, SW_SHOWNA);
    }
    {
        std::lock_guard guard(host.lock);
        host.threadId = GetCurrentThreadId();
        host.taskbar = taskbar;
        host.notificationArea = notification;
        // Set even when creating a window failed, because callers of EnsureTaskbar wait for it and
        // would otherwise never return.
        host.running = true;
    }
    host.ready.notify_all();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    // A window must be destroyed by the thread that created it, and a class can be unregistered
    // only when no window uses it. Destroying the taskbar takes its child along.
    if (taskbar) DestroyWindow(taskbar);
    UnregisterClassW(u"TrayNotifyWnd", nullptr);
    UnregisterClassW(u"Shell_TrayWnd", nullptr);
}

// The rectangles go unused because PlaceWindows reads the settings afresh on the host thread.
// Posting keeps the caller from waiting on that thread.
void MoveTaskbar(const RECT&, const RECT&) {
    HWND taskbar = nullptr;
    {
        auto& host = TheHost();
        std::lock_guard guard(host.lock);
        taskbar = host.taskbar;
    }
    if (taskbar) PostMessageW(taskbar, kMoveTaskbar, 0, 0);
}

void StopTaskbarAtExit() {
    auto& host = TheHost();
    DWORD threadId = 0;
    {
        std::lock_guard guard(host.lock);
        threadId = host.threadId;
    }
    if (threadId) PostThreadMessageW(threadId, WM_QUIT, 0, 0);
    // Joining keeps process exit from tearing down state the thread still uses.
    if (host.thread.joinable()) host.thread.join();
}

}  // namespace

void EnsureTaskbar() {
    auto& host = TheHost();
    std::unique_lock guard(host.lock);
    if (host.started) {
        // Returns at once when the host is already up; a caller arriving during startup waits here
        // with the first one.
        host.ready.wait(guard, [&] { return host.running; });
        return;
    }
    host.started = true;
    // The window system's own state must outlive the thread: touching it
    // first makes it older than the exit handler registered after it.
    IsWindow(nullptr);
    // So must the drawing surfaces the taskbar paints on until it stops.
    qv::ui::detail::GetWindowSurfaceProvider();
    host.thread = std::thread(RunHost);
    std::atexit(StopTaskbarAtExit);
    qv::desktop::SetTaskbarMovedHook(MoveTaskbar);
    // The wait gives up the lock, which RunHost needs in order to publish its handles; holding on
    // to it would block both threads.
    host.ready.wait(guard, [&] { return host.running; });
}

}  // namespace qv::shell::detail
