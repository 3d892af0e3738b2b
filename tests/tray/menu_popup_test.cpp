// The tray menu as the user meets it: a right click on the icon opens it,
// drawn by the main window, and a choice made over the automation channel
// runs the service item behind it. The popup is pictured for a look.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "automation_client.h"
#include "main_dialog_fixture.h"
#include "menu_test_support.h"
#include "png_pictures.h"
#include "win/automation.h"
#include "win/gdiplus.h"
#include "win/menu.h"
#include "win/shellapi.h"

namespace qvtraytest {
namespace {

using menutest::ExposedItem;
using menutest::ItemFields;
using nlohmann::json;

// A file that cannot be opened gives an empty result, which the caller has to check for.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::vector<std::uint8_t> bytes;
    if (file == nullptr) return bytes;
    // The character stays an int until it has been compared with EOF; as a byte, 0xFF in the
    // picture could be taken for the end of the file.
    for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    return bytes;
}

// The ampersand marks the access key. The automation channel lists and chooses this item without
// it, as "Scan now".
ItemFields ScanItem() {
    ItemFields scan = menutest::Fields(u"&Scan now", 3, 0);
    scan.iconId = 1002;
    return scan;
}

ItemFields FirewallItem() {
    ItemFields firewall = menutest::Fields(u"Firewall on", 2, 0);
    firewall.actionId = 11;
    firewall.destination = u"Firewall";
    return firewall;
}

// The main dialog lives on the test thread and the user on a second one, and the two meet over the
// automation channel. Service items post themselves to the dialog, the user opens the menu and
// chooses, and the hub records the request that results.
class MenuPopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::shell::ResetNotificationArea();
        qv::menus::ResetMenuScripts();
        qv::tray::RegisterTrayTemplates();
        Gdiplus::GdiplusStartupInput input;
        // GDI+ has to be running before anything is drawn with it, so it starts ahead of the
        // dialog and is shut down last in TearDown.
        ASSERT_EQ(Gdiplus::GdiplusStartup(&m_gdiplus, &input, nullptr), Gdiplus::Ok);
        m_module.Init(nullptr, nullptr);
        m_module.AddMessageLoop(&m_loop);
        m_dialog = new ScriptedMainDialog(nullptr, &m_module);
        ASSERT_NE(m_dialog->Create(nullptr), nullptr);
        // Service items can be chosen only once the product counts as installed.
        m_dialog->SetInstallSucceeded(true);
        // AsUser connects under this same name.
        ASSERT_TRUE(qv::automation::Start("menu"));
    }
    void TearDown() override {
        // The channel closes first, while the window it works on still exists.
        qv::automation::Stop();
        // The window may already be gone by now, and then only the object is left to delete.
        if (::IsWindow(m_dialog->m_hWnd)) m_dialog->DestroyWindow();
        delete m_dialog;
        // The items go after the dialog that listed them, giving back the references File stored.
        for (ExposedItem* item : m_items) item->GetUnknown()->Release();
        m_module.RemoveMessageLoop();
        qv::menus::ResetMenuScripts();
        Gdiplus::GdiplusShutdown(m_gdiplus);
    }

    // The start makes the item post itself to the dialog. The dialog learns of it only when this
    // thread next serves messages, so a test must pump before it opens the menu.
    void File(const std::u16string& name, const ItemFields& fields) {
        ExposedItem* item = menutest::MakeItem(&m_hub, m_dialog->m_hWnd, name, fields);
        ASSERT_NE(item, nullptr);
        item->RunStart();
        m_items.push_back(item);
    }

    // Runs `user` on a thread of its own, as the user in front of the
    // screen, while this thread serves the window until it is done.
    void AsUser(const std::function<void(qv::test::AutomationClient&)>& user) {
        // Written on the user's thread and read on this one.
        std::atomic<bool> done{false};
        std::thread thread([&] {
            qv::test::AutomationClient client;
            if (client.Connect(qv::automation::SocketPath("menu"))) {
                user(client);
            } else {
                // Records the failure and carries on, so that the flag below is still set and the
                // pumping thread does not wait for nothing.
                ADD_FAILURE() << "no automation channel";
            }
            done = true;
        });
        // The window's messages must be served while the user acts. Joining straight away would
        // leave the user waiting for a window that never answers.
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
        // Once this returns, whatever `user` captured by reference is no longer in use, and the
        // test may read what it wrote.
        thread.join();
    }

    // A missing or refused answer fails the test without ending it. A refused one is still
    // returned; a missing one becomes an empty object.
    static json Call(qv::test::AutomationClient& client, const json& request) {
        auto answer = client.Call(request);
        EXPECT_TRUE(answer && answer->value("ok", false)) << request.dump() << " -> " << (answer ? answer->dump() : "");
        return answer ? *answer : json::object();
    }

    // The click opens the menu, and a second request asks what it shows. The menu is still open on
    // return, so the caller has to choose something.
    json OpenMenu(qv::test::AutomationClient& client) {
        Call(client, {{"command", "icon-click"},
                      {"window", reinterpret_cast<std::uintptr_t>(m_dialog->m_hWnd)},
                      {"id", 202},
                      {"gesture", "right"}});
        return Call(client, {{"command", "menu"}})["menu"];
    }

    qv::test::TempMachineRoot m_root;
    menutest::RegisteringHub m_hub;
    ULONG_PTR m_gdiplus = 0;
    CAppModule m_module;
    CMessageLoop m_loop;
    ScriptedMainDialog* m_dialog = nullptr;
    std::vector<ExposedItem*> m_items;
};

