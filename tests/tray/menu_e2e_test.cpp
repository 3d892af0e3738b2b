// The real QVTray program against the real simulated service: a menu item
// the service adds shows in the tray menu, drawn by the tray, and choosing
// it over the automation channel sends its action to the service.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "automation_client.h"
#include "child_process.h"
#include "consumer_service_process.h"
#include "log_files.h"
#include "temp_machine_root.h"
#include "tray_program_session.h"

namespace {

using nlohmann::json;
using qv::test::AutomationClient;

class TrayMenuEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.Running()); }

    json Call(const json& request) {
        auto answer = automation.Call(request);
        EXPECT_TRUE(answer && answer->value("ok", false)) << request.dump() << " -> " << (answer ? answer->dump() : "");
        return answer ? *answer : json::object();
    }

    // The calls of `method` whose object or parameters mention `text`.
    std::vector<std::string> CallsMentioning(const std::string& method, const std::string& text) {
        std::vector<std::string> found;
        for (const auto& [object, parameters] : service.CallsOf(method)) {
            if (object.find(text) != std::string::npos || parameters.find(text) != std::string::npos)
                found.push_back(object + " " + parameters);
        }
        return found;
    }

    qv::test::TempMachineRoot root;
    qv::test::ConsumerServiceProcess service;
    AutomationClient automation;
};

TEST_F(TrayMenuEndToEnd, AServiceItemShowsInTheMenuAndItsActionReachesTheService) {
    // The item subscribes to its value source once it has told the main
    // window of itself: that request says the item is in the window's queue.
    ASSERT_EQ(service.Command(R"(menu-item {"name":"3","caption":"&Scan now","actionId":7,"destinationId":"Scanner",)"
                              R"("itemType":3,"order":1,"iconId":1002,"staticDataSource":"Scan\\Quick",)"
                              R"("valueDataSource":"Scan\\Running"})"),
              "ok");
    // Items can be chosen only once the product is installed.
    ASSERT_EQ(service.Command("install-state 23"), "ok");
    const auto tray = qvtraytest::StartTrayProgram();
    ASSERT_TRUE(tray->IsRunning());
    ASSERT_TRUE(qvtraytest::WaitForTrayUp(automation));
    ASSERT_TRUE(qv::test::WaitUntil([&] {
        return !CallsMentioning("DataSubscribe", "TrayMenuItem_3_").empty() &&
               qv::test::LogsNamed("QVTray_").find("InstallSuccess: 1") != std::string::npos;
    }));
    const json icon = Call({{"command", "icons"}})["icons"][0];

    Call({{"command", "icon-click"}, {"window", icon["window"]}, {"id", icon["id"]}, {"gesture", "right"}});
    const json menu = Call({{"command", "menu"}})["menu"];
    std::vector<std::string> shown;
    for (const auto& item : menu.value("items", json::array())) {
        EXPECT_TRUE(item.value("ownerDraw", false)) << item.dump();
        shown.push_back(item.value("separator", false) ? "-" : item.value("text", ""));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Open Quorvel Security...", "-", "Scan now", "-", "Help",
                                               "Launch My Account", "Sign In", "Shutdown"}));
    const std::string picture = std::string(QV_PICTURE_DIR) + "/tray_menu_e2e.png";
    Call({{"command", "picture"}, {"handle", menu["window"]}, {"path", picture}});
    const json chosen = Call({{"command", "choose"}, {"text", "Scan now"}});
    EXPECT_EQ(chosen.value("id", 0), 2025);

    ASSERT_TRUE(qv::test::WaitUntil([&] { return !service.CallsOf("RequestActionWithDataPath").empty(); }));
    const auto actions = service.CallsOf("RequestActionWithDataPath");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].first, "ActionBroker");
    EXPECT_EQ(actions[0].second, R"("Scanner"~"""TrayMenuItem_3_1"~""7~""["Scan","Quick"])");

    automation.Close();
    EXPECT_NE(service.Command("exit-request"), "ok 0");
    EXPECT_EQ(tray->Wait(), std::optional<int>(0));
    EXPECT_EQ(qv::test::LogsNamed("QVTray_").find("Refused"), std::string::npos);
}

}  // namespace
