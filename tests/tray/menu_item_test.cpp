// One service menu item on the test thread: how its record becomes paths and
// flags, when it tells the main window and subscribes, how repository values
// move its flags, and the exact request its action sends.
#include <gtest/gtest.h>

#include "menu_test_support.h"
#include "temp_machine_root.h"
#include "win/dialog.h"
#include "win/system.h"
#include "win/window.h"

namespace {

using menutest::ExposedItem;
using menutest::ItemFields;

std::string Narrow(const CStringW& text) { return qv::ToUtf8(text.GetString()); }

// The length goes in as the buffer's size in characters. The table below needs the real account
// name because sources of item type 4 are placed under it.
std::string UserName() {
    WCHAR name[260] = {};
    DWORD length = 260;
    GetUserNameW(name, &length);
    return qv::ToUtf8(name);
}

// A check item whose three flags each follow a value.
ItemFields ThreeSources() {
    ItemFields fields;
    fields.itemType = 2;
    // This source and the next share the path "Scan" and differ in the value name, which lets the
    // tests tell apart matching by path and matching by name.
    fields.enabledSource = u"Scan\\Ready";
    fields.visibleSource = u"Scan\\Show";
    fields.valueSource = u"Firewall\\On";
    return fields;
}

// Drives one item by hand: the tests call RunStart and RunStop themselves, so no worker thread is
// involved and posts and requests can be counted right after each call. A window that is never
// shown stands in for the main window, and the hub records what the item sends.
class MenuItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = ::CreateWindowExW(0, WC_STATICW, u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(ExposedItem::CreateInstance(&item), S_OK);
        item->GetUnknown()->AddRef();
        // Set before any record or start, because the second of those two steps posts to this
        // window at once.
        item->window = window;
        // The name given here is the one the expected requests carry as the sender.
        item->Attach(static_cast<IQVInterop*>(&hub), u"local", u"TrayMenuItem_3_1");
        item->SetObjectName(u"TrayMenuItem_3_1");
    }
    void TearDown() override {
        item->GetUnknown()->Release();
        ::DestroyWindow(window);
    }

    // The WM_USER+100 posts waiting for the window, each naming the item.
    int TakePosts() {
        int posts = 0;
        MSG message{};
        // Both ends of the filter are the same message, so nothing else in the queue is touched.
        while (::PeekMessageW(&message, window, QV_WM_UPDATEMENUITEMS, QV_WM_UPDATEMENUITEMS, PM_REMOVE)) {
            // The item is turned into its base pointer before the comparison, because readers cast
            // lParam back to CQVTrayMenuItem and a base can lie at another address than the whole
            // object.
            EXPECT_EQ(message.lParam, reinterpret_cast<LPARAM>(static_cast<CQVTrayMenuItem*>(item)));
            ++posts;
        }
        return posts;
    }

    qv::test::TempMachineRoot root;
    menutest::RegisteringHub hub;
    HWND window = nullptr;
    ExposedItem* item = nullptr;
};

TEST_F(MenuItemTest, RecordSourcesBecomePathsValueNamesAndFirstFlags) {
    const std::string user = UserName();
    // The last component of a source is the value's name and the rest is its path: "A\\B\\On"
    // gives "A/B/" and "On", while "Show" gives an empty path. Type 4 puts "Users/<user>/" in
    // front, but not for an empty source. A flag with a source starts off until a value arrives;
    // without one, enabled and visible start on. Checked starts off either way.
    const struct {
        INT type;
        const char16_t* enabled;
        const char16_t* visible;
        const char16_t* value;
        std::string enabledPath, enabledName, visiblePath, visibleName, valuePath, valueName;
        bool enabledAtFirst, visibleAtFirst;
    } cases[] = {
        {1, u"", u"", u"", "", "", "", "", "", "", true, true},
        {1, u"Scan\\Ready", u"", u"", "Scan/", "Ready", "", "", "", "", false, true},
        {2, u"A\\B\\On", u"Show", u"A\\Checked", "A/B/", "On", "", "Show", "A/", "Checked", false, false},
        {4, u"Scan\\Ready", u"", u"", "Users/" + user + "/Scan/", "Ready", "", "", "", "", false, true},
        {4, u"", u"", u"Mode", "", "", "", "", "Users/" + user + "/", "Mode", true, true},
    };
    for (const auto& c : cases) {
        // A fresh item per row, so that no path or flag is left over from the row before.
        ExposedItem* one = nullptr;
        ASSERT_EQ(ExposedItem::CreateInstance(&one), S_OK);
        one->GetUnknown()->AddRef();
        ItemFields fields;
        fields.itemType = c.type;
        fields.enabledSource = c.enabled;
        fields.visibleSource = c.visible;
        fields.valueSource = c.value;
        one->SetFromMenuItem(menutest::Record(fields));
        SCOPED_TRACE(qv::ToUtf8(c.enabled) + " | " + qv::ToUtf8(c.visible) + " | " + qv::ToUtf8(c.value));
        EXPECT_EQ(Narrow(one->EnabledPathText()), c.enabledPath);
        EXPECT_EQ(Narrow(one->EnabledValueName()), c.enabledName);
        EXPECT_EQ(Narrow(one->VisiblePathText()), c.visiblePath);
        EXPECT_EQ(Narrow(one->VisibleValueName()), c.visibleName);
        EXPECT_EQ(Narrow(one->ValuePathText()), c.valuePath);
        EXPECT_EQ(Narrow(one->CheckedValueName()), c.valueName);
        EXPECT_EQ(one->IsEnabled(), c.enabledAtFirst);
        EXPECT_EQ(one->IsVisible(), c.visibleAtFirst);
        EXPECT_FALSE(one->IsChecked());
        one->GetUnknown()->Release();
    }
}

