// The user in front of a popup: scripts queued for the next popups, steps
// pushed while one is open, and what the open popup shows.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "win/menu.h"

namespace qv::menus::detail {

// The steps of one popup while it is open.
class PopupSteps {
public:
    // Takes the next queued script, if any, for a popup that opens now.
    PopupSteps();

    // The next step: from the popup's script, then from pushed steps, waiting
    // for them up to the unscripted wait while the thread's messages are
    // served. Nothing when none came or a WM_QUIT ended the wait.
    std::optional<MenuStep> Next();

    // True when at least one step came from a script or a push.
    bool Scripted() const { return scripted_; }

private:
    std::deque<MenuStep> script_;
    bool scripted_ = false;
};

// What the open popup shows; cleared when it closes.
void PublishOpenMenu(const OpenMenu& menu);
void ClearOpenMenu(HMENU menu);

void AddTrackRecord(const TrackRecord& record);

}  // namespace qv::menus::detail
