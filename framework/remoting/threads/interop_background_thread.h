// The hub's housekeeping thread: posted requests become state-machine
// transitions of the hub, and requests to repost waiting messages are
// coalesced behind a one-second timer.
#pragma once

#include <atomic>

#include "thread/qv_thread.h"
#include "win/message.h"
#include "win/types.h"

// Thread messages of the background thread.
inline constexpr UINT WM_QV_ADVANCE_OBJECTS = WM_USER + 100;
inline constexpr UINT WM_QV_PURGE_CONDUITS = WM_USER + 101;
inline constexpr UINT WM_QV_REPOST_WAITING = WM_USER + 102;
inline constexpr UINT WM_QV_CONDUIT_DESTROYED = WM_USER + 103;  // posted to the main thread only
inline constexpr UINT WM_QV_PURGE_CONDUIT = WM_USER + 104;

// Hub transitions the background thread sends.
inline constexpr LONG kTransitionAdvanceObjects = 9;
inline constexpr LONG kTransitionPurgeConduits = 10;
inline constexpr LONG kTransitionPurgeConduit = 11;

inline constexpr UINT kFirstRepostDelayMs = 60000;
inline constexpr UINT kRepostDelayMs = 1000;

// The data of a purge of one conduit: two strings made with new[] by the hub
// and freed by the background thread once the purge ran (or could not run).
struct QVPurgeConduitData {
    LPWSTR responder;
    LPWSTR category;
};

// What the background thread needs of the hub.
class IQVInteropBackgroundOwner {
public:
    virtual HRESULT TransitionState(LONG message, LONG ignored, void* parameter) = 0;
    virtual HRESULT RepostWaitingMessages() = 0;

protected:
    ~IQVInteropBackgroundOwner() = default;
};

class CQVInteropBackgroundThread : public CQVThread {
public:
    explicit CQVInteropBackgroundThread(IQVInteropBackgroundOwner* owner) : m_owner(owner) {}

    // Any thread: only the request that raises the counter from 0 posts the
    // arming message; a refused post lets the next request try again.
    virtual HRESULT RepostWaitingMessages();

    // Frees the strings of a purge request that never reached the thread.
    static void FreePurgeStrings(WPARAM responder, LPARAM category);

protected:
    HRESULT OnThreadBegin() override;
    HRESULT OnThreadMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD time, LONG x, LONG y,
                            bool& handled) override;
    HRESULT OnThreadEnd() override;

private:
    void KillRepostTimer();
    void DropQueuedTimerMessages();
    void RepostNow();

    std::atomic<LONG> m_repostCounter{0};
    IQVInteropBackgroundOwner* m_owner;
    UINT_PTR m_timerId = 0;
};
