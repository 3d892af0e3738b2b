// The main window's tray menu without a service: how service items are filed
// into the three lists, the menu laid out for the window's states (position,
// id, text, state and image of every row), and which request choosing each
// item sends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "alert_modal_capture.h"
#include "core/login_object.h"
#include "main_dialog_fixture.h"
#include "menu_test_support.h"
#include "win/gdi.h"
#include "win/gdiplus.h"
#include "win/menu.h"
#include "win/shellapi.h"

namespace qvtraytest {
namespace {

using menutest::ExposedItem;
using menutest::Fields;
using menutest::ItemFields;

// Gives the tests a login object whose signed-on state can be switched directly, so the menu's
// signed-in rows can be checked without signing in through a service.
class SignInBase : public CQVTrayLoginObject {
public:
    void SetSignedOn(bool on) { SetFlags(kSignedOn, on); }
};
using SignIn = CQVIDLObject<SignInBase>;

// One row of a menu: "id text" with G (greyed), C (checked) and B (images)
// marks, or "-" for a separator.
std::vector<std::string> Rows(HMENU menu) {
    // Rows are read back from the finished menu rather than from the window's lists, so the
    // strings show what a user would see, separators included.
    std::vector<std::string> rows;
    for (int position = 0; position < ::GetMenuItemCount(menu); ++position) {
        // With MIIM_STRING the call copies the caption into this buffer, and cch gives its size in
        // characters including the terminator, so captions compared here must stay under 128.
        WCHAR text[128] = {};
        MENUITEMINFOW info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_CHECKMARKS | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 128;
        ::GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info);
        // Separators are settled first, because they have no caption worth comparing. Two in a row
        // give two "-" entries, which the layout test relies on.
        if (info.fType & MFT_SEPARATOR) {
            rows.push_back("-");
            continue;
        }
        std::string row = std::to_string(info.wID) + " " + qv::ToUtf8(text);
        std::string marks;
        if (info.fState & MFS_GRAYED) marks += "G";
        if (info.fState & MFS_CHECKED) marks += "C";
        // A bitmap in either check-mark slot counts as an image. B therefore says that an image is
        // attached, not which one or in which state it shows.
        if (info.hbmpChecked != nullptr || info.hbmpUnchecked != nullptr) marks += "B";
        if (!marks.empty()) row += " [" + marks + "]";
        rows.push_back(row);
    }
    return rows;
}

// Owns a real main dialog driven by messages sent straight to its window, with a capturing hub in
// place of the service. Tests file items, call Prepared() so the items get their command ids, then
// send WM_COMMAND and look at what the hub captured.
class MenuWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Refused timer calls, the notification area and menu scripts outlive a single test, so
        // they are cleared before the dialog exists. The check at the end of TearDown then covers
        // this test alone.
        qv::messages::ClearRefusedTimerCalls();
        qv::shell::ResetNotificationArea();
        qv::menus::ResetMenuScripts();
        qv::tray::RegisterTrayTemplates();
        m_module.Init(nullptr, nullptr);
        m_module.AddMessageLoop(&m_loop);
        m_dialog = new ScriptedMainDialog(nullptr, &m_module);
        ASSERT_NE(m_dialog->Create(nullptr), nullptr);
        // The usual state for these tests is a finished installation. Without it the open, sign-in
        // and service rows would be greyed, as the last part of the layout test shows.
        m_dialog->SetInstallSucceeded(true);
    }
    void TearDown() override {
        // The order matters: closing the menu sends messages to the dialog's window, so it comes
        // before the window is destroyed, and the window goes before the C++ object behind it is
        // deleted. The test's own item references are given up after that.
        CloseMenu();
        if (::IsWindow(m_dialog->m_hWnd)) m_dialog->DestroyWindow();
        delete m_dialog;
        for (ExposedItem* item : m_items) item->GetUnknown()->Release();
        m_module.RemoveMessageLoop();
        EXPECT_TRUE(qv::messages::RefusedTimerCalls().empty());
    }

    // An item named `name`, filed through the window's message as the tray object posts it.
    ExposedItem* File(const std::u16string& name, const ItemFields& fields) {
        // SendMessage returns after the window has handled the item, so the lists can be checked
        // at once. The cast to CQVTrayMenuItem comes before the cast to LPARAM because an integer
        // carries no type, and the receiver could not adjust the pointer itself.
        ExposedItem* item = menutest::MakeItem(&m_hub, m_dialog->m_hWnd, name, fields);
        EXPECT_NE(item, nullptr);
        m_dialog->SendMessage(QV_WM_UPDATEMENUITEMS, 0, reinterpret_cast<LPARAM>(static_cast<CQVTrayMenuItem*>(item)));
        // Refused items are kept too, since MakeItem gave the test a reference to them that
        // TearDown must release.
        m_items.push_back(item);
        return item;
    }

    // The repository value `name` under "Flags" for every item.
    void SetFlag(const char16_t* name, bool on) {
        // The package path and the value name together match a source such as "Flags\Checked". The
        // update goes directly to the items filed so far; an item filed later does not get it, so
        // tests file first and set flags afterwards.
        qvidl_framework::DataValuePackage package;
        package.path.AddTail(CStringW(u"Flags"));
        qvidl_framework::DataValue value;
        value.valueName = name;
        value.values.AddTail(CStringW(on ? u"true" : u"false"));
        package.dataValues.AddTail(value);
        CQVSerializableList<qvidl_framework::DataValuePackage> packages;
        packages.AddTail(package);
        for (ExposedItem* item : m_items) item->DataValuesUpdate(&packages, nullptr);
    }

    // The popup of menu 202 as the icon shows it, prepared by the window.
    std::vector<std::string> Prepared() {
        // A fresh copy of the menu is loaded for each call, so rows from an earlier state cannot
        // leak into the result. Preparing also assigns the command ids that later WM_COMMAND
        // messages use, so a test must call this before choosing an item.
        CloseMenu();
        m_menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(202));
        const HMENU popup = ::GetSubMenu(m_menu, 0);
        m_dialog->PrepareMenu(popup);
        return Rows(popup);
    }
    void CloseMenu() {
        // Both Prepared() and TearDown call this, and a test may have no menu open, so a null
        // handle means there is nothing to do.
        if (m_menu == nullptr) return;
        // The window is told that the popup opened and that the menu loop ended while the handle
        // is still valid. Destroying the loaded menu afterwards also destroys its popup.
        m_dialog->SendMessage(WM_INITMENU, reinterpret_cast<WPARAM>(::GetSubMenu(m_menu, 0)));
        m_dialog->SendMessage(WM_EXITMENULOOP);
        ::DestroyMenu(m_menu);
        m_menu = nullptr;
    }

    // Gives the object names, not the captions, in list order, so a test can tell apart items that
    // share a caption.
    std::vector<std::string> Names(CQVTrayMainDialog::MenuListIndex which) const {
        std::vector<std::string> names;
        for (const auto& entry : m_dialog->MenuItems(which)) names.push_back(qv::ToUtf8(entry.item->Name().GetString()));
        return names;
    }

    // Members are destroyed in reverse order, so the machine root, declared first, outlasts the
    // hub, the module and the message loop.
    qv::test::TempMachineRoot m_root;
    menutest::RegisteringHub m_hub;
    CAppModule m_module;
    CMessageLoop m_loop;
    ScriptedMainDialog* m_dialog = nullptr;
    // One reference is held for each entry, released in TearDown.
    std::vector<ExposedItem*> m_items;
    HMENU m_menu = nullptr;
};

