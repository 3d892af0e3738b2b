// The real QVTray against the real simulated service: the icon appears with
// its tip, a long operation the service publishes animates it until the
// operation ends, and the system's power and session broadcasts the service
// sends reach the tray's window and its idle client.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "automation_client.h"
#include "child_process.h"
#include "consumer_service_process.h"
#include "log_files.h"
#include "temp_machine_root.h"
#include "tray_program_session.h"
#include "win/registry.h"

namespace {

using qv::test::AutomationClient;
using qv::test::ChildProcess;
using qv::test::ConsumerServiceProcess;

// Both checks build on this text: alone it is the whole tip while nothing runs, and during the
// operation it is the first of two lines.
constexpr char kTip[] = "Quorvel Security";

// Every level into the tray's log, so its debug lines can be read.
void LogEverything() {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Log", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &key, nullptr),
              ERROR_SUCCESS);
    // Sets the low sixteen bits. SetUp writes the value before it starts the tray, so the lines
    // the tests look for are logged from the first one on.
    const DWORD level = 0xFFFF;
    ASSERT_EQ(::RegSetValueExW(key, u"Level", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), sizeof level),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
}

// Gives the command word, a space and the operation as one JSON object. The two calls in the test
// differ only in state and token: state 1 with token 0 starts the operation, state 4 with token 1
// ends it, and the name and creation time stay the same.
std::string LongOperation(const char* value, int state, int token) {
    return std::string("long-operation ") +
           nlohmann::json{{"value", value},
                          {"versionToken", token},
                          {"operation",
                           {{"providerId", "antimalware"},
                            {"name", "Full scan"},
                            {"state", state},
                            {"creationTime", 100},
                            {"trayTooltip", "Scanning C:"},
                            {"operationData", {"Scanning", "Your computer is being scanned"}}}}}
               .dump();
}

class TrayIconEndToEnd : public ::testing::Test {
protected:
    // The order matters: the service has to be running and the log level written before the tray
    // process starts. The last wait keeps a test from asking for the icon before the tray is up.
    void SetUp() override {
        ASSERT_TRUE(service.Running());
        LogEverything();
        tray = qvtraytest::StartTrayProgram();
        ASSERT_TRUE(tray->IsRunning());
        ASSERT_TRUE(qvtraytest::WaitForTrayUp(automation));
    }

    // The automation connection is closed first because the channel takes one client at a time.
    // The logs are read after Wait() has seen the process end with code 0, so they hold its last
    // lines too.
    void TearDown() override {
        automation.Close();
        service.Command("exit-request");
        EXPECT_EQ(tray->Wait(), std::optional<int>(0));
        EXPECT_EQ(qv::test::LogsNamed("QVTray_").find("Refused"), std::string::npos);
    }

    // The tray's one icon, when it shows.
    std::optional<nlohmann::json> Icon() {
        // No answer, no icon and more than one icon all give nullopt. A polling test takes that as
        // "not yet" and asks again, while a duplicate icon can never pass for the right one.
        const auto icons = automation.Call({{"command", "icons"}});
        if (!icons || (*icons)["icons"].size() != 1) return std::nullopt;
        return (*icons)["icons"][0];
    }

    // Reads the logs afresh on each call, so it can serve as the condition of a wait.
    bool LogHas(const std::string& line) {
        return qv::test::LogsNamed("QVTray_").find(line) != std::string::npos;
    }

    // Members are destroyed in reverse order, so the machine root declared first outlives the
    // service, the tray and the client.
    qv::test::TempMachineRoot root;
    ConsumerServiceProcess service;
    std::unique_ptr<ChildProcess> tray;
    AutomationClient automation;
};

TEST_F(TrayIconEndToEnd, ALongOperationAnimatesTheIconUntilItEnds) {
    const auto first = Icon();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->value("tip", ""), kTip);
    // A copy of the icon's value before the animation, compared at the end to show that the same
    // icon came back.
    const auto stateIcon = first->at("icon");

    ASSERT_EQ(service.Command(LongOperation("Scan", 1, 0)), "ok");
    // Frames turn with the operation's tooltip under the product's.
    std::set<std::uint64_t> frames;
    // The set keeps distinct icon values, so seeing one frame twice adds nothing. Three different
    // ones prove that the icon turns; a poll that finds another tip is passed over.
    ASSERT_TRUE(qv::test::WaitUntil([&] {
        const auto icon = Icon();
        if (icon && icon->value("tip", "") == std::string(kTip) + "\nScanning C:") {
            frames.insert(icon->at("icon").get<std::uint64_t>());
        }
        return frames.size() >= 3;
    })) << frames.size();

    ASSERT_EQ(service.Command(LongOperation("Scan", 4, 1)), "ok");
    ASSERT_TRUE(qv::test::WaitUntil([&] {
        const auto icon = Icon();
        // Tip and icon must both be back in the same answer; either one alone may still belong to
        // the animation.
        return icon && icon->value("tip", "") == kTip && icon->at("icon") == stateIcon;
    }));
    ASSERT_TRUE(qv::test::WaitUntil([&] { return LogHas("Stopping animation, Icon handle"); }));
}

TEST_F(TrayIconEndToEnd, PowerAndSessionBroadcastsReachTheTray) {
    // The channel serves one client at a time: the service's broadcast needs it.
    automation.Close();
    for (const char* broadcast : {R"({"power":"suspend"})", R"({"power":"resume"})", R"({"session":"lock"})",
                                  R"({"session":"unlock"})", R"({"user":"changed"})"}) {
        EXPECT_EQ(service.Command(std::string("broadcast ") + broadcast), "ok 1") << broadcast;
    }
    // The resume is logged after the suspend, so once its line is there a single reading of the
    // logs serves all the order checks below.
    ASSERT_TRUE(qv::test::WaitUntil([&] { return LogHas("System Resumed from Stand By"); }));
    const std::string logs = qv::test::LogsNamed("QVTray_");
    const auto at = [&](const char* line) { return logs.find(line); };
    ASSERT_NE(at("PBT_APMSUSPEND"), std::string::npos) << logs;
    EXPECT_LT(at("PBT_APMSUSPEND"), at("PBT_APMRESUMEAUTOMATIC"));
    EXPECT_LT(at("System Initiated Stand By"), at("System Resumed from Stand By"));

    std::vector<std::string> recorded;
    // Only the calls of the "system" contract are kept. Missing fields read as empty strings, so
    // other records drop out without an error.
    for (const auto& call : service.Calls()) {
        if (call.value("contract", "") == "system") {
            recorded.push_back(call.value("method", "") + " " + call.value("parameters", ""));
        }
    }
    // The list follows the order of the broadcasts. wParam 4 and 18 are PBT_APMSUSPEND and
    // PBT_APMRESUMEAUTOMATIC, 7 and 8 are the session's lock and unlock.
    EXPECT_EQ(recorded, (std::vector<std::string>{
                            R"(PowerBroadcast {"lParam":0,"programs":1,"wParam":4})",
                            R"(PowerBroadcast {"lParam":0,"programs":1,"wParam":18})",
                            R"(SessionChange {"lParam":1,"programs":1,"wParam":7})",
                            R"(SessionChange {"lParam":1,"programs":1,"wParam":8})",
                            R"(UserChanged {"lParam":0,"programs":1,"wParam":0})",
                        }));
    // The tray is still there and answers.
    ASSERT_TRUE(automation.Connect(qvtraytest::TrayAutomationSocket()));
    EXPECT_TRUE(Icon().has_value());
}

}  // namespace
