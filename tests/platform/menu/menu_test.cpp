// Menus as records (templates, items, states, item information) and popups
// shown for a window, driven by scripts.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "message_recorder.h"
#include "temp_machine_root.h"
#include "win/clock.h"
#include "win/desktop.h"
#include "win/detail/owner_work.h"
#include "win/menu.h"
#include "win/utf.h"
#include "win/window.h"

namespace {

// Carries a number in the pointer itself, as the Win32 resource calls expect for ids; the result
// must not be read as a string.
LPCWSTR Id(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(id)); }
HBITMAP FakeBitmap(std::uintptr_t n) { return reinterpret_cast<HBITMAP>(n); }

// The tray's menu 202, as its program declares it.
qv::menus::MenuTemplate TrayMenu() {
    return {{MF_POPUP,
             0,
             u"_POPUP_",
             {
                 {MF_STRING, 32783, u"&Open User Interface...", {}},
                 {MF_SEPARATOR, 0, u"", {}},
                 {MF_SEPARATOR, 0, u"", {}},
                 {MF_STRING, 32813, u"Beta Feedback", {}},
                 {MF_STRING, 32806, u"Help", {}},
                 {MF_STRING, 32805, u"Launch My Account", {}},
                 {MF_STRING, 32809, u"Sign In", {}},
                 {MF_STRING, 32808, u"&Shutdown", {}},
             }}};
}

std::u16string TextAt(HMENU menu, UINT position) {
    // Zeroed, so a failed lookup gives an empty string. Longer texts are cut at 63 characters.
    WCHAR buffer[64] = {};
    GetMenuStringW(menu, position, buffer, 64, MF_BYPOSITION);
    return buffer;
}

// Ids and texts of a menu, separators as "-".
std::vector<std::u16string> Layout(HMENU menu) {
    std::vector<std::u16string> out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        // The state is asked first because a separator has no text to show. Meant for menus of
        // plain items: for a popup the upper byte of the state is its item count, and a count of 8
        // sets the same bit as MF_SEPARATOR.
        if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR)
            out.push_back(u"-");
        else
            out.push_back(TextAt(menu, static_cast<UINT>(i)));
    }
    return out;
}

// Checks each test for leaked menus. A menu attached to another is destroyed with it, so a test
// destroys its outermost menus and those it has detached, and the live count must return to the
// value taken in SetUp.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        live_ = qv::menus::LiveMenuCount();
        qv::menus::RegisterMenuTemplate(202, TrayMenu());
    }
    void TearDown() override { EXPECT_EQ(qv::menus::LiveMenuCount(), live_) << "menus leaked"; }
    std::size_t live_ = 0;
};

TEST_F(MenuTest, TheTrayMenuLoadsFromItsTemplate) {
    HMENU bar = LoadMenuW(nullptr, Id(202));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetMenuItemCount(bar), 1);
    HMENU popup = GetSubMenu(bar, 0);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(GetMenuItemID(bar, 0), static_cast<UINT>(-1)) << "a popup has no command";
    // The popup has 8 items, so the state holds 8 in the bits above the low byte.
    EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION) >> 8, 8u) << "a popup reports its item count";
    const std::vector<std::u16string> expected{u"&Open User Interface...", u"-", u"-", u"Beta Feedback",
                                               u"Help", u"Launch My Account", u"Sign In", u"&Shutdown"};
    EXPECT_EQ(Layout(popup), expected);
    const UINT ids[] = {32783, 0, 0, 32813, 32806, 32805, 32809, 32808};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(GetMenuItemID(popup, i), ids[i]) << i;
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(popup)) << "destroying a menu destroys its popups";
}

TEST_F(MenuTest, EachLoadIsANewCopy) {
    HMENU a = LoadMenuW(nullptr, Id(202));
    HMENU b = LoadMenuW(nullptr, Id(202));
    ASSERT_NE(a, b);
    // The item is removed from the popup of the first copy only. If both loads shared their items,
    // the second would drop to 7 as well.
    ASSERT_TRUE(DeleteMenu(GetSubMenu(a, 0), 32813, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(a, 0)), 7);
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(b, 0)), 8);
    DestroyMenu(a);
    DestroyMenu(b);
}

TEST_F(MenuTest, UnknownTemplatesAndNamesAreNotFound) {
    static const LPCWSTR names[] = {Id(999), u"MENU"};
    for (LPCWSTR name : names) {
        SetLastError(0);
        EXPECT_EQ(LoadMenuW(nullptr, name), nullptr);
        EXPECT_EQ(GetLastError(), 1814u);
    }
}

TEST_F(MenuTest, InsertingByPositionAndByCommand) {
    HMENU menu = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 1, u"one"));
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 3, u"three"));
    ASSERT_TRUE(InsertMenuW(menu, 1, MF_BYPOSITION | MF_STRING, 2, u"two"));
    // The 1 here is the id of "one", not a position, so the separator goes to the front. In the
    // call above, the same 1 with MF_BYPOSITION meant the place after "one".
    ASSERT_TRUE(InsertMenuW(menu, 1, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr));  // before "one"
    ASSERT_TRUE(InsertMenuW(menu, static_cast<UINT>(-1), MF_BYPOSITION | MF_STRING, 4, u"four"));
    ASSERT_TRUE(InsertMenuW(menu, 99, MF_BYPOSITION | MF_STRING, 5, u"five"));  // past the end appends
    EXPECT_EQ(Layout(menu), (std::vector<std::u16string>{u"-", u"one", u"two", u"three", u"four", u"five"}));

    MENUITEMINFOW info;
    info.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_DATA;
    info.wID = 9;
    info.dwTypeData = const_cast<LPWSTR>(u"nine");
    // MFS_GRAYED covers both the grayed and the disabled bit, which is why the state read back
    // below also has MF_DISABLED.
    info.fState = MFS_CHECKED | MFS_GRAYED;
    info.dwItemData = 0xABC;
    ASSERT_TRUE(InsertMenuItemW(menu, 2, TRUE, &info));
    EXPECT_EQ(TextAt(menu, 2), u"nine");
    EXPECT_EQ(GetMenuState(menu, 9, MF_BYCOMMAND), MF_CHECKED | MF_GRAYED | MF_DISABLED);

    SetLastError(0);
    EXPECT_FALSE(InsertMenuW(menu, 77, MF_BYCOMMAND | MF_STRING, 6, u"six"));
    EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);
    DestroyMenu(menu);
}

