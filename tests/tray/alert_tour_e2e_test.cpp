// The road of an alert through the real QVTray program and the real
// simulated service, driven over the automation channel as a user would:
// the service publishes an alert, the tray's listener makes a holder and
// posts WM_USER+302, the main window shows the dialog, a click answers it,
// the service records the answer, and the holder leaves the hub (its worker
// thread ends). Game mode, time-outs, dispatcher actions and the
// notification count take the same road.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "automation_client.h"
#include "child_process.h"
#include "consumer_service_process.h"
#include "log_files.h"
#include "remoting/contracts/records.h"
#include "shell_record.h"
#include "temp_machine_root.h"
#include "tray_program_session.h"
#include "win/registry.h"
#include "win/utf.h"

namespace {

using qv::test::AutomationClient;
using qv::test::ChildProcess;
using qv::test::ConsumerServiceProcess;

// Scaled so the first reminder's minute passes in three seconds (and the
// reminder balloon's own 15 s in less than one).
constexpr int kClockScale = 20;

// Every level and category, so the tour can follow the tray's own lines.
void LogEverything() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Log", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    for (const char16_t* name : {u"Level", u"Category"}) {
        const DWORD all = 0xFFFFFFFF;
        EXPECT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&all), sizeof all),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

std::set<std::string> Threads(pid_t pid) {
    std::set<std::string> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        threads.insert(entry.path().filename().string());
    return threads;
}

// The threads of `now` that were not in `before`.
std::set<std::string> Added(const std::set<std::string>& before, const std::set<std::string>& now) {
    std::set<std::string> added;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::inserter(added, added.end()));
    return added;
}

class AlertTour : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.Running());
        LogEverything();
        ASSERT_EQ(service.Command("install-state 15"), "ok");
        ASSERT_EQ(service.Command("url 204 https://help.example/scan"), "ok");
        tray = qvtraytest::StartTrayProgram(
            {}, {"QV_SHELL_OPENER=record", "QV_CLOCK_SCALE=" + std::to_string(kClockScale)});
        ASSERT_TRUE(tray->IsRunning());
        ASSERT_TRUE(qvtraytest::WaitForTrayUp(automation));
        // And once the listener has subscribed to the alerts and to the drawer.
        ASSERT_TRUE(qv::test::WaitUntil([&] { return !service.CallsOf("ListenForAlertDataLinkChanges").empty(); }));
    }
    void TearDown() override {
        automation.Close();
        service.Command("exit-request");
        EXPECT_EQ(tray->Wait(), std::optional<int>(0));
        EXPECT_EQ(qv::test::LogsNamed("QVTray_").find("Refused"), std::string::npos);
    }

    // The visible top-level window titled "Alert" (a dialog or a balloon).
    std::optional<nlohmann::json> AlertWindow() {
        const auto windows = automation.Call({{"command", "windows"}});
        if (!windows) return std::nullopt;
        return qv::test::FindWindowIn((*windows)["windows"], [](const nlohmann::json& w) {
            return w.value("text", "") == "Alert" && w.value("visible", false);
        });
    }
    nlohmann::json WaitForAlertWindow() {
        std::optional<nlohmann::json> found;
        EXPECT_TRUE(qv::test::WaitUntil([&] { return (found = AlertWindow()).has_value(); }));
        return found.value_or(nlohmann::json::object());
    }
    void Picture(const nlohmann::json& window, const std::string& name) {
        const std::string path = std::string(QV_PICTURE_DIR) + "/" + name + ".png";
        const auto saved = automation.Call({{"command", "picture"}, {"handle", window["handle"]}, {"path", path}});
        ASSERT_TRUE(saved.has_value() && (*saved).value("ok", false)) << path;
        EXPECT_GT(std::filesystem::file_size(path), 0u);
    }
    // Clicks the window's `index`-th child, left to right as laid out.
    void ClickChild(const nlohmann::json& window, std::size_t index) {
        std::vector<nlohmann::json> children;
        for (const auto& child : window["children"]) {
            if (child.value("visible", false)) children.push_back(child);
        }
        std::sort(children.begin(), children.end(),
                  [](const nlohmann::json& a, const nlohmann::json& b) { return a["rect"][0] < b["rect"][0]; });
        ASSERT_LT(index, children.size()) << window.dump();
        ASSERT_TRUE(automation.Call({{"command", "click-window"}, {"handle", children[index]["handle"]}}).has_value());
    }
    std::string Answer(const std::string& id) { return service.Command("alert-answer " + id + " 20000"); }
    std::string Events(const std::string& id) { return service.Command("alert-events " + id); }

    qv::test::TempMachineRoot root;
    ConsumerServiceProcess service;
    std::unique_ptr<ChildProcess> tray;
    AutomationClient automation;
};

