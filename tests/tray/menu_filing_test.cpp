// The tray object's "menus" values on the test thread: which values make,
// update or remove an item, the names the items are registered under, what
// the main window is told, and who holds each item.
#include <gtest/gtest.h>

#include "core/tray_object.h"
#include "core/tray_process_state.h"
#include "core/tray_session.h"
#include "menu_test_support.h"
#include "temp_machine_root.h"
#include "tray_object_support.h"

namespace {

using menutest::ItemFields;
using Tray = CQVIDLObject<CQVTrayObject>;

// Each test hands package values straight to the tray object on this thread and then looks at two
// places: the names the fake hub registered, and the messages posted to the main window. No
// service and no message loop take part, so posts stay queued until Told collects them.
class MenuFilingTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::tray::ResetProcessState();
        ASSERT_TRUE(traytest::CreateTrayWindows());
        ASSERT_EQ(Tray::CreateInstance(&tray), S_OK);
        // The fixture's own reference, given back by the Release in TearDown.
        tray->AddRef();
        tray->Attach(static_cast<IQVInterop*>(&hub), u"local", u"TrayObject_1");
    }
    void TearDown() override {
        // Waiting posts carry bare item pointers in lParam, and Told reads the caption through
        // them. They are taken off the queue while the items still live, before the hub and the
        // tray object give up their references.
        Told();
        hub.StopAll();
        tray->Release();
        traytest::DrainPosted();
        DestroyMainDialog();
    }

    // Puts all values into one package under the path "menus". The call must answer S_OK even when
    // a value is refused or skipped, so a test sees the difference in hub.names and Told, not in
    // the result.
    void File(const std::vector<qvidl_framework::DataValue>& values, LONGLONG sequence) {
        qvidl_framework::DataValuePackage package;
        package.path.AddTail(CStringW(u"menus"));
        package.sequence = sequence;
        for (const auto& value : values) package.dataValues.AddTail(value);
        EXPECT_EQ(tray->GetMenuItemsFromPackage(package), S_OK);
    }

    // What the main window was told, "+caption" or "-caption", in order.
    std::vector<std::string> Told() {
        std::vector<std::string> told;
        const HWND window = CQVTrayMainDialog::Instance()->m_hWnd;
        MSG message{};
        // The filter is a range, so messages numbered between the two are taken off the queue as
        // well; the next line drops them without a word in the result.
        while (::PeekMessageW(&message, window, QV_WM_UPDATEMENUITEMS, QV_WM_REMOVEMENUITEM, PM_REMOVE)) {
            if (message.message != QV_WM_UPDATEMENUITEMS && message.message != QV_WM_REMOVEMENUITEM) continue;
            // The post holds no reference, so the caption can be read only while someone else
            // still keeps the item.
            const auto* item = reinterpret_cast<CQVTrayMenuItem*>(message.lParam);
            told.push_back((message.message == QV_WM_UPDATEMENUITEMS ? "+" : "-") +
                           qv::ToUtf8(item->Caption().GetString()));
        }
        return told;
    }

    // The name an item is registered under: with the session text "1", the value "3" gives
    // "TrayMenuItem_3_1".
    static std::string Name(const std::string& value) {
        return "TrayMenuItem_" + value + "_" + qv::ToUtf8(qv::tray::SessionText());
    }

    qv::test::TempMachineRoot root;
    menutest::RegisteringHub hub;
    Tray* tray = nullptr;
};

