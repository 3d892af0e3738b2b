/*
 * Runs on the hub's background thread and turns each posted message into a call on the owner.
 * Repost requests take a longer path: a counter lets one arming message through, its handler
 * starts a timer, and the tick clears the counter and calls the owner. The timer belongs to the
 * thread, so only the thread's own handlers set and kill it, while the atomic counter is shared
 * with the callers.
 */
#include "remoting/threads/interop_background_thread.h"

#include "remoting/remoting_log.h"

using qv::remoting::detail::Log;

namespace {
constexpr DWORD kPurgeCategories = 0x200000;
}

HRESULT CQVInteropBackgroundThread::RepostWaitingMessages() {
    // Three quick requests raise the counter to 1, 2 and 3, and only the first posts. The caller
    // gets S_OK even when the post is refused.
    if (++m_repostCounter == 1 && FAILED(ThreadPostMessage(WM_QV_REPOST_WAITING, 0, 0))) m_repostCounter.store(0);
    return S_OK;
}

void CQVInteropBackgroundThread::FreePurgeStrings(WPARAM responder, LPARAM category) {
    delete[] reinterpret_cast<LPWSTR>(responder);
    delete[] reinterpret_cast<LPWSTR>(category);
}

HRESULT CQVInteropBackgroundThread::OnThreadBegin() {
    m_timerId = SetTimer(nullptr, 0, kFirstRepostDelayMs, nullptr);
    return S_OK;
}

HRESULT CQVInteropBackgroundThread::OnThreadEnd() {
    KillRepostTimer();
    // Purge requests still queued own their strings.
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_QV_PURGE_CONDUIT, WM_QV_PURGE_CONDUIT, PM_REMOVE))
        FreePurgeStrings(message.wParam, message.lParam);
    return S_OK;
}

void CQVInteropBackgroundThread::KillRepostTimer() {
    if (m_timerId != 0) {
        KillTimer(nullptr, m_timerId);
        m_timerId = 0;
    }
}

void CQVInteropBackgroundThread::DropQueuedTimerMessages() {
    MSG message;
    // Killing a timer leaves a WM_TIMER that is already queued, which would cause an extra repost.
    while (PeekMessageW(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE) ||
           PeekMessageW(&message, nullptr, WM_QV_REPOST_WAITING, WM_QV_REPOST_WAITING, PM_REMOVE)) {
    }
}

// Once per tick: the counter is cleared first, so a message parked again by
// this repost arms the next tick.
void CQVInteropBackgroundThread::RepostNow() {
    KillRepostTimer();
    // Queued arming messages go before the counter is cleared. In the reverse order, one posted
    // after the clear could be dropped, leaving the counter above 0 with no timer to reset it.
    DropQueuedTimerMessages();
    m_repostCounter.store(0);
    if (m_owner != nullptr) m_owner->RepostWaitingMessages();
}

HRESULT CQVInteropBackgroundThread::OnThreadMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, DWORD, LONG,
                                                    LONG, bool& handled) {
    handled = true;
    switch (message) {
    case WM_QV_ADVANCE_OBJECTS:
        if (m_owner != nullptr) m_owner->TransitionState(kTransitionAdvanceObjects, 0, nullptr);
        break;
    case WM_QV_PURGE_CONDUITS:
        if (m_owner != nullptr) m_owner->TransitionState(kTransitionPurgeConduits, 0, nullptr);
        break;
    case WM_QV_REPOST_WAITING:
        // Without a window each SetTimer makes a new timer, so the old one, perhaps the 60-second
        // first one, must die before its id is overwritten.
        KillRepostTimer();
        DropQueuedTimerMessages();
        m_timerId = SetTimer(nullptr, 0, kRepostDelayMs, nullptr);
        break;
    case WM_QV_PURGE_CONDUIT: {
        QVPurgeConduitData data{reinterpret_cast<LPWSTR>(wParam), reinterpret_cast<LPWSTR>(lParam)};
        Log(QV_LOG_DEBUGLOG, kPurgeCategories, "CQVInteropBackgroundThread::OnThreadMessage", u"WM_PURGE_CONDUIT.");
        if (m_owner != nullptr) {
            Log(QV_LOG_DEBUGLOG, kPurgeCategories, "CQVInteropBackgroundThread::OnThreadMessage",
                u"Purge conduit category:%s responder:%s.", data.category != nullptr ? data.category : u"",
                data.responder != nullptr ? data.responder : u"");
            m_owner->TransitionState(kTransitionPurgeConduit, 0, &data);
        }
        // Runs with or without an owner; the strings in data are valid only until here.
        FreePurgeStrings(wParam, lParam);
        break;
    }
    case WM_TIMER:
        RepostNow();
        break;
    default:
        handled = false;
        break;
    }
    return S_OK;
}
