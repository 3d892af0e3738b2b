// Waits, over its automation channel, until a tray program just started is up.
#pragma once

#include <chrono>
#include <string>

#include "driver/automation_client.h"

namespace qv::driver {

// Connects `client` to the channel at `socketPath` and waits until the tray's
// hidden main window is there and its one icon shows in the notification
// area; "" then, or why not within `limit`.
std::string WaitForTrayUp(AutomationClient& client, const std::string& socketPath,
                          std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace qv::driver
