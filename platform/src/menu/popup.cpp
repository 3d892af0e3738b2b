/*
 * Lays out a menu's items, opens a window for them, draws them and moves the highlight, while the
 * owner window measures and paints owner-drawn items through messages. Open must run LayOut first,
 * because the window is created from the rectangle computed there and the items are drawn into
 * that window's DC. items_, clientRects_ and shown_.items run in parallel, so one position
 * addresses the same item in each. Opening and each change of highlight end in Publish, which
 * hands on shown_, and Close withdraws it.
 */
#include "popup.h"

#include <algorithm>

#include "menu_script.h"
#include "win/desktop.h"

namespace qv::menus::detail {
namespace {

namespace msg = message;

// Frame of the popup around its items, in pixels.
constexpr int kFrame = 3;
// Room for the check mark left of a plain item's text, and after it.
constexpr int kCheckColumn = 20;
constexpr int kTextMargin = 20;

// Returns a copy, so the table's lock is released before messages go to the owner, whose handlers
// may use menus themselves. A handle the table does not know gives an empty list, and the popup is
// then only its frame.
std::vector<MenuItem> ItemsOf(HMENU menu) {
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    const auto* found = FindMenuLocked(table, menu);
    return found ? found->items : std::vector<MenuItem>{};
}

// Either flag makes an item unchoosable and draws a plain one grey; DrawState keeps the two apart
// for owner-drawn items.
bool IsGreyed(const MenuItem& item) { return (item.state & (MF_GRAYED | MF_DISABLED)) != 0; }

UINT DrawState(const MenuItem& item, bool selected) {
    UINT state = selected ? ODS_SELECTED : 0;
    if (item.state & MF_GRAYED) state |= ODS_GRAYED;
    if (item.state & MF_DISABLED) state |= ODS_DISABLED;
    if (item.state & MF_CHECKED) state |= ODS_CHECKED;
    if (item.state & MF_DEFAULT) state |= ODS_DEFAULT;
    return state;
}

RECT Offset(RECT rect, LONG dx, LONG dy) { return RECT{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy}; }

}  // namespace

Popup::~Popup() { Close(); }

void Popup::Open(UINT flags, int x, int y) {
    open_ = true;
    LayOut(flags, x, y);
    window_ = CreatePopupWindow(shown_.rect);
    dc_ = AcquirePopupDC(window_);
    shown_.window = window_;
    shown_.surface = dc_;
    DrawPopupFrame(dc_, SIZE{shown_.rect.right - shown_.rect.left, shown_.rect.bottom - shown_.rect.top});
    for (std::size_t i = 0; i < items_.size(); ++i) DrawItem(i, ODA_DRAWENTIRE);
    // Published last, so whoever looks at the surface finds the items already drawn.
    Publish();
}

void Popup::Close() {
    // Close normally runs twice, once from TrackPopupMenuEx and again from the destructor; the
    // second call must not release the handles again.
    if (!open_) return;
    open_ = false;
    // The popup is withdrawn before its DC and window go, so it is not shown with dead handles.
    // The DC goes before the window it belongs to.
    ClearOpenMenu(menu_);
    ReleasePopupDC(window_, dc_);
    dc_ = nullptr;
    DestroyPopupWindow(window_);
    window_ = nullptr;
}

// Appends to clientRects_ and shown_.items without emptying them, so it may run only once for each
// Popup.
void Popup::LayOut(UINT flags, int x, int y) {
    items_ = ItemsOf(menu_);
    const int rowHeight = qv::desktop::Settings().menuHeight;
    std::vector<SIZE> sizes;
    LONG width = 0;
    LONG height = 0;
    for (const MenuItem& item : items_) {
        SIZE size{};
        if (item.type & MFT_OWNERDRAW) {
            MEASUREITEMSTRUCT measure;
            measure.CtlType = ODT_MENU;
            measure.itemID = item.id;
            // An owner that leaves the height alone gets a row of the normal menu height.
            measure.itemHeight = static_cast<UINT>(rowHeight);
            measure.itemData = item.data;
            // The owner writes its answer into this local struct, so the message has to be
            // answered before the size is read below. A measured width of 100 with a check mark 15
            // wide becomes 114.
            SendToOwner(owner_, msg::kMeasureItem, 0, reinterpret_cast<LPARAM>(&measure));
            // The system adds room for a check mark to what the owner measured.
            size = SIZE{static_cast<LONG>(measure.itemWidth) + ::GetSystemMetrics(SM_CXMENUCHECK) - 1,
                        static_cast<LONG>(measure.itemHeight)};
        } else if (item.IsSeparator()) {
            // Zero width keeps a separator from widening the popup; a row height of 19 gives it 9.
            size = SIZE{0, rowHeight / 2};
        } else {
            size = SIZE{kCheckColumn + MeasurePlainText(item.text, (item.state & MF_DEFAULT) != 0) + kTextMargin,
                        rowHeight};
        }
        width = std::max(width, size.cx);
        height += size.cy;
        sizes.push_back(size);
    }
    // The widest item sets the width of every row. Two items 100 and 80 wide, each 20 high, give a
    // popup of 106 by 46.
    const LONG popupWidth = width + 2 * kFrame;
    const LONG popupHeight = height + 2 * kFrame;

    LONG left = x;
    LONG top = y;
    // Left and top alignment are zero flags, so without any of these bits the point is the top
    // left corner.
    if (flags & TPM_RIGHTALIGN) left = x - popupWidth;
    else if (flags & TPM_CENTERALIGN) left = x - popupWidth / 2;
    if (flags & TPM_BOTTOMALIGN) top = y - popupHeight;
    else if (flags & TPM_VCENTERALIGN) top = y - popupHeight / 2;
    // A popup that would leave the screen opens on the other side of the
    // point, as one opened from the taskbar does.
    const auto desk = qv::desktop::Settings();
    // On a screen 1920 wide, a popup 106 wide at x 1900 would end at 2006, so it moves to 1794 and
    // ends at the point.
    if (left + popupWidth > desk.screenWidth) left = x - popupWidth;
    if (top + popupHeight > desk.screenHeight) top = y - popupHeight;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. A popup larger than the screen starts at 0 and runs over the far edge.
    left = std::clamp<LONG>(left, 0, std::max<LONG>(0, desk.screenWidth - popupWidth));
    top = std::clamp<LONG>(top, 0, std::max<LONG>(0, desk.screenHeight - popupHeight));

    shown_.menu = menu_;
    shown_.owner = owner_;
    shown_.rect = RECT{left, top, left + popupWidth, top + popupHeight};
    // Rows are counted from the window's corner for drawing and shifted to screen coordinates for
    // shown_. With the popup's top at 300 and a first row of 20, the second row starts at 23 in
    // the window and 323 on the screen.
    LONG row = kFrame;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const RECT client{kFrame, row, kFrame + width, row + sizes[i].cy};
        row += sizes[i].cy;
        clientRects_.push_back(client);
        OpenMenuItem entry;
        entry.id = items_[i].id;
        entry.type = items_[i].type;
        entry.state = items_[i].state;
        entry.text = items_[i].text;
        entry.rect = Offset(client, left, top);
        shown_.items.push_back(entry);
    }
}