TEST_F(MenuTest, ByCommandReachesIntoSubmenus) {
    HMENU outer = CreatePopupMenu();
    HMENU inner = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(inner, MF_STRING, 50, u"deep"));
    // From here inner belongs to outer, so destroying outer at the end is enough.
    ASSERT_TRUE(AppendMenuW(outer, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), u"More"));
    ASSERT_TRUE(AppendMenuW(outer, MF_STRING, 51, u"flat"));
    // Called on outer, the id is found one level down. Reading inner directly then proves that the
    // item itself changed; the return value is the state before.
    EXPECT_EQ(CheckMenuItem(outer, 50, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(GetMenuState(inner, 0, MF_BYPOSITION) & MF_CHECKED, MF_CHECKED);
    ASSERT_TRUE(DeleteMenu(outer, 50, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuItemCount(inner), 0);
    DestroyMenu(outer);
}

TEST_F(MenuTest, DeleteDestroysTheSubmenuRemoveDoesNot) {
    static const struct {
        // Both functions take the same arguments, so one loop body tests them and only the fate of
        // the submenu differs.
        BOOL (*take)(HMENU, UINT, UINT);
        bool submenuLives;
    } cases[] = {{DeleteMenu, false}, {RemoveMenu, true}};
    for (const auto& c : cases) {
        HMENU outer = CreatePopupMenu();
        HMENU inner = CreatePopupMenu();
        ASSERT_TRUE(AppendMenuW(outer, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), u"More"));
        ASSERT_TRUE(c.take(outer, 0, MF_BYPOSITION));
        EXPECT_EQ(GetMenuItemCount(outer), 0);
        EXPECT_EQ(IsMenu(inner) != FALSE, c.submenuLives);
        DestroyMenu(outer);
        // A removed popup no longer has a menu that destroys it, so it has to go here or the leak
        // check would fail; a deleted one is already gone.
        if (c.submenuLives) DestroyMenu(inner);
    }
}

TEST_F(MenuTest, EnableAndCheckReturnThePreviousState) {
    HMENU menu = LoadMenuW(nullptr, Id(202));
    HMENU popup = GetSubMenu(menu, 0);
    // The rows build on each other. Item 32805 is grayed and then enabled again, so the second row
    // gets MF_GRAYED back; position 3 goes from enabled to MF_DISABLED to both bits. An unknown id
    // or position gives -1.
    static const struct {
        UINT item;
        UINT flags;
        BOOL previous;
    } enables[] = {
        {32805, MF_BYCOMMAND | MF_GRAYED, MF_ENABLED},
        {32805, MF_BYCOMMAND | MF_ENABLED, MF_GRAYED},
        {3, MF_BYPOSITION | MF_DISABLED, MF_ENABLED},
        {3, MF_BYPOSITION | MF_GRAYED | MF_DISABLED, MF_DISABLED},
        {12345, MF_BYCOMMAND | MF_GRAYED, -1},
        {40, MF_BYPOSITION | MF_GRAYED, -1},
    };
    for (const auto& c : enables)
        EXPECT_EQ(EnableMenuItem(popup, c.item, c.flags), c.previous) << c.item << " " << c.flags;
    EXPECT_EQ(GetMenuState(popup, 32813, MF_BYCOMMAND), MF_GRAYED | MF_DISABLED);

    // Position 6 is item 32809, so the third row clears the mark the first one set. The second
    // sets it again and must report it as already there.
    static const struct {
        UINT item;
        UINT flags;
        DWORD previous;
    } checks[] = {
        {32809, MF_BYCOMMAND | MF_CHECKED, MF_UNCHECKED},
        {32809, MF_BYCOMMAND | MF_CHECKED, MF_CHECKED},
        {6, MF_BYPOSITION | MF_UNCHECKED, MF_CHECKED},
        {4242, MF_BYCOMMAND | MF_CHECKED, static_cast<DWORD>(-1)},
    };
    for (const auto& c : checks) EXPECT_EQ(CheckMenuItem(popup, c.item, c.flags), c.previous) << c.item;
    DestroyMenu(menu);
}

TEST_F(MenuTest, ModifyReplacesTheItem) {
    HMENU menu = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Popup"));
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 2, u"Two"));
    ASSERT_TRUE(ModifyMenuW(menu, 2, MF_BYCOMMAND | MF_STRING | MF_GRAYED, 20, u"Twenty"));
    EXPECT_EQ(TextAt(menu, 1), u"Twenty");
    EXPECT_EQ(GetMenuItemID(menu, 1), 20u);
    // Just MF_GRAYED: the state comes from the flags of the call, which did not name MF_DISABLED.
    EXPECT_EQ(GetMenuState(menu, 20, MF_BYCOMMAND), MF_GRAYED);
    // Replacing a popup destroys what it opened.
    ASSERT_TRUE(ModifyMenuW(menu, 0, MF_BYPOSITION | MF_STRING, 10, u"Ten"));
    EXPECT_FALSE(IsMenu(sub));
    EXPECT_EQ(GetMenuItemID(menu, 0), 10u);
    DestroyMenu(menu);
}