// Types 3 and 4 go to the top list, 1 to the middle and 2 to the check list; 0 and 5 are refused.
// Within a list the lower order comes first and equal orders keep filing order: "b" has 1, "a" and
// "c" both have 5, giving b, a, c.
TEST_F(MenuWindowTest, ItemsAreFiledByTypeInOrderOnceByName) {
    const LONG updates = CQVTrayMainDialog::MenuUpdateCount();
    File(u"a", Fields(u"A", 3, 5));
    File(u"b", Fields(u"B", 4, 1));
    File(u"c", Fields(u"C", 3, 5));
    File(u"d", Fields(u"D", 1, 2));
    File(u"e", Fields(u"E", 2, 0));
    // Has the same name and list as the first item, so it is refused. Its order of 0 would have
    // put it first had it been accepted.
    ExposedItem* twin = File(u"a", Fields(u"A again", 3, 0));
    ExposedItem* plain = File(u"f", Fields(u"Separator", 0, 0));
    ExposedItem* unknown = File(u"g", Fields(u"Unknown", 5, 0));
    EXPECT_EQ(Names(CQVTrayMainDialog::kTopMenuList), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(Names(CQVTrayMainDialog::kMiddleMenuList), std::vector<std::string>{"d"});
    EXPECT_EQ(Names(CQVTrayMainDialog::kCheckMenuList), std::vector<std::string>{"e"});
    // Eight items were sent and three refused, so the counter moves by five. The difference is
    // compared because the counter is static and may already have been raised by earlier tests.
    EXPECT_EQ(CQVTrayMainDialog::MenuUpdateCount() - updates, 5);
    // Refused items keep only the test's reference.
    for (ExposedItem* refused : {twin, plain, unknown}) EXPECT_EQ(menutest::References(refused->GetUnknown()), 1u);
    // One reference is the test's and the other is the list's.
    EXPECT_EQ(menutest::References(m_items[0]->GetUnknown()), 2u);

    // The twin was never filed, yet sending it removes the first "a": removal goes by name, not by
    // pointer. The list's reference goes with it, leaving the test's one.
    m_dialog->SendMessage(QV_WM_REMOVEMENUITEM, 0, reinterpret_cast<LPARAM>(static_cast<CQVTrayMenuItem*>(twin)));
    EXPECT_EQ(Names(CQVTrayMainDialog::kTopMenuList), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(menutest::References(m_items[0]->GetUnknown()), 1u);
    // A null item is reported as a failure on removal, but an update without an item returns 0.
    EXPECT_EQ(m_dialog->SendMessage(QV_WM_REMOVEMENUITEM, 0, 0), E_FAIL);
    EXPECT_EQ(m_dialog->SendMessage(QV_WM_UPDATEMENUITEMS, 0, 0), 0);
}

TEST_F(MenuWindowTest, TheMenuIsLaidOutForEachState) {
    // The rows that close the menu while nobody is signed in. Tests for a signed-in user or an
    // unfinished installation write out their rows in full, because these texts and marks change.
    const std::vector<std::string> fixedTail = {"32806 Help", "32805 Launch My Account [G]", "32809 Sign In",
                                                "32808 &Shutdown"};
    // Takes the head by value so the fixed rows can be appended without touching the caller's
    // list.
    auto with = [&](std::vector<std::string> head) {
        head.insert(head.end(), fixedTail.begin(), fixedTail.end());
        return head;
    };
    const std::string open = "32783 &Open Quorvel Security... [B]";

    EXPECT_EQ(Prepared(), with({open, "-", "-"})) << "no service items: two separators in a row";

    m_dialog->SetBetaEnabled(true);
    EXPECT_EQ(Prepared(), with({open, "-", "-", "32813 Beta Feedback"}));
    m_dialog->SetBetaEnabled(false);

    {
        // A login object that is not signed on must give the same rows as none at all. Once it is
        // signed on, the account row is enabled and "Sign In" becomes "Sign Out". Releasing it
        // brings back the signed-out rows that the later checks expect.
        SignIn* signIn = nullptr;
        ASSERT_EQ(SignIn::CreateInstance(&signIn), S_OK);
        signIn->AddRef();
        EXPECT_EQ(Prepared(), with({open, "-", "-"})) << "signed out";
        signIn->SetSignedOn(true);
        EXPECT_EQ(Prepared(), (std::vector<std::string>{open, "-", "-", "32806 Help", "32805 Launch My Account",
                                                         "32809 Sign Out", "32808 &Shutdown"}));
        signIn->Release();
    }

    // Ids are handed out from the bottom up, starting at 2025 for the last visible service item.
    // With two top and two check items the rows read 2028, 2027, 2026, 2025.
    ItemFields top = Fields(u"Top &one", 3, 1);
    top.iconId = 1002;
    File(u"t1", top);
    File(u"t2", Fields(u"Top two", 4, 2));
    ItemFields check = Fields(u"Checked", 2, 1);
    check.valueSource = u"Flags\\Checked";
    check.iconId = 1002;  // a check item never shows an image
    File(u"c1", check);
    ItemFields off = Fields(u"Disabled", 2, 2);
    // No value has arrived for this source yet, so the item is greyed until the flag is set to
    // true further down.
    off.enabledSource = u"Flags\\Enabled";
    File(u"c2", off);
    SetFlag(u"Checked", true);
    // Top and check blocks alone are still parted by one separator.
    EXPECT_EQ(Prepared(), with({open, "-", "2028 Top &one [B]", "2027 Top two", "-", "2026 Checked [C]",
                                "2025 Disabled [G]", "-"}));

    ItemFields middle = Fields(u"Middle", 1, 0);
    // While this source has no value the item takes neither a row nor an id, so the other items
    // keep their numbers. Once it is visible, the rows above it move up by one: "Top &one" goes
    // from 2028 to 2029.
    middle.visibleSource = u"Flags\\Visible";
    File(u"m1", middle);
    EXPECT_EQ(Prepared(), with({open, "-", "2028 Top &one [B]", "2027 Top two", "-", "2026 Checked [C]",
                                "2025 Disabled [G]", "-"}))
        << "an item not visible is not shown";
    SetFlag(u"Visible", true);
    SetFlag(u"Enabled", true);
    SetFlag(u"Checked", false);
    EXPECT_EQ(Prepared(), with({open, "-", "2029 Top &one [B]", "2028 Top two", "-", "2027 Middle", "-",
                                "2026 Checked", "2025 Disabled", "-"}));

    // With the installation not succeeded, the open, service and sign-in rows are greyed, while
    // Help and Shutdown stay available. Images and ids are unaffected.
    m_dialog->SetInstallSucceeded(false);
    EXPECT_EQ(Prepared(), (std::vector<std::string>{"32783 &Open Quorvel Security... [GB]", "-",
                                                     "2029 Top &one [GB]", "2028 Top two [G]", "-",
                                                     "2027 Middle [G]", "-", "2026 Checked [G]",
                                                     "2025 Disabled [G]", "-", "32806 Help",
                                                     "32805 Launch My Account [G]", "32809 Sign In [G]",
                                                     "32808 &Shutdown"}));
}

// The menu shows top, middle, then check items, whatever order they were filed in, so numbering
// from the bottom gives firewall 2025, update 2026 and scan 2027.
TEST_F(MenuWindowTest, ChoosingEachItemSendsExactlyItsRequest) {
    ItemFields scan = Fields(u"Scan", 3, 1);
    ItemFields update = Fields(u"Update", 1, 1);
    update.actionId = 9;
    update.destination = u"Updater";
    // A static source changes the request: it is sent as RequestActionWithDataPath, with the text
    // split at the backslash into the path "Update", "Now". The other two items send an empty
    // list.
    update.staticSource = u"Update\\Now";
    ItemFields firewall = Fields(u"Firewall", 2, 1);
    firewall.actionId = 11;
    firewall.destination = u"Firewall";
    File(u"scan", scan);
    File(u"update", update);
    File(u"firewall", firewall);
    Prepared();
    const struct {
        WORD id;
        std::string request;
    } cases[] = {
        {2025, "RequestActionWithData ActionBroker \"Firewall\"~\"\"\"firewall\"~\"\"11~\"\"[]"},
        {2026, "RequestActionWithDataPath ActionBroker \"Updater\"~\"\"\"update\"~\"\"9~\"\"[\"Update\",\"Now\"]"},
        {2027, "RequestActionWithData ActionBroker \"Scanner\"~\"\"\"scan\"~\"\"7~\"\"[]"},
    };
    for (const auto& c : cases) {
        // Comparing with the count before the choice shows that one choice sends one request, not
        // merely that the right one is last.
        const std::size_t before = m_hub.Sends().size();
        m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(c.id, 0));
        const auto requests = menutest::Requests(m_hub);
        ASSERT_EQ(requests.size(), before + 1) << c.id;
        EXPECT_EQ(requests.back(), c.request);
    }
    const std::size_t before = m_hub.Sends().size();
    // One past the highest id given out here. No item holds it, so the command fails and nothing
    // reaches the hub.
    EXPECT_EQ(m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(2028, 0)), E_FAIL);
    EXPECT_EQ(m_hub.Sends().size(), before);
}

