// The real QVTray program against the real simulated service program in a
// fresh machine root, driven from outside as a user, an installer and the
// service would: it runs until the service asks it to exit, a second
// instance carries out its switches and leaves, and no window or timer call
// ever comes from a thread that does not own it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "automation_client.h"
#include "child_process.h"
#include "consumer_service_process.h"
#include "log_files.h"
#include "run_program.h"
#include "temp_machine_root.h"
#include "win/machine.h"

namespace {

using qv::test::AutomationClient;
using qv::test::ChildProcess;
using qv::test::ConsumerServiceProcess;

std::string AutomationSocket() { return qv::machine::RunFolder() + "/automation-tray.sock"; }

// The service asks every connected program; a program that just left may still count.
bool AskedToExit(const std::string& answer) { return answer.rfind("ok ", 0) == 0 && answer != "ok 0"; }

std::vector<std::string> FrameStarts() {
    std::ifstream file(qv::machine::RunFolder() + "/qvframe-starts.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

class TrayEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.Running()); }

    std::unique_ptr<ChildProcess> StartTray(const std::vector<std::string>& arguments = {}) {
        auto tray = std::make_unique<ChildProcess>(QV_TRAY_PROGRAM, arguments,
                                                   std::vector<std::string>{"QV_AUTOMATION=tray"});
        EXPECT_TRUE(tray->IsRunning());
        return tray;
    }

    // The tray's hidden main window is up and its icon is in the notification area.
    bool WaitForTrayUp(AutomationClient& automation) {
        if (!automation.Connect(AutomationSocket())) return false;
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

    qv::test::TempMachineRoot root;
    ConsumerServiceProcess service;
};

TEST_F(TrayEndToEnd, RunsUntilTheServiceAsksItToExit) {
    auto tray = StartTray();
    AutomationClient automation;
    ASSERT_TRUE(WaitForTrayUp(automation));
    const auto icons = automation.Call({{"command", "icons"}});
    ASSERT_TRUE(icons.has_value());
    EXPECT_EQ((*icons)["icons"][0].value("tip", ""), "Quorvel Security");
    automation.Close();

    EXPECT_TRUE(AskedToExit(service.Command("exit-request")));
    EXPECT_EQ(tray->Wait(), std::optional<int>(0));
    const std::string logs = qv::test::LogsNamed("QVTray_");
    EXPECT_NE(logs.find("CurrentSessionId: 1"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("Refused"), std::string::npos) << logs;
    EXPECT_TRUE(FrameStarts().empty());
}

TEST_F(TrayEndToEnd, ASecondInstanceCarriesOutItsSwitchesAndLeaves) {
    auto first = StartTray();
    AutomationClient automation;
    ASSERT_TRUE(WaitForTrayUp(automation));

    const auto second = qv::test::RunProgram(QV_TRAY_PROGRAM, {"/ENABLE", "/av", "/full"});
    ASSERT_TRUE(second.finished);
    EXPECT_TRUE(WIFEXITED(second.waitStatus) && WEXITSTATUS(second.waitStatus) == 0) << second.output;
    const auto enabled = service.CallsOf("EnableWscStatus");
    ASSERT_EQ(enabled.size(), 1u);
    EXPECT_EQ(enabled[0], (std::pair<std::string, std::string>("WscManager", "1")));
    // The main user interface was started once, from the tray's folder.
    ASSERT_EQ(FrameStarts().size(), 1u);
    EXPECT_NE(FrameStarts()[0].find("QVFrame"), std::string::npos);
    EXPECT_NE(qv::test::LogsNamed("QVTray_").find("Tray App is already running."), std::string::npos);

    // The first tray is still there.
    const auto windows = automation.Call({{"command", "windows"}});
    ASSERT_TRUE(windows.has_value());
    automation.Close();
    EXPECT_TRUE(AskedToExit(service.Command("exit-request")));
    EXPECT_EQ(first->Wait(), std::optional<int>(0));
}

}  // namespace