TEST_F(MenuTest, OwnerDrawKeepsTheTextForMeasuring) {
    HMENU menu = LoadMenuW(nullptr, Id(202));
    HMENU popup = GetSubMenu(menu, 0);
    // What a window does on WM_INITMENU to draw the menu itself.
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
        MENUITEMINFOW info;
        // With this mask only the type is read and written, so the text, id and state of the item
        // survive.
        info.fMask = MIIM_FTYPE;
        ASSERT_TRUE(GetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &info));
        // Added to the type rather than put in its place, or the separators would lose
        // MFT_SEPARATOR.
        info.fType |= MFT_OWNERDRAW;
        ASSERT_TRUE(SetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &info));
    }
    EXPECT_EQ(GetMenuState(popup, 1, MF_BYPOSITION), MF_SEPARATOR | MF_OWNERDRAW);
    EXPECT_EQ(TextAt(popup, 7), u"&Shutdown");
    DestroyMenu(menu);
}

TEST_F(MenuTest, ItemTextFollowsTheBufferRules) {
    HMENU menu = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 1, u"Launch My Account"));
    ASSERT_TRUE(AppendMenuW(menu, MF_SEPARATOR, 0, nullptr));
    // Without a buffer cch comes back as the full length, 17. With room for 7 the call copies 6
    // characters and a terminator, "Launch", and reports 6. A separator gives an empty string and
    // length 0.
    static const struct {
        UINT position;
        UINT cch;  // 0: no buffer
        UINT cchAfter;
        std::u16string text;
    } cases[] = {
        {0, 0, 17, u""},
        {0, 64, 17, u"Launch My Account"},
        {0, 7, 6, u"Launch"},
        {1, 64, 0, u""},
    };
    for (const auto& c : cases) {
        WCHAR buffer[64];
        // Filled with a mark, so the terminator has to come from the call and not from a zeroed
        // buffer.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        MENUITEMINFOW info;
        info.fMask = MIIM_STRING;
        info.dwTypeData = c.cch ? buffer : nullptr;
        info.cch = c.cch;
        ASSERT_TRUE(GetMenuItemInfoW(menu, c.position, TRUE, &info));
        EXPECT_EQ(info.cch, c.cchAfter) << c.cch;
        if (c.cch) {
            EXPECT_EQ(std::u16string(buffer), c.text) << c.cch;
        }
    }
    DestroyMenu(menu);
}

TEST_F(MenuTest, ItemInformationRoundTrips) {
    HMENU menu = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 1, u"x"));
    MENUITEMINFOW set;
    // The mask names the fields that count, in both directions. MIIM_STRING is left out, so the
    // text plays no part.
    set.fMask = MIIM_ID | MIIM_STATE | MIIM_CHECKMARKS | MIIM_DATA | MIIM_BITMAP | MIIM_SUBMENU | MIIM_FTYPE;
    set.wID = 77;
    set.fState = MFS_CHECKED | MFS_DEFAULT;
    set.hbmpChecked = FakeBitmap(0x20);
    set.hbmpUnchecked = FakeBitmap(0x30);
    set.dwItemData = 0x1234;
    set.hbmpItem = FakeBitmap(0x40);
    // The menu takes over sub, which is destroyed with it at the end.
    set.hSubMenu = sub;
    set.fType = MFT_RADIOCHECK;
    ASSERT_TRUE(SetMenuItemInfoW(menu, 0, TRUE, &set));
    MENUITEMINFOW got;
    got.fMask = set.fMask;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 0, TRUE, &got));
    EXPECT_EQ(got.wID, 77u);
    EXPECT_EQ(got.fState, MFS_CHECKED | MFS_DEFAULT);
    EXPECT_EQ(got.hbmpChecked, set.hbmpChecked);
    EXPECT_EQ(got.hbmpUnchecked, set.hbmpUnchecked);
    EXPECT_EQ(got.dwItemData, 0x1234u);
    EXPECT_EQ(got.hbmpItem, set.hbmpItem);
    EXPECT_EQ(got.hSubMenu, sub);
    EXPECT_EQ(got.fType, MFT_RADIOCHECK);

    // The unchecked bitmap is passed first, then the checked one. The record still has its mask,
    // so it can be filled again as it is.
    ASSERT_TRUE(SetMenuItemBitmaps(menu, 0, MF_BYPOSITION, FakeBitmap(1), FakeBitmap(2)));
    ASSERT_TRUE(GetMenuItemInfoW(menu, 0, TRUE, &got));
    EXPECT_EQ(got.hbmpUnchecked, FakeBitmap(1));
    EXPECT_EQ(got.hbmpChecked, FakeBitmap(2));
    DestroyMenu(menu);
}

