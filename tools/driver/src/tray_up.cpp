/*
 * Connects first, then polls the window and icon lists together until one look satisfies both
 * conditions. The returned text tells which of the two stages failed.
 */
#include "driver/tray_up.h"

#include "driver/wait_until.h"

namespace qv::driver {

std::string WaitForTrayUp(AutomationClient& client, const std::string& socketPath, std::chrono::milliseconds limit) {
    if (!client.Connect(socketPath, limit)) return "the tray's automation channel never opened";
    const bool up = WaitUntil(
        [&] {
            const auto windows = client.Call({{"command", "windows"}});
            const auto icons = client.Call({{"command", "icons"}});
            // A missing answer counts as not yet up, so polling goes on.
            if (!windows || !icons) return false;
            const bool window = FindWindowIn((*windows)["windows"], [](const nlohmann::json& w) {
                                    return w.value("text", "") == "QVTrayMainDialog";
                                }).has_value();
            // Exactly one icon is required: with none or two, the wait continues.
            return window && (*icons)["icons"].size() == 1;
        },
        limit);
    return up ? std::string() : "the tray's main window and icon never showed";
}

}  // namespace qv::driver
