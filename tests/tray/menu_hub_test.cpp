// Service menu items through a real hub against the simulated service in
// this process: a "menus" value becomes an item registered, started and told
// to the main window; its subscriptions move its flags, its action reaches
// the action broker and the answer comes back; a removal is told too.
#include <gtest/gtest.h>

#include "core/menu_item.h"
#include "tray_in_service_fixture.h"

namespace {

class MenuHubTest : public traytest::TrayInServiceTest {
protected:
    void SetUp() override {
        TrayInServiceTest::SetUp();
        if (!HasFatalFailure()) Start();
    }

    // The item of the next WM_USER+100 or WM_USER+123 posted to the main window.
    CQVTrayMenuItem* WaitForPost(UINT message) {
        CQVTrayMenuItem* item = nullptr;
        const HWND window = CQVTrayMainDialog::Instance()->m_hWnd;
        Wait([&] {
            MSG posted{};
            if (!::PeekMessageW(&posted, window, message, message, PM_REMOVE)) return false;
            item = reinterpret_cast<CQVTrayMenuItem*>(posted.lParam);
            return true;
        });
        return item;
    }
    std::vector<std::string> CallsOf(const std::string& method) {
        std::vector<std::string> found;
        for (const auto& call : service.Core().Calls().Snapshot())
            if (call.method == method) found.push_back(call.object + " " + call.parameters);
        return found;
    }
};

TEST_F(MenuHubTest, AServiceItemIsRegisteredFollowsItsValuesAndRunsItsAction) {
    ASSERT_EQ(service.Command(R"(save-value {"path":["Scan"],"name":"Ready","values":["false"]})"), "ok");
    ASSERT_EQ(service.Command(R"(menu-item {"name":"3","caption":"Scan now","actionId":7,"destinationId":"Scanner",)"
                              R"("enabledDataSource":"Scan\\Ready"})"),
              "ok");
    CQVTrayMenuItem* item = WaitForPost(QV_WM_UPDATEMENUITEMS);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Name(), u"TrayMenuItem_3_1");
    EXPECT_EQ(item->Caption(), u"Scan now");
    ASSERT_TRUE(Wait([&] { return !CallsOf("DataSubscribe").empty() && CallsOf("DataSubscribe").back().find(
                                                                            "TrayMenuItem_3_1") != std::string::npos; }));
    EXPECT_EQ(CallsOf("DataSubscribe").back(), R"(DataRepository "TrayMenuItem_3_1"~""["Scan"])");
    ASSERT_TRUE(Wait([&] { return item->IsStarted() && item->IsSubscribed(); }));
    EXPECT_FALSE(item->IsEnabled());
    ASSERT_EQ(service.Command(R"(save-value {"path":["Scan"],"name":"Ready","values":["true"]})"), "ok");
    EXPECT_TRUE(Wait([&] { return item->IsEnabled(); }));

    EXPECT_EQ(item->PerformAction(), S_OK);
    ASSERT_TRUE(Wait([&] { return !CallsOf("RequestActionWithData").empty() &&
                                  CallsOf("RequestActionWithData").back().find("Scanner") != std::string::npos; }));
    EXPECT_EQ(CallsOf("RequestActionWithData").back(), R"(ActionBroker "Scanner"~"""TrayMenuItem_3_1"~""7~""[])");

    ASSERT_EQ(service.Command("remove-menu-item 3"), "ok");
    EXPECT_EQ(WaitForPost(QV_WM_REMOVEMENUITEM), item);
    ASSERT_EQ(service.Command(R"(menu-item {"name":"3","caption":"Scan now","actionId":7,"destinationId":"Scanner"})"),
              "ok");
    EXPECT_EQ(WaitForPost(QV_WM_UPDATEMENUITEMS), item) << "the same item comes back";
}

}  // namespace
