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
    // Covers only thread timers, those set without a window. Window timers are found by window and
    // id in their owner's queue and never enter this map, so two windows can both use id 1.
    std::unordered_map<UINT_PTR, DWORD> owners;  // id -> owning thread
    // Ids the layer hands out start away from the small ids callers pick.
    UINT_PTR nextId = 0x1000;
    // Grows with each refused call until ClearRefusedTimerCalls empties it.
    std::vector<RefusedTimerCall> refused;
};

TimerBook& Book() {
    static TimerBook* book = new TimerBook;  // never destroyed: threads end during exit
    return *book;
}

// Skips ids that still have an owner, so after the counter wraps a live timer's id is not handed
// out twice. Results stay within 0x1000 to 0x7FFFFFFF: once 0x7FFFFFFF has been tried, the counter
// goes back to 0x1000.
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
    // An id nobody owns is not refused here: SetTimer goes on to make a new timer, and KillTimer
    // reports an invalid parameter.
    if (it == book.owners.end() || it->second == caller) return false;
    book.refused.push_back(RefusedTimerCall{kind, caller, it->second, id, nullptr});
    SetLastError(ERROR_ACCESS_DENIED);
    return true;
}

// A null filter admits every timer. Otherwise the range must admit WM_TIMER and the window must
// match, which needs KernelLock held.
bool TimerMatches(const ThreadTimer& timer, const MessageFilter* filter) {
    return !filter || (filter->MatchesRange(WM_TIMER) && filter->MatchesWindow(timer.window));
}

HWND const kNoWindow = nullptr;

// With KernelLock held. The owner thread of a live window (last error set
// when there is none).
DWORD WindowOwnerLocked(HWND window) {
    WindowSystemHooks* hooks = GetWindowSystemHooks();
    // Without hooks the owner is 0, which the caller treats like a window that does not exist.
    const DWORD owner = hooks ? hooks->WindowOwnerLocked(window) : 0;
    if (!owner) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return owner;
}

// With KernelLock held. Null (and the refusal recorded) unless the calling
// thread owns `window`.
ThreadRecord* WindowTimerQueueLocked(HWND window, UINT_PTR timerId, RefusedTimerCall::Kind kind) {
    // The window is checked before the thread, so a dead window gives ERROR_INVALID_WINDOW_HANDLE
    // even on a thread that has no record.
    const DWORD owner = WindowOwnerLocked(window);
    if (!owner) return nullptr;
    ThreadRecord* self = CurrentThreadLocked();
    if (!self) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return nullptr;
    }
    if (self->threadId != owner) {
        Book().refused.push_back(RefusedTimerCall{kind, self->threadId, owner, timerId, window});
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return self;
}

// Setting the same window and id again restarts the existing timer with the new interval and
// procedure instead of adding a second one.
UINT_PTR SetWindowTimerLocked(HWND window, UINT_PTR timerId, DWORD interval, TIMERPROC proc) {
    ThreadRecord* self = WindowTimerQueueLocked(window, timerId, RefusedTimerCall::Kind::SetTimer);
    if (!self) return 0;
    for (auto& timer : self->queue.timers) {
        if (timer.window != window || timer.id != timerId) continue;
        timer.intervalMs = interval;
        timer.proc = proc;
        timer.due = Deadline::AfterMilliseconds(interval);
        // Zero would read as failure, so a timer with id 0 answers 1. It stays stored under 0, the
        // id WM_TIMER then carries in wParam.
        return timerId ? timerId : 1;
    }
    ThreadTimer timer;
    timer.window = window;
    timer.id = timerId;
    timer.intervalMs = interval;
    timer.proc = proc;
    timer.due = Deadline::AfterMilliseconds(interval);
    self->queue.timers.push_back(timer);
    return timerId ? timerId : 1;
}