TEST_F(MenuTest, BadHandlesAndRecordsFail) {
    HMENU dead = CreatePopupMenu();
    DestroyMenu(dead);
    MENUITEMINFOW info;
    MENUITEMINFOW badSize;
    // The other records keep the size they were constructed with; this one has a size that must be
    // refused.
    badSize.cbSize = 12;
    static const struct {
        const char* what;
        // Returns true if the call failed in its own way, be it -1 or FALSE. The lambdas capture
        // nothing, so they convert to plain function pointers and get the menu and both records as
        // arguments.
        bool (*call)(HMENU, MENUITEMINFOW*, MENUITEMINFOW*);
        // The rows for a wrong size and a null record also pass the dead menu, yet expect
        // ERROR_INVALID_PARAMETER: the record is checked before the menu.
        DWORD error;
    } cases[] = {
        {"count", [](HMENU m, auto*, auto*) { return GetMenuItemCount(m) == -1; }, ERROR_INVALID_MENU_HANDLE},
        {"append", [](HMENU m, auto*, auto*) { return !AppendMenuW(m, MF_STRING, 1, u"x"); },
         ERROR_INVALID_MENU_HANDLE},
        {"destroy", [](HMENU m, auto*, auto*) { return !DestroyMenu(m); }, ERROR_INVALID_MENU_HANDLE},
        {"get info", [](HMENU m, auto* i, auto*) { return !GetMenuItemInfoW(m, 0, TRUE, i); },
         ERROR_INVALID_MENU_HANDLE},
        {"info size", [](HMENU m, auto*, auto* b) { return !GetMenuItemInfoW(m, 0, TRUE, b); },
         ERROR_INVALID_PARAMETER},
        {"null info", [](HMENU m, auto*, auto*) { return !SetMenuItemInfoW(m, 0, TRUE, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"popup not a menu",
         [](HMENU, auto*, auto*) {
             // The menu appended to must be alive here, so that only 0x7777 is at fault. The error
             // is read after DestroyMenu, which therefore must not change it when it succeeds.
             HMENU fresh = CreatePopupMenu();
             const bool failed = !AppendMenuW(fresh, MF_POPUP, 0x7777, u"bad");
             DestroyMenu(fresh);
             return failed;
         },
         ERROR_INVALID_MENU_HANDLE},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_TRUE(c.call(dead, &info, &badSize)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

TEST_F(MenuTest, OneDefaultItemPerMenu) {
    HMENU menu = LoadMenuW(nullptr, Id(202));
    HMENU popup = GetSubMenu(menu, 0);
    EXPECT_EQ(GetMenuDefaultItem(popup, FALSE, 0), static_cast<UINT>(-1));
    ASSERT_TRUE(SetMenuDefaultItem(popup, 32783, FALSE));
    EXPECT_EQ(GetMenuDefaultItem(popup, FALSE, 0), 32783u);
    // Position 4 is item 32806. Making it the default takes MF_DEFAULT away from 32783, and the
    // query below answers with the id or the position, depending on its second argument.
    ASSERT_TRUE(SetMenuDefaultItem(popup, 4, TRUE));
    EXPECT_EQ(GetMenuDefaultItem(popup, FALSE, 0), 32806u);
    EXPECT_EQ(GetMenuDefaultItem(popup, TRUE, 0), 4u);
    EXPECT_EQ(GetMenuState(popup, 32783, MF_BYCOMMAND) & MF_DEFAULT, 0u);
    EXPECT_FALSE(SetMenuDefaultItem(popup, 5555, FALSE));
    ASSERT_TRUE(SetMenuDefaultItem(popup, static_cast<UINT>(-1), FALSE));
    EXPECT_EQ(GetMenuDefaultItem(popup, FALSE, 0), static_cast<UINT>(-1));
    DestroyMenu(menu);
}

}  // namespace

namespace {

TEST_F(MenuTest, TrackingNeedsAMenuAndAnOwnerWindow) {
    HMENU menu = CreatePopupMenu();
    HMENU dead = CreatePopupMenu();
    DestroyMenu(dead);
    // The first row has both a dead menu and no owner and expects the menu error, so the menu is
    // checked first.
    static const struct {
        bool liveMenu;
        HWND owner;
        DWORD error;
    } cases[] = {
        {false, nullptr, ERROR_INVALID_MENU_HANDLE},
        {true, nullptr, ERROR_INVALID_WINDOW_HANDLE},
        {true, reinterpret_cast<HWND>(0x5151), ERROR_INVALID_WINDOW_HANDLE},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(TrackPopupMenu(c.liveMenu ? menu : dead, 0, 10, 10, 0, c.owner, nullptr));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_TRUE(qv::menus::TrackRecords().empty());
    DestroyMenu(menu);
}

}  // namespace

// --- Popups shown for a window -------------------------------------------------

namespace {

using qv::test::Delivery;
using qv::test::ExpectedMessage;
using qv::test::MatchesSequence;
using qv::test::MessageRecorder;

ExpectedMessage Sent(UINT message, WPARAM w = 0, LPARAM l = 0) { return {message, Delivery::Sent, w, l}; }
// For messages whose parameters are not compared, such as WM_MEASUREITEM, where lParam points to a
// structure that lives only for the call.
ExpectedMessage AnySent(UINT message) { return {message, Delivery::Sent, 0, 0, false, false}; }
ExpectedMessage Posted(UINT message, WPARAM w = 0, LPARAM l = 0) { return {message, Delivery::Posted, w, l}; }

class PopupTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        // Steps left from an earlier test would drive this menu, so the scripts are reset here and
        // again in teardown.
        qv::menus::ResetMenuScripts();
        MessageRecorder::Pump();
        owner_ = recorder_.CreateRecorderWindow();
        // Owner-drawn items are measured by the owner.
        recorder_.onMessage = [](HWND, UINT message, WPARAM, LPARAM lParam) {
            if (message != WM_MEASUREITEM) return;
            auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            measure->itemWidth = 120;
            measure->itemHeight = measure->itemID ? 20 : 8;
        };
        // Tests rely on this layout: four items, with the separator at position 1, the grayed 102
        // at 2 and 103 at 3. The texts are null because the owner draws everything.
        menu_ = CreatePopupMenu();
        AppendMenuW(menu_, MF_OWNERDRAW, 101, nullptr);
        AppendMenuW(menu_, MF_OWNERDRAW | MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu_, MF_OWNERDRAW | MF_GRAYED, 102, nullptr);
        AppendMenuW(menu_, MF_OWNERDRAW, 103, nullptr);
    }
    void TearDown() override {
        // The menu and the window go first, and what their end leaves in the queue is pumped away.
        // The base class comes last because it counts the menus still alive.
        DestroyMenu(menu_);
        DestroyWindow(owner_);
        MessageRecorder::Pump();
        qv::menus::ResetMenuScripts();
        MenuTest::TearDown();
    }

    std::vector<qv::test::SeenMessage> MenuMessages() {
        return recorder_.SeenOf({WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_MEASUREITEM, WM_DRAWITEM,
                                 WM_MENUSELECT, WM_UNINITMENUPOPUP, WM_EXITMENULOOP, WM_COMMAND},
                                owner_);
    }

    MessageRecorder recorder_;
    HWND owner_ = nullptr;
    HMENU menu_ = nullptr;
};

// The messages before the first step: the loop starts, the menu is prepared,
// each item measured, then drawn whole.
std::vector<ExpectedMessage> Opening(HMENU menu) {
    std::vector<ExpectedMessage> out{Sent(WM_ENTERMENULOOP, TRUE), Sent(WM_INITMENU, reinterpret_cast<WPARAM>(menu)),
                                     Sent(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0)};
    // Four items, as made in SetUp. All are measured before the first is drawn, since an item's
    // place depends on the heights of those above it.
    for (int i = 0; i < 4; ++i) out.push_back(AnySent(WM_MEASUREITEM));
    for (int i = 0; i < 4; ++i) out.push_back(AnySent(WM_DRAWITEM));
    return out;
}

// The WM_MENUSELECT with 0xFFFF and no menu is the Win32 sign that the menu has closed. A chosen
// command is not part of this; its WM_COMMAND is posted and follows later.
std::vector<ExpectedMessage> Closing(HMENU menu) {
    return {Sent(WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(menu)), Sent(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0),
            Sent(WM_EXITMENULOOP, TRUE)};
}

TEST_F(PopupTest, ScriptsDriveTheMenu) {
    using qv::menus::Cancel;
    using qv::menus::Choose;
    using qv::menus::Hover;
    // Choosing also highlights, so hovering over 101 and choosing 103 makes two highlight changes.
    // A grayed item is highlighted but not taken, and the script needs a cancel to end.
    // TPM_RETURNCMD gives the id as the result and TPM_NONOTIFY keeps it from the owner, yet both
    // record it as chosen.
    static const struct {
        const char* what;
        qv::menus::MenuScript script;
        UINT flags;
        BOOL result;
        UINT chosen;
        int selects;  // highlight changes on the way
        bool posted;
    } cases[] = {
        {"choose", {Hover(101), Choose(103)}, 0, TRUE, 103, 2, true},
        {"cancel", {Hover(103), Cancel()}, 0, TRUE, 0, 1, false},
        {"a grey item stays open", {Choose(102), Cancel()}, 0, TRUE, 0, 1, false},
        {"return the command", {Choose(101)}, TPM_RETURNCMD, 101, 101, 1, false},
        {"no notification", {Choose(101)}, TPM_NONOTIFY, TRUE, 101, 1, false},
        {"no script", {}, 0, TRUE, 0, 0, false},
    };
    for (const auto& c : cases) {
        recorder_.Clear();
        // An empty script is not queued, so that the menu runs unscripted and its record says so.
        if (!c.script.empty()) qv::menus::QueueMenuScript(c.script);
        EXPECT_EQ(TrackPopupMenu(menu_, c.flags, 500, 500, 0, owner_, nullptr), c.result) << c.what;
        // WM_COMMAND is posted, so it reaches the recorder only through this pump.
        MessageRecorder::Pump();
        std::vector<ExpectedMessage> expected = Opening(menu_);
        for (int i = 0; i < c.selects; ++i) {
            expected.push_back(AnySent(WM_DRAWITEM));  // the highlight moves
            // From the second change on, the item that loses the highlight is drawn again as well.
            // Two changes thus make draw, select, draw, draw, select.
            if (i > 0) expected.push_back(AnySent(WM_DRAWITEM));
            expected.push_back(AnySent(WM_MENUSELECT));
        }
        for (const auto& m : Closing(menu_)) expected.push_back(m);
        if (c.posted) expected.push_back(Posted(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(c.chosen), 0), 0));
        EXPECT_TRUE(MatchesSequence(MenuMessages(), expected)) << c.what;
        const auto records = qv::menus::TrackRecords();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().chosen, c.chosen) << c.what;
        EXPECT_EQ(records.back().scripted, !c.script.empty()) << c.what;
        EXPECT_FALSE(qv::menus::GetOpenMenu(nullptr));
    }
}

TEST_F(PopupTest, OwnerDrawnItemsGetTheirStateAndRectangles) {
    std::vector<DRAWITEMSTRUCT> draws;
    recorder_.onMessage = [&draws](HWND, UINT message, WPARAM, LPARAM lParam) {
        if (message == WM_MEASUREITEM) {
            auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            // The widths are 101, 100, 102 and 103, so the last item sets the width of all.
            measure->itemWidth = 100 + measure->itemID % 100;
            measure->itemHeight = measure->itemID ? 20 : 8;
        }
        // Copied, because the structure is only good during the message.
        if (message == WM_DRAWITEM) draws.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    };
    qv::menus::QueueMenuScript({qv::menus::Hover(103), qv::menus::Cancel()});
    ASSERT_TRUE(TrackPopupMenu(menu_, 0, 100, 100, 0, owner_, nullptr));
    // Four whole draws and one for the highlight. A mismatch must stop the test here, as the loop
    // below indexes the table by the number of draws.
    ASSERT_EQ(draws.size(), 5u);
    // The items are stacked without gaps from 3: heights 20, 8, 20 and 20 give the lower edges 23,
    // 31, 51 and 71. The highlight is drawn into the same place as the item before.
    static const struct {
        UINT id;
        UINT action;
        UINT state;
        LONG top, bottom;
    } expected[] = {
        {101, ODA_DRAWENTIRE, 0, 3, 23},
        {0, ODA_DRAWENTIRE, 0, 23, 31},
        {102, ODA_DRAWENTIRE, ODS_GRAYED, 31, 51},
        {103, ODA_DRAWENTIRE, 0, 51, 71},
        {103, ODA_SELECT, ODS_SELECTED, 51, 71},
    };
    for (std::size_t i = 0; i < draws.size(); ++i) {
        EXPECT_EQ(draws[i].CtlType, ODT_MENU);
        EXPECT_EQ(draws[i].itemID, expected[i].id) << i;
        EXPECT_EQ(draws[i].itemAction, expected[i].action) << i;
        EXPECT_EQ(draws[i].itemState, expected[i].state) << i;
        EXPECT_EQ(draws[i].hwndItem, reinterpret_cast<HWND>(menu_));
        EXPECT_EQ(draws[i].rcItem.top, expected[i].top) << i;
        EXPECT_EQ(draws[i].rcItem.bottom, expected[i].bottom) << i;
        // The widest, with the check mark's room the system adds.
        EXPECT_EQ(draws[i].rcItem.right - draws[i].rcItem.left, 103 + GetSystemMetrics(SM_CXMENUCHECK) - 1)
            << "every item as wide as the widest";
    }
}

TEST_F(PopupTest, AnOwnerDrawnPopupTalksToItsOwnerInOrder) {
    // MF_BYCOMMAND is zero, so 101 is taken as an id though the flag is not named.
    CheckMenuItem(menu_, 101, MF_CHECKED);
    SetMenuDefaultItem(menu_, 103, FALSE);
    std::vector<UINT> measured;
    std::vector<DRAWITEMSTRUCT> draws;
    recorder_.onMessage = [&](HWND, UINT message, WPARAM, LPARAM lParam) {
        if (message == WM_MEASUREITEM) {
            auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            measure->itemWidth = 120;
            measure->itemHeight = measure->itemID ? 20 : 8;
            measured.push_back(measure->itemID);
        }
        if (message == WM_DRAWITEM) draws.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    };
    // The highlight is already on 103 when it is chosen, so the last step adds no draw and no
    // WM_MENUSELECT.
    qv::menus::QueueMenuScript({qv::menus::Hover(101), qv::menus::Hover(103), qv::menus::Choose(103)});
    ASSERT_TRUE(TrackPopupMenu(menu_, 0, 100, 100, 0, owner_, nullptr));
    MessageRecorder::Pump();

    const auto menu = reinterpret_cast<LPARAM>(menu_);
    // The low word is the item id and the high word its flags. MF_CHECKED comes on top for 101,
    // while being the default adds nothing for 103.
    auto selected = [menu](WORD id, UINT state) {
        return Sent(WM_MENUSELECT, MAKEWPARAM(id, MF_HILITE | MF_MOUSESELECT | MF_OWNERDRAW | state), menu);
    };
    std::vector<ExpectedMessage> expected = Opening(menu_);
    for (const auto& m : std::vector<ExpectedMessage>{AnySent(WM_DRAWITEM), selected(101, MF_CHECKED),
                                                      AnySent(WM_DRAWITEM), AnySent(WM_DRAWITEM), selected(103, 0)})
        expected.push_back(m);
    for (const auto& m : Closing(menu_)) expected.push_back(m);
    expected.push_back(Posted(WM_COMMAND, MAKEWPARAM(103, 0), 0));
    EXPECT_TRUE(MatchesSequence(MenuMessages(), expected));

    EXPECT_EQ(measured, (std::vector<UINT>{101, 0, 102, 103})) << "each item measured once, in order";
    // The check mark and the default state stay with their item in every draw. Only ODS_SELECTED
    // comes and goes with the highlight, so 101 is drawn with it and then without it before 103
    // gets it.
    static const struct {
        UINT id;
        UINT action;
        UINT state;
    } drawn[] = {
        {101, ODA_DRAWENTIRE, ODS_CHECKED},
        {0, ODA_DRAWENTIRE, 0},
        {102, ODA_DRAWENTIRE, ODS_GRAYED},
        {103, ODA_DRAWENTIRE, ODS_DEFAULT},
        {101, ODA_SELECT, ODS_SELECTED | ODS_CHECKED},  // hover
        {101, ODA_SELECT, ODS_CHECKED},                 // the highlight leaves
        {103, ODA_SELECT, ODS_SELECTED | ODS_DEFAULT},  // and comes here
    };
    ASSERT_EQ(draws.size(), std::size(drawn));
    for (std::size_t i = 0; i < draws.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(draws[i].CtlType, ODT_MENU);
        EXPECT_EQ(draws[i].itemID, drawn[i].id);
        EXPECT_EQ(draws[i].itemAction, drawn[i].action);
        EXPECT_EQ(draws[i].itemState, drawn[i].state);
        EXPECT_NE(draws[i].hDC, nullptr) << "a DC on the popup's surface";
    }
}

TEST_F(PopupTest, TheMenuThreadServesOtherThreadsWhileTheMenuIsOpen) {
    // Keeps the unscripted menu open long enough for the other thread; the cancel pushed at the
    // end closes it earlier.
    qv::menus::SetUnscriptedWait(20000);
    recorder_.answer = 42;
    std::atomic<bool> workRan{false};
    LRESULT answer = 0;
    bool openAtAnswer = false, openAfterWork = false;
    std::thread other([&] {
        ASSERT_TRUE(qv::test::WaitUntil([] { return qv::menus::GetOpenMenu(nullptr); }));
        // Blocks until the menu's thread answers; a thread that did not serve
        // would answer only after the unscripted wait closed the menu.
        answer = SendMessageW(owner_, WM_APP + 5, 0, 0);
        openAtAnswer = qv::menus::GetOpenMenu(nullptr);
        // A second kind of request besides the sent message: work queued for the thread of the
        // window. The menu's loop must run it before the menu is closed.
        ASSERT_NE(qv::ui::detail::QueueOwnerWork(owner_, [&] { workRan = true; }), 0u);
        EXPECT_TRUE(qv::test::WaitUntil([&] { return workRan.load(); }));
        openAfterWork = qv::menus::GetOpenMenu(nullptr);
        // Nothing else closes the menu before its wait ends. A step pushed from another thread
        // counts as scripted, which the record shows at the end.
        qv::menus::PushMenuStep(qv::menus::Cancel());
    });
    EXPECT_TRUE(TrackPopupMenu(menu_, 0, 100, 100, 0, owner_, nullptr));
    other.join();
    EXPECT_EQ(answer, 42);
    EXPECT_TRUE(openAtAnswer) << "answered while the menu was open";
    EXPECT_TRUE(workRan);
    EXPECT_TRUE(openAfterWork) << "owner work ran while the menu was open";
    EXPECT_TRUE(qv::menus::TrackRecords().back().scripted);
}

// The menu's loop dispatches what it takes itself, which the recorder
// cannot tell from a send.
ExpectedMessage Served(UINT message, WPARAM w) { return {message, Delivery::Sent, w, 0}; }

TEST_F(PopupTest, TheMenuLoopDispatchesTheThreadsMessages) {
    constexpr UINT kPing = WM_APP + 7;
    constexpr UINT_PTR kTimer = 9;
    enum class Event { Timer, Post, Quit };
    static const struct {
        const char* what;
        Event event;
        UINT dispatched;
        WPARAM wParam;
    } cases[] = {
        {"a window timer fires", Event::Timer, WM_TIMER, kTimer},
        {"another thread posts", Event::Post, kPing, 0},
        {"a quit ends the menu", Event::Quit, kPing, 0},
    };
    // The timer fires once the test has moved this clock by 100, so no real time has to pass for
    // it.
    qv::clock::ManualClock clock;
    qv::menus::SetUnscriptedWait(60000);
    // Each row puts its own handler in place but calls this one first, as the items still have to
    // be measured.
    const auto measure = recorder_.onMessage;
    for (const auto& c : cases) {
        recorder_.Clear();
        std::atomic<bool> served{false};
        bool openWhenServed = false;
        recorder_.onMessage = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
            measure(window, message, wParam, lParam);
            if (message != c.dispatched) return;
            // A window timer repeats; stopped here, it is dispatched once.
            if (message == WM_TIMER) KillTimer(owner_, kTimer);
            // PostQuitMessage works on the queue of the calling thread. The other thread therefore
            // only posts a ping, and the handler, which runs in the menu's thread, posts the quit.
            if (c.event == Event::Quit) PostQuitMessage(3);
            openWhenServed = qv::menus::GetOpenMenu(nullptr);
            served = true;
        };
        if (c.event == Event::Timer) {
            ASSERT_NE(SetTimer(owner_, kTimer, 100, nullptr), 0u);
        }
        bool closedByQuit = false;
        std::thread other([&] {
            ASSERT_TRUE(qv::test::WaitUntil([] { return qv::menus::GetOpenMenu(nullptr); }));
            if (c.event == Event::Timer) {
                // The menu's thread waits for the timer on the manual clock.
                EXPECT_TRUE(clock.WaitForWaiters(1));
                clock.Advance(100);
            } else {
                EXPECT_TRUE(PostMessageW(owner_, kPing, 0, 0));
            }
            EXPECT_TRUE(qv::test::WaitUntil([&] { return served.load(); })) << c.what;
            if (c.event == Event::Quit)
                closedByQuit = qv::test::WaitUntil([] { return !qv::menus::GetOpenMenu(nullptr); });
            // A quit must close the menu without help. The cancel ends the other rows, and this
            // one too if the quit had no effect, so that the menu closes and the join is reached.
            if (!closedByQuit) qv::menus::PushMenuStep(qv::menus::Cancel());
        });
        EXPECT_TRUE(TrackPopupMenu(menu_, 0, 100, 100, 0, owner_, nullptr)) << c.what;
        other.join();
        // The row's handler refers to variables of this pass of the loop and must not outlive it.
        recorder_.onMessage = measure;
        EXPECT_TRUE(openWhenServed) << c.what;
        EXPECT_TRUE(MatchesSequence(recorder_.SeenOf({c.dispatched, WM_EXITMENULOOP}, owner_),
                                    {Served(c.dispatched, c.wParam), Sent(WM_EXITMENULOOP, TRUE)}))
            << c.what;
        EXPECT_EQ(closedByQuit, c.event == Event::Quit) << c.what;
        EXPECT_EQ(qv::menus::TrackRecords().back().chosen, 0u) << c.what;
        MSG quit{};
        // Taken out of the queue, so that the next row does not start with a quit pending. It must
        // still carry the exit code 3.
        const bool quitLeft = PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        EXPECT_EQ(quitLeft, c.event == Event::Quit) << c.what << ": the outer loop sees the quit";
        if (quitLeft) {
            EXPECT_EQ(quit.wParam, 3u) << c.what;
        }
    }
}

// Each post lands at another point of the menu loop's way from its last look
// at the queue to its sleep; a post made between the two must still wake it
// (it slept until the menu's wait ended).
TEST_F(PopupTest, APostWhileTheMenuLoopGoesToSleepWakesIt) {
    constexpr UINT kPing = WM_APP + 8;
    constexpr int kRounds = 2000;
    qv::menus::SetUnscriptedWait(60000);
    const auto measure = recorder_.onMessage;
    std::atomic<int> served{0};
    recorder_.onMessage = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        measure(window, message, wParam, lParam);
        if (message == kPing) served.fetch_add(1);
    };
    int missedAt = -1;
    std::thread other([&] {
        ASSERT_TRUE(qv::test::WaitUntil([] { return qv::menus::GetOpenMenu(nullptr); }));
        // The empty inner loop runs 0, 8, 16 and so on up to 504 steps and starts over after 64
        // rounds, so the posts drift across the menu loop's path. Its fence costs nothing in the
        // processor and keeps the loop from being optimized away.
        for (int round = 0; round < kRounds && missedAt < 0; ++round) {
            // A little further into the loop's way each time.
            for (int spin = round % 64 * 8; spin > 0; --spin) std::atomic_signal_fence(std::memory_order_seq_cst);
            ASSERT_TRUE(PostMessageW(owner_, kPing, 0, 0));
            // Looked at without pause, so the next post follows the loop closely.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (served.load() != round + 1 && missedAt < 0) {
                // The limit has to be shorter than the menu's own wait, so that a lost wake-up is
                // noted while the menu is still open. Setting missedAt ends both loops.
                if (std::chrono::steady_clock::now() > limit) missedAt = round;
                std::this_thread::yield();
            }
        }
        qv::menus::PushMenuStep(qv::menus::Cancel());
    });
    EXPECT_TRUE(TrackPopupMenu(menu_, 0, 100, 100, 0, owner_, nullptr));
    other.join();
    recorder_.onMessage = measure;
    EXPECT_EQ(missedAt, -1) << "a post slept until the menu's wait ended";
}