// An item for the tray's own test actions runs one here, and an item that
// asks the user first sends nothing until the user answers.
TEST_F(MenuWindowTest, TestActionsRunHereAndAskingItemsSendNothingYet) {
    ItemFields test = Fields(u"Installing?", 1, 1);
    // This destination is handled inside the tray: the action opens one modal, which the capture
    // records, and no request goes to the hub.
    test.destination = u"TrayActionHandler";
    test.actionId = 8;
    ItemFields ask = Fields(u"Ask first", 1, 2);
    ask.userResponseRequired = true;
    File(u"test", test);
    File(u"ask", ask);
    Prepared();
    // Must exist before the command is sent, so that the modal the action opens is captured.
    qv::test::ModalCapture modal;
    // The test item has the lower order and so the higher id, 2026; the asking item below it gets
    // 2025.
    m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(2026, 0));
    EXPECT_EQ(modal.Shown().size(), 1u);
    m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(2025, 0));
    EXPECT_TRUE(m_hub.Sends().empty());
}

// Names are unique within a list, not across lists, so both "twin" items are accepted and a run by
// name must reach both, but not "other".
TEST_F(MenuWindowTest, ARunByNameRunsEveryItemOfThatName) {
    File(u"twin", Fields(u"Top", 3, 1));
    File(u"twin", Fields(u"Middle", 1, 1));
    File(u"other", Fields(u"Other", 1, 2));
    ASSERT_TRUE(CQVTrayMainDialog::PostRunMenuItem(m_dialog->m_hWnd, u"twin"));
    // The run is posted rather than sent, so nothing happens until messages are pumped.
    ASSERT_TRUE(PumpUntil([&] { return m_hub.Sends().size() >= 2; }));
    PumpUntil([] { return true; }, std::chrono::milliseconds(0));
    EXPECT_EQ(m_hub.Sends().size(), 2u);
    // A run message without a name must be survived; nothing is checked after it.
    m_dialog->SendMessage(QV_WM_RUNMENUITEM, 0, 0);
}

