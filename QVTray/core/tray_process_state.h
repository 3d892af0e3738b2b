// Values the tray object keeps for the whole process and other parts read:
// written on the tray object's worker, read on the main thread and other
// workers. A reader may see the previous state; atomics keep each word whole.
#pragma once

#include <atomic>

#include "win/types.h"

namespace qv::tray {

struct TrayProcessState {
    std::atomic<INT> installationState{0};
    // The update flag was set and the state is 4 or 5.
    std::atomic<BOOL> updateInstalling{FALSE};
    std::atomic<LONGLONG> lastStateTimestamp{-1};
    std::atomic<LONGLONG> lastProgressTimestamp{-1};
    std::atomic<LONGLONG> lastPluginTimestamp{-1};
    // "TrayVisible" is published once, on the first state other than 23.
    std::atomic<bool> trayVisiblePending{true};
};

TrayProcessState& ProcessState();
// Back to the start values (a test's fresh process).
void ResetProcessState();

}  // namespace qv::tray