// The window hears of the item once, after both steps, in either order.
TEST_F(MenuItemTest, TellsTheWindowOnceAfterItsFieldsAndItsStart) {
    ItemFields fields;
    fields.enabledSource = u"Scan\\Ready";
    item->SetFromMenuItem(menutest::Record(fields));
    // Fields alone are not enough: before the start there is neither a post nor a subscription.
    EXPECT_EQ(TakePosts(), 0);
    EXPECT_TRUE(hub.Sends().empty());
    item->RunStart();
    EXPECT_EQ(TakePosts(), 1);
    // A second start must not repeat anything: no new post, and the count of sends below is still
    // one.
    item->RunStart();
    EXPECT_EQ(TakePosts(), 0);
    EXPECT_TRUE(item->IsSubscribed());
    ASSERT_EQ(hub.Sends().size(), 1u);
    EXPECT_EQ(hub.Sends()[0].method, "DataSubscribe");

    // The other order: start first, then the fields. This item has no hub attached, which is
    // enough here because its record names no sources and so asks for no subscription.
    ExposedItem* late = nullptr;
    ASSERT_EQ(ExposedItem::CreateInstance(&late), S_OK);
    late->GetUnknown()->AddRef();
    late->window = window;
    late->RunStart();
    EXPECT_EQ(TakePosts(), 0);
    late->SetFromMenuItem(menutest::Record(ItemFields{}));
    MSG message{};
    EXPECT_TRUE(::PeekMessageW(&message, window, QV_WM_UPDATEMENUITEMS, QV_WM_UPDATEMENUITEMS, PM_REMOVE));
    late->GetUnknown()->Release();
}

TEST_F(MenuItemTest, SubscribesToEachSourcePathAndUnsubscribesAtStop) {
    item->SetFromMenuItem(menutest::Record(ThreeSources()));
    item->RunStart();
    item->RunStop();
    // The second stop sends nothing, which is why the expected list ends with a single
    // DataUnsubscribeAll.
    item->RunStop();
    // Subscriptions go out in the order enabled, visible, value. Equal paths are not merged: Ready
    // and Show both lie under "Scan", so that path is asked for twice. One request then ends them
    // all.
    const std::vector<std::string> expected = {
        "DataSubscribe DataRepository \"TrayMenuItem_3_1\"~\"\"[\"Scan\"]",
        "DataSubscribe DataRepository \"TrayMenuItem_3_1\"~\"\"[\"Scan\"]",
        "DataSubscribe DataRepository \"TrayMenuItem_3_1\"~\"\"[\"Firewall\"]",
        "DataUnsubscribeAll DataRepository \"TrayMenuItem_3_1\"",
    };
    EXPECT_EQ(menutest::Requests(hub), expected);
    EXPECT_FALSE(item->IsSubscribed());
}

TEST_F(MenuItemTest, AnItemWithoutSourcesIsShownAndEnabledWithoutAnySubscription) {
    item->SetFromMenuItem(menutest::Record(ItemFields{}));
    item->RunStart();
    EXPECT_TRUE(item->IsEnabled());
    EXPECT_TRUE(item->IsVisible());
    // Without a source there is nothing to subscribe to, so the item counts as not subscribed even
    // though it has started.
    EXPECT_FALSE(item->IsSubscribed());
    EXPECT_TRUE(hub.Sends().empty());
}