TEST_F(AlertTour, AClickedAlertIsAnsweredAndItsHolderLeavesTheHub) {
    // Threads are followed by id: the tray's own short-lived threads may end
    // meanwhile, so a count would not tell the holder's worker apart.
    const std::set<std::string> baseline = Threads(tray->Pid());
    ASSERT_EQ(service.Command(R"(alert {"id":"A1","type":6,"texts":["Quorvel Security","A threat was removed."],)"
                              R"("responseObjectId":"Responder"})"),
              "ok");
    const nlohmann::json dialog = WaitForAlertWindow();
    ASSERT_FALSE(dialog.empty());
    // One more worker while the holder is hosted.
    const std::set<std::string> hosting = Added(baseline, Threads(tray->Pid()));
    EXPECT_FALSE(hosting.empty());
    Picture(dialog, "alert_tour_dialog");
    ClickChild(dialog, 0);
    EXPECT_EQ(Answer("A1"), "ok response 32000 timeout=0 data= to=Responder");
    EXPECT_TRUE(qv::test::WaitUntil([&] { return !AlertWindow().has_value(); }));
    EXPECT_TRUE(qv::test::WaitUntil([&] {
        const std::set<std::string> now = Threads(tray->Pid());
        return std::none_of(hosting.begin(), hosting.end(), [&](const std::string& id) { return now.count(id) > 0; });
    })) << hosting.size() << " threads added while the alert was hosted";
}

TEST_F(AlertTour, ADispatcherActionOfAButtonIsAnsweredWithItsAddress) {
    qvidl_framework::QVAlertTemplate alertTemplate;
    alertTemplate.alertTemplateType = 3;
    const struct {
        INT type;
        const char16_t* caption;
        INT row;
        INT action;
        const char16_t* data;
    } items[] = {{4, u"Quorvel Security", 1, -1, u""},
                 {5, u"A scan is due.", 2, -1, u""},
                 {1, u"Scan Now", 3, 32032, u"204"}};
    for (const auto& i : items) {
        qvidl_framework::QVAlertTemplateItem item;
        item.itemType = i.type;
        item.caption = i.caption;
        item.row = i.row;
        item.actionId = i.action;
        item.actionData = i.data;
        alertTemplate.items.AddTail(item);
    }
    std::u16string text;
    ASSERT_EQ(alertTemplate.SerializeToString(text), S_OK);
    const nlohmann::json value = {{"path", {"Framework", "AlertTemplates", "T1"}},
                                  {"name", "template"},
                                  {"values", {qv::ToUtf8(text)}},
                                  {"versionToken", 1}};
    ASSERT_EQ(service.Command("save-value " + value.dump()), "ok");
    ASSERT_EQ(service.Command(R"(alert {"id":"T1","type":8,"templatePath":["Framework","AlertTemplates","T1"]})"), "ok");
    const nlohmann::json dialog = WaitForAlertWindow();
    ASSERT_FALSE(dialog.empty());
    Picture(dialog, "alert_tour_templated");
    ClickChild(dialog, 0);
    EXPECT_EQ(Answer("T1"), "ok deleted");
    ASSERT_TRUE(qv::test::WaitUntil([&] { return !service.CallsOf("GetUrl").empty(); }));
    EXPECT_NE(service.CallsOf("GetUrl")[0].second.find(R"(""204~)"), std::string::npos) << service.CallsOf("GetUrl")[0].second;
    ASSERT_TRUE(qv::test::WaitUntil([&] { return !qv::test::RecordedShellCalls().empty(); }));
    EXPECT_NE(qv::test::RecordedShellCalls().back().file.find("https://help.example/scan"), std::string::npos);
}