BOOL KillWindowTimerLocked(HWND window, UINT_PTR timerId) {
    ThreadRecord* self = WindowTimerQueueLocked(window, timerId, RefusedTimerCall::Kind::KillTimer);
    if (!self) return FALSE;
    auto& timers = self->queue.timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const ThreadTimer& t) { return t.window == window && t.id == timerId; });
    if (it == timers.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    timers.erase(it);
    return TRUE;
}

}  // namespace

// Picks the passed deadline that lies furthest back: with deadlines at 100 and 80 both passed, the
// one at 80 goes first. A taken timer gets a later deadline, so a short period cannot starve a
// longer one. Without remove the deadline stays, and the same timer can be reported again.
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

// Timers already due count too, so the result may lie in the past. It is empty when the filter
// admits no timer.
std::optional<Deadline> NextTimerLocked(ThreadRecord& thread, const MessageFilter* filter) {
    std::optional<Deadline> next;
    for (auto& timer : thread.queue.timers) {
        if (!TimerMatches(timer, filter)) continue;
        if (!next || timer.due.IsBefore(*next)) next = timer.due;
    }
    return next;
}

// The list supplies the ids to erase, so the map is cleaned before the list is cleared. An entry
// left behind would make RefuseForeignLocked turn other threads away over a timer that no longer
// exists.
void ForgetTimersLocked(ThreadRecord& thread) {
    for (const auto& timer : thread.queue.timers)
        if (!timer.window) Book().owners.erase(timer.id);
    thread.queue.timers.clear();
}

// Window timers have no entry in the owners map, so dropping them from the list is enough.
void ForgetWindowTimersLocked(ThreadRecord& thread, HWND window) {
    auto& timers = thread.queue.timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const ThreadTimer& t) { return t.window == window; }),
                 timers.end());
}

// The procedure has to match as well: once SetTimer has replaced procedure A with B, asking about
// A gives false.
bool IsLiveTimerLocked(ThreadRecord& thread, HWND window, UINT_PTR timerId, TIMERPROC proc) {
    for (const auto& timer : thread.queue.timers)
        if (timer.window == window && timer.id == timerId && timer.proc == proc) return true;
    return false;
}

}  // namespace qv::detail

using namespace qv::detail;

UINT_PTR SetTimer(HWND window, UINT_PTR timerId, UINT elapse, TIMERPROC proc) {
    // An elapse out of range is clamped, not refused: 0 becomes USER_TIMER_MINIMUM.
    const DWORD interval = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    std::lock_guard<std::mutex> guard(KernelLock());
    if (window != kNoWindow) return SetWindowTimerLocked(window, timerId, interval, proc);
    ThreadRecord* self = CurrentThreadLocked();
    if (!self) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return 0;
    }
    TimerBook& book = Book();
    if (timerId != 0) {
        if (RefuseForeignLocked(book, RefusedTimerCall::Kind::SetTimer, self->threadId, timerId)) return 0;
        // Only an id this thread already holds is kept. Any other falls through to a fresh one, so
        // callers must use the returned value: asking for 7 when no such timer exists can return
        // 0x1000.
        for (auto& timer : self->queue.timers) {
            if (timer.window || timer.id != timerId) continue;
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
    // The map and the thread's list change together under KernelLock, and KillTimer undoes both.
    book.owners[timer.id] = self->threadId;
    self->queue.timers.push_back(timer);
    return timer.id;
}

BOOL KillTimer(HWND window, UINT_PTR timerId) {
    std::lock_guard<std::mutex> guard(KernelLock());
    if (window != kNoWindow) return KillWindowTimerLocked(window, timerId);
    ThreadRecord* self = CurrentThreadLocked();
    if (!self) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    TimerBook& book = Book();
    // Checked before the search so that another thread's id gives ERROR_ACCESS_DENIED, not the
    // ERROR_INVALID_PARAMETER of an unknown id.
    if (RefuseForeignLocked(book, RefusedTimerCall::Kind::KillTimer, self->threadId, timerId)) return FALSE;
    auto& timers = self->queue.timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const ThreadTimer& t) { return !t.window && t.id == timerId; });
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
