// The real QVTray program in a child process with its automation channel on,
// for end-to-end tests against the simulated service program. Header-only;
// define QV_TRAY_PROGRAM and link nlohmann_json.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "automation_client.h"
#include "child_process.h"
#include "temp_machine_root.h"
#include "win/machine.h"

namespace qvtraytest {

inline std::string TrayAutomationSocket() { return qv::machine::RunFolder() + "/automation-tray.sock"; }

// The service asks every connected program; a program that just left may still count.
inline bool AskedToExit(const std::string& answer) { return answer.rfind("ok ", 0) == 0 && answer != "ok 0"; }

// Starts the tray; `environment` adds "NAME=value" entries (a clock scale).
inline std::unique_ptr<qv::test::ChildProcess> StartTrayProgram(const std::vector<std::string>& arguments = {},
                                                                std::vector<std::string> environment = {}) {
    environment.push_back("QV_AUTOMATION=tray");
    return std::make_unique<qv::test::ChildProcess>(QV_TRAY_PROGRAM, arguments, environment);
}

// Connects and waits until the hidden main window is up and its icon is in
// the notification area.
inline bool WaitForTrayUp(qv::test::AutomationClient& automation) {
    if (!automation.Connect(TrayAutomationSocket())) return false;
    return qv::test::WaitUntil([&] {
        const auto windows = automation.Call({{"command", "windows"}});
        const auto icons = automation.Call({{"command", "icons"}});
        if (!windows || !icons) return false;
        const bool window = qv::test::FindWindowIn((*windows)["windows"], [](const nlohmann::json& w) {
                                return w.value("text", "") == "QVTrayMainDialog";
                            }).has_value();
        return window && (*icons)["icons"].size() == 1;
    });
}

}  // namespace qvtraytest
