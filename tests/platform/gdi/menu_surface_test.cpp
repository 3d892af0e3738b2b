// An open popup menu shows on its window's own surface: owner-drawn items
// through the DC that WM_DRAWITEM brings, plain items, checks, separators and
// the highlight painted by the platform.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "win/detail/window_picture.h"
#include "win/gdi.h"
#include "win/menu.h"
#include "win/window.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);

// No id is 0, because TrackPopupMenu with TPM_RETURNCMD returns 0 for a cancelled menu.
enum : UINT { kOwnerA = 101, kPlain = 102, kOwnerB = 103, kChecked = 104, kBold = 105, kRegular = 106 };

// The popup's surface as it stood at one moment, in the popup's client
// coordinates, with the items' rectangles there.
struct Snapshot {
    std::vector<COLORREF> pixels;  // empty: the popup had no surface
    int width = 0;
    std::map<UINT, RECT> items;
    RECT separator{};

    // Rows lie one after another from the top: with a width of 80, point (3, 2) is index 163.
    // Nothing checks the range, so callers first assert that `pixels` isn't empty.
    COLORREF Pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
    // One pixel in from the corner lies in the check column of a plain item, left of its text, so
    // it shows the item's background. An id that was not recorded makes items.at throw.
    COLORREF At(UINT id) const { return Pixel(items.at(id).left + 1, items.at(id).top + 1); }
    // Pixels of `area` that differ from `background`: where something was drawn.
    int Ink(const RECT& area, COLORREF background) const {
        // Right and bottom are exclusive, as in any RECT, so an empty rectangle has no ink.
        int ink = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                ink += Pixel(x, y) != background;
        return ink;
    }
};

// A window procedure gets no pointer to the fixture, so OwnerProc reaches the running test's list
// through this. SetUp points it at snapshots_ and TearDown clears it.
std::vector<Snapshot>* g_snapshots = nullptr;

// A copy of the popup window's surface, read the way a picture reads it.
Snapshot Take() {
    Snapshot shot;
    qv::menus::OpenMenu open;
    // With no open menu or no surface the result keeps its empty `pixels`, which the tests report
    // as a failure instead of reading colours from it.
    if (!qv::menus::GetOpenMenu(&open)) return shot;
    qv::detail::PictureLayer layer;
    if (!qv::detail::DescribeWindowPicture(open.window, layer) || !layer.surface) return shot;
    const SIZE size = qv::detail::WindowSurfaceSize(*layer.surface);
    shot.width = size.cx;
    // Row by row, left to right, is the order that Snapshot::Pixel relies on for its index.
    for (int y = 0; y < size.cy; ++y)
        for (int x = 0; x < size.cx; ++x) shot.pixels.push_back(qv::detail::WindowSurfacePixel(*layer.surface, x, y));
    for (const auto& item : open.items) {
        // Item rectangles share the coordinates of the popup's own rectangle, so taking off its
        // corner makes them relative to the popup: with the popup at (100, 100), an item at (103,
        // 123) lands at (3, 23).
        const RECT r{item.rect.left - open.rect.left, item.rect.top - open.rect.top, item.rect.right - open.rect.left,
                     item.rect.bottom - open.rect.top};
        // Separators are kept apart since they have no command id to be looked up by; with
        // several, the last one would win.
        if (item.type & MFT_SEPARATOR)
            shot.separator = r;
        else
            shot.items[item.id] = r;
    }
    return shot;
}

void Fill(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// Owner-drawn items are red when selected, green otherwise.
LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The platform can't know the size of an owner-drawn item, so it asks here, before the popup
    // can be laid out.
    if (message == WM_MEASUREITEM) {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        measure->itemWidth = 60;
        measure->itemHeight = 20;
        return TRUE;
    }
    if (message == WM_DRAWITEM) {
        auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        // The whole item is filled, so the single pixel that Snapshot::At reads is enough to tell
        // its state.
        Fill(draw->hDC, draw->rcItem, (draw->itemState & ODS_SELECTED) ? kRed : kGreen);
        return TRUE;
    }
    // A high word of 0xFFFF announces that the menu has closed, when there is no popup left to
    // copy. Each other selection adds one snapshot, so the list follows the order of the Hover
    // steps. The copy is made inside the message, so the highlight must already be on the surface
    // by then.
    if (message == WM_MENUSELECT && HIWORD(wParam) != 0xFFFF) {
        g_snapshots->push_back(Take());
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class MenuSurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before the window and menu exist, so that objects made for them or for the popup
        // must be gone again by the end of TearDown.
        gdiObjects_ = GetGuiResources(nullptr, GR_GDIOBJECTS);
        g_snapshots = &snapshots_;
        WNDCLASSEXW owner;
        owner.lpfnWndProc = OwnerProc;
        owner.lpszClassName = u"MenuSurfaceOwner";
        RegisterClassExW(&owner);
        owner_ = CreateWindowExW(0, u"MenuSurfaceOwner", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        menu_ = CreatePopupMenu();
        AppendMenuW(menu_, MF_OWNERDRAW, kOwnerA, nullptr);
        AppendMenuW(menu_, MF_STRING, kPlain, u"Plain");
        AppendMenuW(menu_, MF_OWNERDRAW, kOwnerB, nullptr);
        AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu_, MF_STRING | MF_CHECKED, kChecked, u"Checked");
        // Both items have the same text, so a difference in ink between them can come only from
        // the bold default.
        AppendMenuW(menu_, MF_STRING, kBold, u"Same");
        AppendMenuW(menu_, MF_STRING, kRegular, u"Same");
        // FALSE means that kBold is a command id and not a position.
        SetMenuDefaultItem(menu_, kBold, FALSE);
        // Steps queued by one test must not drive the menu of the next, so the scripts are reset
        // here and again in TearDown.
        qv::menus::ResetMenuScripts();
    }
    void TearDown() override {
        qv::menus::ResetMenuScripts();
        DestroyMenu(menu_);
        DestroyWindow(owner_);
        UnregisterClassW(u"MenuSurfaceOwner", nullptr);
        // Cleared only after the window is destroyed, because its procedure writes through this
        // pointer.
        g_snapshots = nullptr;
        snapshots_.clear();
        EXPECT_EQ(GetGuiResources(nullptr, GR_GDIOBJECTS), gdiObjects_) << "the popup's DC is let go";
    }

    std::vector<Snapshot> snapshots_;
    HWND owner_ = nullptr;
    HMENU menu_ = nullptr;
    DWORD gdiObjects_ = 0;
};