TEST_F(MenuItemTest, RepositoryValuesMoveTheFlagsOfTheirOwnPathAndName) {
    // The item is never started here; values are handed to it directly, so matching depends on the
    // record alone.
    item->SetFromMenuItem(menutest::Record(ThreeSources()));
    // The flags carry over from row to row, so a row that must be ignored repeats the flags above
    // it. Only the text "true", in upper or lower case, turns a flag on: "yes" at sequence 7 turns
    // enabled off. The row at 6 is then too old to turn it on again, while the next one at 7 does.
    const struct {
        std::vector<const char16_t*> path;
        const char16_t* name;
        const char16_t* text;
        LONGLONG sequence;
        bool enabled, visible, checked;
    } steps[] = {
        {{u"Scan"}, u"Ready", u"TRUE", 1, true, false, false},
        {{u"Scan"}, u"Show", u"true", 2, true, true, false},
        {{u"Firewall"}, u"On", u"True", 3, true, true, true},
        {{u"Firewall"}, u"on", u"false", 4, true, true, true},   // names compare with case
        {{u"scan"}, u"Ready", u"false", 5, true, true, true},    // and so do paths
        {{u"Scan", u"Deeper"}, u"Ready", u"false", 6, true, true, true},
        {{u"Scan"}, u"Ready", u"yes", 7, false, true, true},
        {{u"Scan"}, u"Ready", u"true", 6, false, true, true},     // older than the last one taken
        {{u"Scan"}, u"Ready", u"true", 7, true, true, true},      // as old: a service without sequences
        {{u"Firewall"}, u"On", u"", 8, true, true, false},        // no text is off
    };
    for (const auto& step : steps) {
        qvidl_framework::DataValuePackage package;
        package.sequence = step.sequence;
        for (const char16_t* component : step.path) package.path.AddTail(CStringW(component));
        qvidl_framework::DataValue value;
        value.valueName = step.name;
        // An empty text in the table means a value with no text at all, not one that holds an
        // empty string.
        if (*step.text != 0) value.values.AddTail(CStringW(step.text));
        package.dataValues.AddTail(value);
        CQVSerializableList<qvidl_framework::DataValuePackage> packages;
        packages.AddTail(package);
        bool initial = false;
        EXPECT_EQ(item->DataValuesUpdate(&packages, &initial), S_OK);
        SCOPED_TRACE(qv::ToUtf8(step.name) + "=" + qv::ToUtf8(step.text) + " #" + std::to_string(step.sequence));
        EXPECT_EQ(item->IsEnabled(), step.enabled);
        EXPECT_EQ(item->IsVisible(), step.visible);
        EXPECT_EQ(item->IsChecked(), step.checked);
    }
}

TEST_F(MenuItemTest, TheActionSendsItsDataOrItsDataPathToTheDestination) {
    // Without a static source the action sends an empty data list; with one it uses the other
    // method and sends the path's components. The second source has a doubled backslash after
    // "Scan", and the empty component between the two is dropped.
    const struct {
        const char16_t* staticSource;
        std::string request;
    } cases[] = {
        {u"", "RequestActionWithData ActionBroker \"Scanner\"~\"\"\"TrayMenuItem_3_1\"~\"\"7~\"\"[]"},
        {u"Scan\\\\Quick\\Now", "RequestActionWithDataPath ActionBroker \"Scanner\"~\"\"\"TrayMenuItem_3_1\"~"
                                "\"\"7~\"\"[\"Scan\",\"Quick\",\"Now\"]"},
    };
    for (const auto& c : cases) {
        ExposedItem* one = nullptr;
        ASSERT_EQ(ExposedItem::CreateInstance(&one), S_OK);
        one->GetUnknown()->AddRef();
        // A hub for this row alone, so its list of requests must be exactly the one the action
        // sent.
        qv::test::CapturingInterop sent;
        one->Attach(static_cast<IQVInterop*>(&sent), u"local", u"TrayMenuItem_3_1");
        ItemFields fields;
        fields.staticSource = c.staticSource;
        one->SetFromMenuItem(menutest::Record(fields));
        EXPECT_EQ(one->PerformAction(), S_OK);
        EXPECT_EQ(menutest::Requests(sent), std::vector<std::string>{c.request});
        // The item was attached to a local object, so it is shut down and released before that
        // object goes out of scope.
        one->Uninitialize();
        one->GetUnknown()->Release();
    }
}

TEST_F(MenuItemTest, NewerSequencesAreTakenAndEqualOrOlderOnesAreStale) {
    // The value carries no record; the sequence alone decides the answer. An equal sequence is
    // stale here, unlike in DataValuesUpdate, which takes it.
    const qvidl_framework::DataValue value = menutest::MenuValue(u"3", nullptr, 1);
    const struct {
        LONGLONG sequence;
        HRESULT result;
    } steps[] = {{0, S_OK}, {0, static_cast<HRESULT>(0x8004020E)}, {5, S_OK}, {4, static_cast<HRESULT>(0x8004020E)},
                 {6, S_OK}};
    // Starting at -1 lets a first sequence of 0 count as newer. From there 0 is taken, the second
    // 0 is stale, 5 is taken, 4 is stale and leaves 5 standing, and 6 is taken.
    EXPECT_EQ(item->LastSequence(), -1);
    for (const auto& step : steps) EXPECT_EQ(item->TakeIfNewer(step.sequence, value), step.result) << step.sequence;
    EXPECT_EQ(item->LastSequence(), 6);
}

}  // namespace
