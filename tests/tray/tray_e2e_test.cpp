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
#include "tray_program_session.h"
#include "win/machine.h"

namespace {

using qv::test::AutomationClient;
using qv::test::ChildProcess;
using qv::test::ConsumerServiceProcess;
using qvtraytest::AskedToExit;
using qvtraytest::WaitForTrayUp;

std::vector<std::string> FrameStarts() {
    std::ifstream file(qv::machine::RunFolder() + "/qvframe-starts.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

class TrayEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.Running()); }
    // Whatever the run did, no window or timer call came from a thread that
    // does not own it: the tray logs each refused one as it ends.
    void TearDown() override { EXPECT_EQ(qv::test::LogsNamed("QVTray_").find("Refused"), std::string::npos); }

    std::unique_ptr<ChildProcess> StartTray(const std::vector<std::string>& arguments = {}) {
        auto tray = qvtraytest::StartTrayProgram(arguments);
        EXPECT_TRUE(tray->IsRunning());
        return tray;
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
    // Each object asks the service under its name with the console session
    // appended; the controller's name is the one the exit request reaches.
    for (const char* name : {"TrayObject_1", "TrayAlertListener_1", "TrayLongOperationHandler_1",
                             "TrayLoginObject_1", "IdleClient_1"}) {
        const std::string requester = std::string("\"") + name + "\"~";
        EXPECT_TRUE(qv::test::WaitUntil([&] {
            const auto calls = service.Calls();
            for (const auto& call : calls) {
                if (call.value("parameters", "").rfind(requester, 0) == 0) return true;
            }
            return false;
        })) << name;
    }

    EXPECT_TRUE(AskedToExit(service.Command("exit-request")));
    EXPECT_EQ(tray->Wait(), std::optional<int>(0));
    const std::string logs = qv::test::LogsNamed("QVTray_");
    EXPECT_NE(logs.find("CurrentSessionId: 1"), std::string::npos) << logs;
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

// "TrayVisible" is saved once, on the first installation state other than
// 23, and the install helper library, loaded as an installer loads it, stops
// waiting because of it.
TEST_F(TrayEndToEnd, PublishesTrayVisibleOnceForTheInstaller) {
    ASSERT_EQ(service.Command("install-state 23"), "ok");
    auto tray = StartTray();
    AutomationClient automation;
    ASSERT_TRUE(WaitForTrayUp(automation));
    const auto trayVisibleSaves = [&] {
        std::size_t saves = 0;
        for (const auto& [object, parameters] : service.CallsOf("DataSaveValue")) {
            saves += object == "DataRepository" && parameters.find(R"(["TrayVisible"])") != std::string::npos;
        }
        return saves;
    };
    // The state the subscription reports is 23: nothing yet.
    ASSERT_TRUE(qv::test::WaitUntil([&] { return !service.CallsOf("SubscribeToPluginInfo").empty(); }));
    EXPECT_EQ(trayVisibleSaves(), 0u);

    for (const char* state : {"install-state 4", "install-state 15", "install-state 4"}) {
        ASSERT_EQ(service.Command(state), "ok");
    }
    ASSERT_TRUE(qv::test::WaitUntil([&] { return trayVisibleSaves() >= 1; }));
    const auto saves = service.CallsOf("DataSaveValue");
    for (const auto& [object, parameters] : saves) {
        if (parameters.find(R"(["TrayVisible"])") == std::string::npos) continue;
        EXPECT_EQ(parameters, R"("TrayAlertListener_1"~""["TrayVisible"]~""{"updateType":0,"userTag":0,)"
                              R"("valueName":"TrayVisible","valueType":3,"values":["true"],"versionToken":-1})");
    }

    qv::test::ClearLogs();
    const auto installer = qv::test::RunProgram(QV_INSTALL_HELPER_HOST, {QV_INSTALL_HELPER_LIBRARY, "tray"});
    ASSERT_TRUE(installer.finished) << installer.output;
    EXPECT_EQ(qv::test::SplitLines(installer.output), (std::vector<std::string>{"tray 0"}));
    EXPECT_NE(qv::test::LogsNamed("_QVInstallProgressHelper_").find("Terminate Listen - Terminate flag was set."),
              std::string::npos);

    automation.Close();
    EXPECT_TRUE(AskedToExit(service.Command("exit-request")));
    EXPECT_EQ(tray->Wait(), std::optional<int>(0));
    EXPECT_EQ(trayVisibleSaves(), 1u);
}

}  // namespace
