// Thread timers: owned by the thread that set them, run on the clock seam,
// turned into WM_TIMER only when the queue has nothing posted.
#include <algorithm>
#include <unordered_map>

#include "queue_internal.h"
#include "win/clock.h"

namespace qv::detail {
namespace {

using clock::detail::Deadline;
using qv::messages::RefusedTimerCall;

// Guarded by KernelLock.
struct TimerBook {
    std::unordered_map<UINT_PTR, DWORD> owners;  // id -> owning thread
    // Ids the layer hands out start away from the small ids callers pick.
    UINT_PTR nextId = 0x1000;
    std::vector<RefusedTimerCall> refused;
};

TimerBook& Book() {
    static TimerBook* book = new TimerBook;  // never destroyed: threads end during exit
    return *book;
}

UINT_PTR NewIdLocked(TimerBook& book) {
    for (;;) {
        const UINT_PTR id = book.nextId++;
        if (book.nextId > 0x7FFFFFFF) book.nextId = 0x1000;
        if (!book.owners.count(id)) return id;
    }
}

// True (and the refusal recorded) when `id` is another thread's timer.
bool RefuseForeignLocked(TimerBook& book, RefusedTimerCall::Kind kind, DWORD caller, UINT_PTR id) {
    auto it = book.owners.find(id);
    if (it == book.owners.end() || it->second == caller) return false;
    book.refused.push_back(RefusedTimerCall{kind, caller, it->second, id});
    SetLastError(ERROR_ACCESS_DENIED);
    return true;
}

bool TimerMatches(const ThreadTimer& timer, const MessageFilter* filter) {
    return !filter || (filter->MatchesRange(WM_TIMER) && filter->MatchesWindow(timer.window));
}

HWND const kNoWindow = nullptr;

}  // namespace

bool TakeDueTimerLocked(ThreadRecord& thread, const MessageFilter& filter, bool remove, MSG* out) {
    ThreadTimer* chosen = nullptr;
    for (auto& timer : thread.queue.timers) {
        if (!TimerMatches(timer, &filter) || !timer.due.HasPassed()) continue;
        if (!chosen || timer.due.IsBefore(chosen->due)) chosen = &timer;
    }
    if (!chosen) return false;
    *out = MSG{};
    out->hwnd = chosen->window;
    out->message = WM_TIMER;
    out->wParam = chosen->id;
    out->lParam = reinterpret_cast<LPARAM>(chosen->proc);
    out->time = GetTickCount();
    // One WM_TIMER per period however late it is taken; the next period
    // starts now.
    if (remove) chosen->due = Deadline::AfterMilliseconds(chosen->intervalMs);
    return true;
}

std::optional<Deadline> NextTimerLocked(ThreadRecord& thread, const MessageFilter* filter) {
    std::optional<Deadline> next;
    for (auto& timer : thread.queue.timers) {
        if (!TimerMatches(timer, filter)) continue;
        if (!next || timer.due.IsBefore(*next)) next = timer.due;
    }
    return next;
}

void ForgetTimersLocked(ThreadRecord& thread) {
    for (const auto& timer : thread.queue.timers) Book().owners.erase(timer.id);
    thread.queue.timers.clear();
}

}  // namespace qv::detail

using namespace qv::detail;

UINT_PTR SetTimer(HWND window, UINT_PTR timerId, UINT elapse, TIMERPROC proc) {
    if (window != kNoWindow) {
        // Window timers arrive with the window system.
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const DWORD interval = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    std::lock_guard<std::mutex> guard(KernelLock());
    ThreadRecord* self = CurrentThreadLocked();
    if (!self) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return 0;
    }
    TimerBook& book = Book();
    if (timerId != 0) {
        if (RefuseForeignLocked(book, RefusedTimerCall::Kind::SetTimer, self->threadId, timerId)) return 0;
        for (auto& timer : self->queue.timers) {
            if (timer.id != timerId) continue;
            timer.intervalMs = interval;
            timer.proc = proc;
            timer.due = Deadline::AfterMilliseconds(interval);
            return timerId;
        }
    }
    ThreadTimer timer;
    timer.id = NewIdLocked(book);
    timer.intervalMs = interval;
    timer.proc = proc;
    timer.due = Deadline::AfterMilliseconds(interval);
    book.owners[timer.id] = self->threadId;
    self->queue.timers.push_back(timer);
    return timer.id;
}

BOOL KillTimer(HWND window, UINT_PTR timerId) {
    if (window != kNoWindow) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(KernelLock());
    ThreadRecord* self = CurrentThreadLocked();
    if (!self) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    TimerBook& book = Book();
    if (RefuseForeignLocked(book, RefusedTimerCall::Kind::KillTimer, self->threadId, timerId)) return FALSE;
    auto& timers = self->queue.timers;
    auto it = std::find_if(timers.begin(), timers.end(), [&](const ThreadTimer& t) { return t.id == timerId; });
    if (it == timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    timers.erase(it);
    book.owners.erase(timerId);
    return TRUE;
}

namespace qv::messages {

std::vector<RefusedTimerCall> RefusedTimerCalls() {
    std::lock_guard<std::mutex> guard(KernelLock());
    return Book().refused;
}

void ClearRefusedTimerCalls() {
    std::lock_guard<std::mutex> guard(KernelLock());
    Book().refused.clear();
}

}  // namespace qv::messages