void Popup::Select(int position) {
    if (position == shown_.selected) return;
    const int previous = shown_.selected;
    // Must change before the redraws, since DrawItem compares each position with it: the previous
    // item is then drawn plain and the new one highlighted.
    shown_.selected = position;
    if (previous >= 0) DrawItem(static_cast<std::size_t>(previous), ODA_SELECT);
    if (position >= 0) {
        DrawItem(static_cast<std::size_t>(position), ODA_SELECT);
        const MenuItem& item = items_[static_cast<std::size_t>(position)];
        UINT flags = MF_HILITE | MF_MOUSESELECT | (item.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED));
        WORD idOrPosition = static_cast<WORD>(item.id);
        // WM_MENUSELECT names a command by its id but a submenu by its position: a submenu in
        // third place sends 2, whatever its id.
        if (item.IsPopup()) {
            flags |= MF_POPUP;
            idOrPosition = static_cast<WORD>(position);
        }
        if (item.type & MFT_OWNERDRAW) flags |= MF_OWNERDRAW;
        SendToOwner(owner_, msg::kMenuSelect, MAKELONG(idOrPosition, static_cast<WORD>(flags)),
                    reinterpret_cast<LPARAM>(menu_));
    }
    Publish();
}

// By position, separators and submenus can be named too; by id they are skipped, and the first of
// several equal ids wins.
int Popup::PositionOf(const MenuStep& step) const {
    if (step.byPosition) return step.item < items_.size() ? static_cast<int>(step.item) : -1;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (!items_[i].IsPopup() && !items_[i].IsSeparator() && items_[i].id == step.item) return static_cast<int>(i);
    return -1;
}