TEST_F(AlertTour, ATimedOutAlertGoesToTheDrawerOnlyWhenItHandlesItsTimeOut) {
    // Expired long ago: the dialog answers at once, as its countdown would.
    ASSERT_EQ(service.Command(R"(alert {"id":"Late","type":6,"expires":1})"), "ok");
    EXPECT_EQ(Answer("Late"), "ok response 1457 timeout=1 data= to=ServiceAlertResponder");
    EXPECT_EQ(Events("Late"), R"(["state 2","response 1457 timeout=1 data= to=ServiceAlertResponder"])");
    ASSERT_EQ(service.Command(R"(alert {"id":"Auto","type":6,"expires":1,"autoHandle":true,)"
                              R"("drawerIds":["ServiceAlertResponder","Drawer"]})"),
              "ok");
    EXPECT_EQ(Answer("Auto"), "ok drawer");
    EXPECT_EQ(Events("Auto"), R"(["state 2","drawer"])");
}

TEST_F(AlertTour, GameModeSendsAlertsToTheDrawerUnlessTheyForceThemselves) {
    ASSERT_EQ(service.Command("game-mode on"), "ok");
    ASSERT_TRUE(qv::test::WaitUntil([&] {
        return qv::test::LogsNamed("QVTray_").find("Game Mode: 1") != std::string::npos;
    }));
    ASSERT_EQ(service.Command(R"(alert {"id":"G1","type":6,"drawerIds":["Drawer"]})"), "ok");
    EXPECT_EQ(Answer("G1"), "ok drawer");
    ASSERT_EQ(service.Command(R"(alert {"id":"G2","type":6})"), "ok");
    EXPECT_EQ(Answer("G2"), "ok deleted");
    ASSERT_EQ(service.Command(R"(alert {"id":"G3","type":6,"force":true})"), "ok");
    const nlohmann::json dialog = WaitForAlertWindow();
    ASSERT_FALSE(dialog.empty());
    ClickChild(dialog, 0);
    EXPECT_EQ(Answer("G3"), "ok response 32000 timeout=0 data= to=ServiceAlertResponder");
}

TEST_F(AlertTour, NineteenNotificationsRemindByBalloonTwentyOpenTheModalReminder) {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(service.Command("notifications 19"), "ok 1");
    // The first count of the process arms the reminder for a minute of the
    // tray's scaled clock; then the balloon tells of the notifications.
    const nlohmann::json balloon = WaitForAlertWindow();
    ASSERT_FALSE(balloon.empty());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(60000 / kClockScale));
    Picture(balloon, "alert_tour_reminder_balloon");
    const std::string logs = qv::test::LogsNamed("QVTray_");
    EXPECT_NE(logs.find("Calling set notification timer. first: 1"), std::string::npos);
    EXPECT_EQ(logs.find("Showing notification modal."), std::string::npos);
    // Left alone, it times out and fades.
    ASSERT_TRUE(qv::test::WaitUntil([&] { return !AlertWindow().has_value(); }));

    ASSERT_EQ(service.Command("notifications 20"), "ok 1");
    const nlohmann::json modal = WaitForAlertWindow();
    ASSERT_FALSE(modal.empty());
    Picture(modal, "alert_tour_modal_reminder");
    ClickChild(modal, 1);  // "View Later"
    EXPECT_TRUE(qv::test::WaitUntil([&] { return !AlertWindow().has_value(); }));
}

}  // namespace
