#include <algorithm>

#include "menu_model.h"
#include "menu_script.h"
#include "menu_windows.h"
#include "win/desktop.h"

namespace {

using qv::menus::MenuStep;
using qv::menus::OpenMenu;
using qv::menus::OpenMenuItem;
using qv::menus::detail::MenuItem;
namespace msg = qv::menus::detail::message;

// Frame of the popup around its items, in pixels.
constexpr int kFrame = 3;
// Room for the check mark left of a plain item's text, and after it.
constexpr int kCheckColumn = 20;
constexpr int kTextMargin = 20;

thread_local int t_popupDepth = 0;

struct PopupDepth {
    PopupDepth() { ++t_popupDepth; }
    ~PopupDepth() { --t_popupDepth; }
    PopupDepth(const PopupDepth&) = delete;
    PopupDepth& operator=(const PopupDepth&) = delete;
};

std::vector<MenuItem> ItemsOf(HMENU menu) {
    auto& table = qv::menus::detail::TheMenuTable();
    std::lock_guard guard(table.lock);
    const auto* found = qv::menus::detail::FindMenuLocked(table, menu);
    return found ? found->items : std::vector<MenuItem>{};
}

UINT DrawState(const MenuItem& item, bool selected) {
    UINT state = selected ? ODS_SELECTED : 0;
    if (item.state & MF_GRAYED) state |= ODS_GRAYED;
    if (item.state & MF_DISABLED) state |= ODS_DISABLED;
    if (item.state & MF_CHECKED) state |= ODS_CHECKED;
    if (item.state & MF_DEFAULT) state |= ODS_DEFAULT;
    return state;
}

class Popup {
public:
    Popup(HMENU menu, HWND owner) : menu_(menu), owner_(owner) {}
    ~Popup() { qv::menus::detail::DestroyMenuSurface(surface_); }
    Popup(const Popup&) = delete;
    Popup& operator=(const Popup&) = delete;

    // Measures the items (owner-drawn ones by WM_MEASUREITEM) and places the
    // popup by the point and alignment flags, inside the screen.
    void LayOut(UINT flags, int x, int y) {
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
                measure.itemHeight = static_cast<UINT>(rowHeight);
                measure.itemData = item.data;
                qv::menus::detail::SendToOwner(owner_, msg::kMeasureItem, 0, reinterpret_cast<LPARAM>(&measure));
                size = SIZE{static_cast<LONG>(measure.itemWidth), static_cast<LONG>(measure.itemHeight)};
            } else if (item.IsSeparator()) {
                size = SIZE{0, rowHeight / 2};
            } else {
                size = SIZE{kCheckColumn + qv::menus::detail::MeasurePlainText(item.text) + kTextMargin, rowHeight};
            }
            width = std::max(width, size.cx);
            height += size.cy;
            sizes.push_back(size);
        }
        const LONG popupWidth = width + 2 * kFrame;
        const LONG popupHeight = height + 2 * kFrame;

        LONG left = x;
        LONG top = y;
        if (flags & TPM_RIGHTALIGN) left = x - popupWidth;
        else if (flags & TPM_CENTERALIGN) left = x - popupWidth / 2;
        if (flags & TPM_BOTTOMALIGN) top = y - popupHeight;
        else if (flags & TPM_VCENTERALIGN) top = y - popupHeight / 2;
        // A popup that would leave the screen opens on the other side of the
        // point, as one opened from the taskbar does.
        const auto desk = qv::desktop::Settings();
        if (left + popupWidth > desk.screenWidth) left = x - popupWidth;
        if (top + popupHeight > desk.screenHeight) top = y - popupHeight;
        left = std::clamp<LONG>(left, 0, std::max<LONG>(0, desk.screenWidth - popupWidth));
        top = std::clamp<LONG>(top, 0, std::max<LONG>(0, desk.screenHeight - popupHeight));

        shown_.menu = menu_;
        shown_.owner = owner_;
        shown_.rect = RECT{left, top, left + popupWidth, top + popupHeight};
        LONG row = kFrame;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            OpenMenuItem entry;
            entry.id = items_[i].id;
            entry.type = items_[i].type;
            entry.state = items_[i].state;
            entry.text = items_[i].text;
            entry.rect = RECT{kFrame, row, kFrame + width, row + sizes[i].cy};
            row += sizes[i].cy;
            shown_.items.push_back(entry);
        }
        surface_ = qv::menus::detail::CreateMenuSurface(popupWidth, popupHeight);
        shown_.surface = surface_;
    }

    void DrawAll() {
        for (std::size_t i = 0; i < items_.size(); ++i) DrawItem(i, ODA_DRAWENTIRE);
        Publish();
    }

    // Moves the highlight to `position` (-1: none), redrawing both items and
    // telling the owner with WM_MENUSELECT.
    void Select(int position) {
        if (position == shown_.selected) return;
        const int previous = shown_.selected;
        shown_.selected = position;
        if (previous >= 0) DrawItem(static_cast<std::size_t>(previous), ODA_SELECT);
        if (position >= 0) {
            DrawItem(static_cast<std::size_t>(position), ODA_SELECT);
            const MenuItem& item = items_[static_cast<std::size_t>(position)];
            UINT flags = MF_HILITE | MF_MOUSESELECT | (item.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED));
            WORD idOrPosition = static_cast<WORD>(item.id);
            if (item.IsPopup()) {
                flags |= MF_POPUP;
                idOrPosition = static_cast<WORD>(position);
            }
            if (item.type & MFT_OWNERDRAW) flags |= MF_OWNERDRAW;
            qv::menus::detail::SendToOwner(owner_, msg::kMenuSelect, MAKELONG(idOrPosition, static_cast<WORD>(flags)),
                                           reinterpret_cast<LPARAM>(menu_));
        }
        Publish();
    }

    // The position a step names in this popup; -1 when it names nothing here.
    int PositionOf(const MenuStep& step) const {
        if (step.byPosition) return step.item < items_.size() ? static_cast<int>(step.item) : -1;
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (!items_[i].IsPopup() && !items_[i].IsSeparator() && items_[i].id == step.item)
                return static_cast<int>(i);
        return -1;
    }

    // A command of a submenu: the popup item that leads to it, opening the
    // submenus on the way. 0 when the command is not there or not choosable.
    UINT ChooseInSubmenus(UINT id) {
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (!items_[i].IsPopup()) continue;
            if (UINT chosen = ChooseBelow(items_[i].subMenu, static_cast<WORD>(i), id, 0)) {
                Select(static_cast<int>(i));
                return chosen;
            }
        }
        return 0;
    }

    const MenuItem& ItemAt(int position) const { return items_[static_cast<std::size_t>(position)]; }

    void Unpublish() { qv::menus::detail::ClearOpenMenu(menu_); }

