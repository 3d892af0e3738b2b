// The real QVTray program in a child process with its automation channel on,
// for end-to-end tests against the simulated service program. Header-only;
// define QV_TRAY_PROGRAM and link nlohmann_json.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "automation_client.h"
#include "child_process.h"
#include "driver/tray_up.h"
#include "temp_machine_root.h"
#include "win/automation.h"

namespace qvtraytest {

inline constexpr const char* kTrayChannel = "tray";

inline std::string TrayAutomationSocket() { return qv::automation::SocketPath(kTrayChannel); }

// The service asks every connected program; a program that just left may still count.
inline bool AskedToExit(const std::string& answer) { return answer.rfind("ok ", 0) == 0 && answer != "ok 0"; }

// Starts the tray; `environment` adds "NAME=value" entries (a clock scale).
inline std::unique_ptr<qv::test::ChildProcess> StartTrayProgram(const std::vector<std::string>& arguments = {},
                                                                std::vector<std::string> environment = {}) {
    environment.push_back(std::string(qv::automation::kEnvironmentVariable) + "=" + kTrayChannel);
    return std::make_unique<qv::test::ChildProcess>(QV_TRAY_PROGRAM, arguments, environment);
}

// Connects and waits until the hidden main window is up and its icon is in
// the notification area.
inline bool WaitForTrayUp(qv::test::AutomationClient& automation) {
    const std::string why = qv::driver::WaitForTrayUp(automation, TrayAutomationSocket());
    EXPECT_EQ(why, "");
    return why.empty();
}

}  // namespace qvtraytest
