// Work run on the thread that owns a window, delivered the way a message
// sent from another thread is: in whatever loop that thread runs (its main
// loop, a modal dialog, a popup menu, a sender's wait), never in between.
// This is how a thread of the layer reaches window state it does not own.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>

#include "win/message.h"

namespace qv::ui::detail {

// Queues `work` for the owner thread of `window` and returns a ticket; 0
// (last error set) for a stale window or an owner thread that has ended.
// The work runs even when it is the caller's own window (at its next read of
// the queue). It must not wait on the queuing thread.
std::uint64_t QueueOwnerWork(HWND window, std::function<void()> work);

// True when the work had not started and now never will, so the caller may
// stop waiting for it; false when it has run or is running.
bool CancelOwnerWork(std::uint64_t ticket);

// Delivery side, called by the window system for a sent message: true when
// the message was owner work (and it ran).
bool RunOwnerWork(const MSG& message);

}  // namespace qv::ui::detail