TEST_F(PopupTest, AnotherThreadChoosesWhileTheMenuIsOpen) {
    qv::menus::SetUnscriptedWait(20000);
    std::thread chooser([] {
        qv::menus::OpenMenu open;
        ASSERT_TRUE(qv::test::WaitUntil([&] { return qv::menus::GetOpenMenu(&open); }));
        EXPECT_EQ(open.items.size(), 4u);
        EXPECT_EQ(open.items[3].id, 103u);
        // Opened at (1900, 1070), the popup lies left of and above the point.
        EXPECT_LE(open.rect.right, 1900);
        EXPECT_LE(open.rect.bottom, 1070);
        qv::menus::PushMenuStep(qv::menus::Choose(103));
    });
    EXPECT_EQ(TrackPopupMenu(menu_, TPM_RETURNCMD, 1900, 1070, 0, owner_, nullptr), 103);
    chooser.join();
}

TEST_F(PopupTest, OnePopupAtATimePerThread) {
    // Neither TRUE nor FALSE, so a nested call that was never made is noticed.
    BOOL inner = -5;
    DWORD innerError = 0;
    recorder_.onMessage = [&](HWND, UINT message, WPARAM, LPARAM) {
        // WM_INITMENU arrives in the same thread while the outer menu is being set up, so the
        // inner call meets an active popup. It must fail with its own error and still let the
        // outer call succeed.
        if (message != WM_INITMENU) return;
        SetLastError(0);
        inner = TrackPopupMenu(menu_, 0, 0, 0, 0, owner_, nullptr);
        innerError = GetLastError();
    };
    ASSERT_TRUE(TrackPopupMenu(menu_, 0, 10, 10, 0, owner_, nullptr));
    EXPECT_EQ(inner, FALSE);
    EXPECT_EQ(innerError, ERROR_POPUP_ALREADY_ACTIVE);
}

TEST_F(PopupTest, ACommandInASubmenuIsChosenThroughItsPopup) {
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 201, u"Deep");
    // Positions 0 to 3 are taken, so the popup gets position 4, which WM_INITMENUPOPUP reports
    // below. It belongs to the menu from here on, and teardown destroys both.
    AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"More");
    // The script names just the command. The popup that leads to it is opened on the way, which
    // gives a second WM_INITMENUPOPUP after the one for the menu itself.
    qv::menus::QueueMenuScript({qv::menus::Choose(201)});
    EXPECT_EQ(TrackPopupMenu(menu_, TPM_RETURNCMD, 10, 10, 0, owner_, nullptr), 201);
    const auto inits = recorder_.SeenOf({WM_INITMENUPOPUP}, owner_);
    ASSERT_EQ(inits.size(), 2u);
    EXPECT_EQ(inits[1].wParam, reinterpret_cast<WPARAM>(sub));
    EXPECT_EQ(LOWORD(static_cast<DWORD_PTR>(inits[1].lParam)), 4) << "the popup's position";
}

}  // namespace
