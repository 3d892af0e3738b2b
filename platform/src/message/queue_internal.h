// Queue operations shared by the message area's sources.
#pragma once

#include "win/detail/thread_record.h"

namespace qv::detail {

// The window and range filter of GetMessageW/PeekMessageW.
struct MessageFilter {
    HWND window = nullptr;
    UINT min = 0;
    UINT max = 0;

    bool MatchesRange(UINT message) const {
        if (min == 0 && max == 0) return true;
        return message == WM_QUIT || (message >= min && message <= max);
    }
    // With KernelLock held.
    bool MatchesWindow(HWND messageWindow) const;
};

// Null, (HWND)-1, or a window of the calling thread (window system).
bool IsValidWindowFilter(HWND window);

// Without KernelLock, on the queue's own thread: takes (or copies) the first
// posted message the filter admits, when no sent message waits and the
// filter names no window. False when the locked path must decide.
bool TakePostedUnlocked(ThreadRecord& self, const MessageFilter& filter, bool remove, MSG* out);

// With KernelLock held. Takes (or with !remove, copies) the next message in
// the order of message_queue.h.
bool TakeMessageLocked(ThreadRecord& thread, const MessageFilter& filter, bool remove, MSG* out);

// With KernelLock held: gives a sender its answer and wakes it.
void CompleteSentLocked(SentMessage& sent, LRESULT result);

// With KernelLock held: timers (timers.cpp).
bool TakeDueTimerLocked(ThreadRecord& thread, const MessageFilter& filter, bool remove, MSG* out);
std::optional<clock::detail::Deadline> NextTimerLocked(ThreadRecord& thread, const MessageFilter* filter);
void ForgetTimersLocked(ThreadRecord& thread);

}  // namespace qv::detail