TEST_F(MenuWindowTest, OnlyTheFirstHundredVisibleItemsCanBeChosen) {
    // With 101 items numbered from the bottom, the first item gets 2025 + 100 = 2125 and the last
    // gets 2025. Ids that can be chosen end at 2124, a hundred in all, so the item left out is the
    // one in the top row.
    for (int i = 0; i < 101; ++i) File(u"item" + qv::ToUtf16(std::to_string(i)), Fields(u"Item", 1, i));
    Prepared();
    const auto& list = m_dialog->MenuItems(CQVTrayMainDialog::kMiddleMenuList);
    EXPECT_EQ(list.front().commandId, 2125u);
    EXPECT_EQ(list.back().commandId, 2025u);
    m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(2125, 0));
    EXPECT_TRUE(m_hub.Sends().empty());
    m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(2124, 0));
    EXPECT_EQ(m_hub.Sends().size(), 1u);
}

// With fixed metrics every glyph is a box half an em wide, so a caption that
// drew or measured its "&" would show one box more.
TEST_F(MenuWindowTest, CaptionsAreMeasuredAndDrawnWithTheHotKeyPrefixHidden) {
    // The former engine is kept and put back at the end, so later tests do not inherit the fixed
    // metrics.
    const qv::TextEngine previous = qv::SetTextEngine(qv::TextEngine::FixedMetrics);
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    const HMENU menu = ::CreatePopupMenu();
    const struct {
        UINT id;
        const char16_t* text;
    } captions[] = {{2025, u"AB"}, {2026, u"&A&B"}, {2027, u"A&&B"}};
    for (const auto& caption : captions) ::AppendMenuW(menu, MF_STRING, caption.id, caption.text);
    // WM_MEASUREITEM carries an item id but no menu handle, so the window has to learn first which
    // menu is open.
    m_dialog->SendMessage(WM_INITMENU, reinterpret_cast<WPARAM>(menu));

    const HDC screen = ::GetDC(nullptr);
    const HDC dc = ::CreateCompatibleDC(screen);
    // Made from the screen's context, because a fresh memory context holds a monochrome bitmap and
    // one made from it would lose the colours counted below.
    const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 120, 20);
    const HGDIOBJ old = ::SelectObject(dc, bitmap);
    std::vector<UINT> widths;
    std::vector<int> ink;
    for (const auto& caption : captions) {
        MEASUREITEMSTRUCT measure;
        measure.CtlType = ODT_MENU;
        measure.itemID = caption.id;
        m_dialog->SendMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure));
        widths.push_back(measure.itemWidth);
        DRAWITEMSTRUCT draw;
        draw.CtlType = ODT_MENU;
        draw.itemID = caption.id;
        draw.itemAction = ODA_DRAWENTIRE;
        draw.hwndItem = reinterpret_cast<HWND>(menu);
        draw.hDC = dc;
        draw.rcItem = RECT{0, 0, 120, 20};
        m_dialog->SendMessage(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw));
        int count = 0;
        // The item rectangle covers the whole bitmap, so this scan sees all that was drawn. Pixels
        // of exactly this grey count as ink.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 120; ++x) count += ::GetPixel(dc, x, y) == RGB(51, 51, 51) ? 1 : 0;
        ink.push_back(count);
    }
    EXPECT_EQ(widths[0], widths[1]);
    EXPECT_GT(widths[2], widths[1]) << "a doubled prefix is one shown \"&\"";
    // Guards the equality below, which would also hold if nothing had been drawn.
    EXPECT_GT(ink[0], 0);
    EXPECT_EQ(ink[0], ink[1]);
    EXPECT_GT(ink[2], ink[1]);
    EXPECT_EQ(m_dialog->MeasuredItemCount(), 3);

    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    ::ReleaseDC(nullptr, screen);
    m_dialog->SendMessage(WM_EXITMENULOOP);
    ::DestroyMenu(menu);
    Gdiplus::GdiplusShutdown(token);
    qv::SetTextEngine(previous);
}

}  // namespace
}  // namespace qvtraytest