TEST_F(MenuPopupTest, ChoosingEachServiceItemOverTheChannelSendsItsRequest) {
    ItemFields update = menutest::Fields(u"Update", 1, 0);
    update.actionId = 9;
    update.destination = u"Updater";
    update.staticSource = u"Update\\Now";
    File(u"scan", ScanItem());
    File(u"update", update);
    File(u"firewall", FirewallItem());
    // Posts to one window arrive in order and the check item was filed last, so once it is listed
    // the other two are as well.
    ASSERT_TRUE(PumpUntil([&] { return m_dialog->MenuItems(CQVTrayMainDialog::kCheckMenuList).size() == 1; }));

    const struct {
        const char* text;
        std::string request;
    } cases[] = {
        {"Scan now", "RequestActionWithData ActionBroker \"Scanner\"~\"\"\"scan\"~\"\"7~\"\"[]"},
        {"Update", "RequestActionWithDataPath ActionBroker \"Updater\"~\"\"\"update\"~\"\"9~\"\"[\"Update\",\"Now\"]"},
        {"Firewall on", "RequestActionWithData ActionBroker \"Firewall\"~\"\"\"firewall\"~\"\"11~\"\"[]"},
    };
    for (const auto& c : cases) {
        // The hub keeps its requests from one case to the next, so each case measures from the
        // count it found.
        const std::size_t before = m_hub.Sends().size();
        AsUser([&](qv::test::AutomationClient& client) {
            const json menu = OpenMenu(client);
            std::vector<std::string> shown;
            for (const auto& item : menu.value("items", json::array())) {
                EXPECT_TRUE(item.value("ownerDraw", false)) << item.dump();
                shown.push_back(item.value("separator", false) ? "-" : item.value("text", ""));
            }
            // The three service items differ in type, and a separator stands between them. The
            // dialog's own entries frame them above and below.
            const std::vector<std::string> expected = {"Open Quorvel Security...", "-", "Scan now", "-", "Update",
                                                       "-", "Firewall on", "-", "Help", "Launch My Account",
                                                       "Sign In", "Shutdown"};
            EXPECT_EQ(shown, expected);
            Call(client, {{"command", "choose"}, {"text", c.text}});
        });
        ASSERT_TRUE(PumpUntil([&] { return m_hub.Sends().size() > before; })) << c.text;
        PumpUntil([] { return true; }, std::chrono::milliseconds(0));
        EXPECT_EQ(menutest::Requests(m_hub).back(), c.request);
        // Exactly one request per choice: a second send for the same click would fail here.
        EXPECT_EQ(m_hub.Sends().size(), before + 1);
    }
}

TEST_F(MenuPopupTest, TheMenuIsDrawnByTheWindow) {
    ItemFields firewall = FirewallItem();
    // Gives the check mark a source, so that a value can switch it on before the picture is taken.
    firewall.valueSource = u"Flags\\On";
    File(u"scan", ScanItem());
    File(u"firewall", firewall);
    qvidl_framework::DataValuePackage package;
    package.path.AddTail(CStringW(u"Flags"));
    qvidl_framework::DataValue on;
    on.valueName = u"On";
    on.values.AddTail(CStringW(u"true"));
    package.dataValues.AddTail(on);
    CQVSerializableList<qvidl_framework::DataValuePackage> packages;
    packages.AddTail(package);
    // The firewall item was filed second, hence index 1. The value is given to it directly, as no
    // service stands behind the hub.
    m_items[1]->DataValuesUpdate(&packages, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return m_dialog->MenuItems(CQVTrayMainDialog::kCheckMenuList).size() == 1; }));

    const std::string path = std::string(QV_PICTURE_DIR) + "/tray_menu.png";
    // Filled on the user's thread and read below, after AsUser has joined it.
    json menu;
    AsUser([&](qv::test::AutomationClient& client) {
        menu = OpenMenu(client);
        // The picture needs the menu still open; choosing Help afterwards ends it.
        Call(client, {{"command", "picture"}, {"handle", menu.value("window", 0)}, {"path", path}});
        Call(client, {{"command", "choose"}, {"text", "Help"}});
    });
    // Every row measured, the menu as high as its rows.
    const auto& items = menu.value("items", json::array());
    // The list from the channel includes the separators, so they must have been measured too.
    EXPECT_EQ(m_dialog->MeasuredItemCount(), static_cast<int>(items.size()));
    const std::vector<std::uint8_t> png = ReadFile(path);
    ASSERT_FALSE(png.empty());
    // The gradient runs from near white at the top to green at the bottom:
    // down a column right of every caption, the rows of the menu's own
    // colours (green channel full) start and end with the gradient's ends.
    int width = 0;
    while (qv::test::PngPixel(png, width, 0) != CLR_INVALID) ++width;
    // The loop above finds the width by walking along the top row until PngPixel reports a point
    // outside the picture. The loop below finds the bottom in the same way.
    std::vector<COLORREF> column;
    for (int y = 0;; ++y) {
        const COLORREF pixel = qv::test::PngPixel(png, width - 12, y);
        if (pixel == CLR_INVALID) break;
        // Keeps the gradient and skips the rest: its first colour (255, 255, 248) passes with blue
        // 248, while pure white fails with blue 255, and so does a pixel whose green is below 255.
        if (GetGValue(pixel) == 255 && GetBValue(pixel) < 250) column.push_back(pixel);
    }
    // Enough rows must be left for the first and the last to stand for the two ends of the
    // gradient.
    ASSERT_GT(column.size(), 100u);
    EXPECT_EQ(column.front(), RGB(255, 255, 248));
    // Green stays at 255 by the filter above, so the turn to green shows in the other two
    // channels: red falls from 255 to below 240, and blue from 248 to below 205.
    EXPECT_LT(GetRValue(column.back()), 240);
    EXPECT_LT(GetBValue(column.back()), 205);
}

}  // namespace
}  // namespace qvtraytest