// Tries the submenus in order and highlights the item leading to the command only once it is
// found, so a failed search leaves the highlight alone.
UINT Popup::ChooseInSubmenus(UINT id) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (!items_[i].IsPopup()) continue;
        if (UINT chosen = ChooseBelow(items_[i].subMenu, static_cast<WORD>(i), id, 0)) {
            Select(static_cast<int>(i));
            return chosen;
        }
    }
    return 0;
}

void Popup::Publish() { PublishOpenMenu(shown_); }

void Popup::DrawItem(std::size_t position, UINT action) {
    const MenuItem& item = items_[position];
    const bool selected = shown_.selected == static_cast<int>(position);
    const RECT& rect = clientRects_[position];
    if (item.type & MFT_OWNERDRAW) {
        DRAWITEMSTRUCT draw;
        draw.CtlType = ODT_MENU;
        draw.itemID = item.id;
        draw.itemAction = action;
        draw.itemState = DrawState(item, selected);
        // For ODT_MENU this field carries the menu handle, not a window.
        draw.hwndItem = reinterpret_cast<HWND>(menu_);
        draw.hDC = dc_;
        draw.rcItem = rect;
        draw.itemData = item.data;
        SendToOwner(owner_, msg::kDrawItem, 0, reinterpret_cast<LPARAM>(&draw));
        return;
    }
    PlainItemLook look;
    look.text = item.text;
    look.separator = item.IsSeparator();
    look.selected = selected;
    look.greyed = IsGreyed(item);
    look.checked = (item.state & MF_CHECKED) != 0;
    look.radio = (item.type & MFT_RADIOCHECK) != 0;
    look.isDefault = (item.state & MF_DEFAULT) != 0;
    look.checkBitmap = look.checked ? item.checkedBitmap : item.uncheckedBitmap;
    DrawPlainItem(dc_, rect, look);
}

UINT Popup::ChooseBelow(HMENU sub, WORD position, UINT id, int depth) {
    // Ends the recursion for a menu that contains itself. Depth starts at 0, so 17 levels are
    // searched.
    if (depth > 16) return 0;
    const std::vector<MenuItem> items = ItemsOf(sub);
    bool opened = false;
    auto open = [&] {
        if (!opened)
            SendToOwner(owner_, msg::kInitMenuPopup, reinterpret_cast<WPARAM>(sub), MAKELONG(position, FALSE));
        opened = true;
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        if (item.IsPopup()) {
            if (UINT chosen = ChooseBelow(item.subMenu, static_cast<WORD>(i), id, depth + 1)) {
                open();
                return chosen;
            }
        } else if (!item.IsSeparator() && item.id == id) {
            open();
            // A greyed match counts as not found for the caller, which goes on with the items
            // after this submenu.
            return IsGreyed(item) ? 0 : id;
        }
    }
    return 0;
}

}  // namespace qv::menus::detail