TEST_F(MenuSurfaceTest, TheHighlightMovesOnThePopupWindowsSurface) {
    // The script is queued first because TrackPopupMenu returns only once the menu has closed; the
    // final Cancel closes it and makes the result 0.
    qv::menus::QueueMenuScript({qv::menus::Hover(kOwnerA), qv::menus::Hover(kPlain), qv::menus::Cancel()});
    ASSERT_TRUE(TrackPopupMenu(menu_, TPM_RETURNCMD, 100, 100, 0, owner_, nullptr) == 0);
    const COLORREF menu = GetSysColor(COLOR_MENU), highlight = GetSysColor(COLOR_HIGHLIGHT);
    // Row i describes the surface after the script's Hover i. The second row also shows that the
    // first item loses its highlight when the selection moves on.
    static const struct {
        const char* name;
        COLORREF ownerA, plain, ownerB;
    } cases[] = {
        {"owner-drawn item highlighted by its owner", kRed, menu, kGreen},
        {"plain item highlighted by the platform", kGreen, highlight, kGreen},
    };
    ASSERT_EQ(snapshots_.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_FALSE(snapshots_[i].pixels.empty()) << "the open popup has a window with a surface";
        EXPECT_EQ(snapshots_[i].At(kOwnerA), cases[i].ownerA);
        EXPECT_EQ(snapshots_[i].At(kPlain), cases[i].plain);
        EXPECT_EQ(snapshots_[i].At(kOwnerB), cases[i].ownerB);
    }
    EXPECT_FALSE(qv::menus::GetOpenMenu(nullptr));
}

TEST_F(MenuSurfaceTest, PlainItemsSeparatorsChecksAndTheDefaultArePainted) {
    // The hover rests on an owner-drawn item, so the plain items and the separator keep the
    // COLOR_MENU background against which ink is counted.
    qv::menus::QueueMenuScript({qv::menus::Hover(kOwnerA), qv::menus::Cancel()});
    ASSERT_TRUE(TrackPopupMenu(menu_, TPM_RETURNCMD, 100, 100, 0, owner_, nullptr) == 0);
    ASSERT_EQ(snapshots_.size(), 1u);
    const Snapshot& shot = snapshots_[0];
    ASSERT_FALSE(shot.pixels.empty());
    const COLORREF menu = GetSysColor(COLOR_MENU);
    // The check column is the first 20 pixels of a plain item, its text after.
    auto column = [&](UINT id) {
        const RECT r = shot.items.at(id);
        return RECT{r.left, r.top, r.left + 20, r.bottom};
    };
    auto text = [&](UINT id) {
        const RECT r = shot.items.at(id);
        return RECT{r.left + 20, r.top, r.right, r.bottom};
    };
    const struct {
        const char* name;
        std::function<RECT()> area;
        bool inked;
    } cases[] = {
        {"a plain item's text", [&] { return text(kPlain); }, true},
        {"the check of a checked item", [&] { return column(kChecked); }, true},
        {"no check on an unchecked item", [&] { return column(kPlain); }, false},
        {"the separator's line", [&] { return shot.separator; }, true},
    };
    // Only the presence of ink is compared, not its amount, so the cases don't depend on the font
    // or the shape of the check.
    for (const auto& c : cases) EXPECT_EQ(shot.Ink(c.area(), menu) > 0, c.inked) << c.name;
    EXPECT_GT(shot.Ink(text(kBold), menu), shot.Ink(text(kRegular), menu)) << "the default item is bold";
}

}  // namespace