TEST_F(MenuFilingTest, ValuesMakeUpdateAndRemoveItemsByTheirRules) {
    ItemFields scan;
    // Same record, different context: the first step shows that this alone keeps an item from
    // being made.
    ItemFields other = scan;
    other.context = 1;
    // Differs in the caption only. The update that carries it is still told as "+Scan now", so an
    // update announces the item again but leaves the caption it was made with.
    ItemFields renamed = scan;
    renamed.caption = u"Renamed";
    // The steps share one tray object, so their order matters. The registered names are the whole
    // list so far, while the told captions are those of the step alone. Making the item at
    // sequence 1 does not use that number up: the first update at 1 is taken, and the second at 1
    // is stale.
    const struct {
        const char* what;
        std::vector<qvidl_framework::DataValue> values;
        LONGLONG sequence;
        std::vector<std::string> registered;
        std::vector<std::string> told;
    } steps[] = {
        {"another context makes nothing", {menutest::MenuValue(u"9", &other, 0)}, 1, {}, {}},
        {"an unreadable value is skipped", {[] {
             // The null record leaves the value without a menu record, and the text added here
             // cannot be read as one.
             auto value = menutest::MenuValue(u"8", nullptr, 0);
             value.values.AddTail(CStringW(u"not a record"));
             return value;
         }()},
         1, {}, {}},
        {"a new name makes, registers and starts an item", {menutest::MenuValue(u"3", &scan, 0)}, 1, {Name("3")},
         {"+Scan now"}},
        {"the first update of a known item is taken", {menutest::MenuValue(u"3", &renamed, 1)}, 1, {Name("3")},
         {"+Scan now"}},
        {"the same sequence again is stale", {menutest::MenuValue(u"3", &scan, 1)}, 1, {Name("3")}, {}},
        {"a removal without text is skipped", {menutest::MenuValue(u"3", nullptr, 2)}, 2, {Name("3")}, {}},
        {"a removal tells the window and keeps the item", {menutest::MenuValue(u"3", &scan, 2)}, 2, {Name("3")},
         {"-Scan now"}},
        {"a stale removal is dropped", {menutest::MenuValue(u"3", &scan, 2)}, 2, {Name("3")}, {}},
        {"a removal of an unknown name does nothing", {menutest::MenuValue(u"4", &scan, 2)}, 3, {Name("3")}, {}},
        {"another update type is ignored", {menutest::MenuValue(u"5", &scan, 3)}, 3, {Name("3")}, {}},
        {"the item comes back after a removal", {menutest::MenuValue(u"3", &scan, 0)}, 4, {Name("3")},
         {"+Scan now"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        File(step.values, step.sequence);
        EXPECT_EQ(hub.names, step.registered);
        EXPECT_EQ(Told(), step.told);
    }
}

// A name the hub would cut could collide with another item's: it is refused.
TEST_F(MenuFilingTest, ANameLongerThanTheHubKeepsIsRefused) {
    ItemFields scan;
    const std::string session = qv::ToUtf8(qv::tray::SessionText());
    // "TrayMenuItem_" + value + "_" + session: 49 units fit, 50 do not.
    const std::u16string fits(49 - 14 - session.size(), u'x');
    const std::u16string longer = fits + u"y";
    // The longer name goes first, so the test also shows that a refusal does not stop the rest of
    // the package. With a one-digit session text, the name that fits has 34 x's: 13 + 34 + 1 + 1 =
    // 49.
    File({menutest::MenuValue(longer, &scan, 0), menutest::MenuValue(fits, &scan, 0)}, 1);
    ASSERT_EQ(hub.names.size(), 1u);
    EXPECT_EQ(hub.names[0], Name(qv::ToUtf8(fits)));
    EXPECT_EQ(hub.names[0].size(), 49u);
    EXPECT_EQ(Told(), std::vector<std::string>{"+Scan now"});
}

// The map keeps its own reference, so the item outlives the hub's, and a
// refused registration leaves nothing behind.
TEST_F(MenuFilingTest, TheMapHoldsItsOwnReferenceAndARefusedItemIsFreed) {
    ItemFields scan;
    hub.refuse = true;
    File({menutest::MenuValue(u"3", &scan, 0)}, 1);
    EXPECT_TRUE(hub.names.empty());
    hub.refuse = false;
    // The same name again, now accepted. Had the refused item stayed in the map, this would count
    // as an update and nothing would reach the hub.
    File({menutest::MenuValue(u"3", &scan, 0)}, 2);
    ASSERT_EQ(hub.objects.size(), 1u);
    IUnknown* item = hub.objects[0];
    // The map's, the hub's and the running worker's.
    EXPECT_EQ(menutest::References(item), 3u);
    // Keeps the pointer valid for the count below, whatever StopAll lets go. The count goes from 3
    // to 4 here, then loses the hub's and the worker's references, which leaves 2.
    item->AddRef();
    hub.StopAll();
    // The map's and the test's.
    EXPECT_EQ(menutest::References(item), 2u);
    File({menutest::MenuValue(u"3", &scan, 1)}, 3);
    // One post comes from making the item and one from the update after the hub let go, which can
    // reach the item only through the map. Nothing read the queue in between, so both are still
    // there.
    EXPECT_EQ(Told(), (std::vector<std::string>{"+Scan now", "+Scan now"}));
    item->Release();
}

}  // namespace
