#include "core/tray_process_state.h"

namespace qv::tray {

TrayProcessState& ProcessState() {
    static TrayProcessState state;
    return state;
}

void ResetProcessState() {
    TrayProcessState& state = ProcessState();
    state.installationState = 0;
    state.updateInstalling = FALSE;
    state.lastStateTimestamp = -1;
    state.lastProgressTimestamp = -1;
    state.lastPluginTimestamp = -1;
    state.trayVisiblePending = true;
}

}  // namespace qv::tray