private:
    void Publish() { qv::menus::detail::PublishOpenMenu(shown_); }

    void DrawItem(std::size_t position, UINT action) {
        const MenuItem& item = items_[position];
        const bool selected = shown_.selected == static_cast<int>(position);
        const RECT& rect = shown_.items[position].rect;
        if (item.type & MFT_OWNERDRAW) {
            DRAWITEMSTRUCT draw;
            draw.CtlType = ODT_MENU;
            draw.itemID = item.id;
            draw.itemAction = action;
            draw.itemState = DrawState(item, selected);
            draw.hwndItem = reinterpret_cast<HWND>(menu_);
            draw.hDC = surface_;
            draw.rcItem = rect;
            draw.itemData = item.data;
            qv::menus::detail::SendToOwner(owner_, msg::kDrawItem, 0, reinterpret_cast<LPARAM>(&draw));
            return;
        }
        qv::menus::detail::DrawPlainItem(surface_, rect, item.text, item.IsSeparator(), selected,
                                         (item.state & (MF_GRAYED | MF_DISABLED)) != 0);
    }

    UINT ChooseBelow(HMENU sub, WORD position, UINT id, int depth) {
        if (depth > 16) return 0;
        const std::vector<MenuItem> items = ItemsOf(sub);
        bool opened = false;
        auto open = [&] {
            if (!opened)
                qv::menus::detail::SendToOwner(owner_, msg::kInitMenuPopup, reinterpret_cast<WPARAM>(sub),
                                               MAKELONG(position, FALSE));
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
                return (item.state & (MF_GRAYED | MF_DISABLED)) ? 0 : id;
            }
        }
        return 0;
    }

    HMENU menu_;
    HWND owner_;
    std::vector<MenuItem> items_;
    OpenMenu shown_;
    HDC surface_ = nullptr;
};

// Runs the steps until a command is chosen (its id) or the menu is cancelled
// (0). The second member tells whether any step came.
std::pair<UINT, bool> RunSteps(Popup& popup) {
    qv::menus::detail::PopupSteps steps;
    while (auto step = steps.Next()) {
        if (step->kind == MenuStep::Kind::Cancel) return {0, true};
        const int position = popup.PositionOf(*step);
        if (position < 0) {
            // A command deeper down, in a submenu of this popup.
            if (step->kind == MenuStep::Kind::Choose && !step->byPosition)
                if (UINT chosen = popup.ChooseInSubmenus(step->item)) return {chosen, true};
            continue;
        }
        popup.Select(position);
        if (step->kind != MenuStep::Kind::Choose) continue;
        const MenuItem& item = popup.ItemAt(position);
        // Clicks on a grey item, a separator or a popup leave the menu open.
        if (item.IsSeparator() || item.IsPopup() || (item.state & (MF_GRAYED | MF_DISABLED))) continue;
        return {item.id, true};
    }
    return {0, steps.Scripted()};
}

}  // namespace

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS /*params*/) {
    if (!IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (!qv::menus::detail::IsOwnerWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (t_popupDepth > 0 && !(flags & TPM_RECURSE)) {
        SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
        return FALSE;
    }
    PopupDepth depth;
    using qv::menus::detail::SendToOwner;
    SendToOwner(owner, msg::kEnterMenuLoop, TRUE, 0);
    SendToOwner(owner, msg::kInitMenu, reinterpret_cast<WPARAM>(menu), 0);
    SendToOwner(owner, msg::kInitMenuPopup, reinterpret_cast<WPARAM>(menu), MAKELONG(0, FALSE));

    UINT chosen = 0;
    bool scripted = false;
    {
        Popup popup(menu, owner);
        popup.LayOut(flags, x, y);
        popup.DrawAll();
        std::tie(chosen, scripted) = RunSteps(popup);
        popup.Unpublish();
    }

    SendToOwner(owner, msg::kUninitMenuPopup, reinterpret_cast<WPARAM>(menu), 0);
    SendToOwner(owner, msg::kMenuSelect, MAKELONG(0, 0xFFFF), 0);
    SendToOwner(owner, msg::kExitMenuLoop, TRUE, 0);

    qv::menus::TrackRecord record;
    record.menu = menu;
    record.owner = owner;
    record.flags = flags;
    record.point = POINT{x, y};
    record.chosen = chosen;
    record.scripted = scripted;
    qv::menus::detail::AddTrackRecord(record);

    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    if (chosen && !(flags & TPM_NONOTIFY))
        qv::menus::detail::PostToOwner(owner, msg::kCommand, MAKELONG(static_cast<WORD>(chosen), 0), 0);
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int /*reserved*/, HWND owner, const RECT* /*rect*/) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}
