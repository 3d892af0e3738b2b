// One open popup: its items laid out, its window and what it shows, and the
// owner's messages as the highlight moves.
#pragma once

#include <vector>

#include "menu_model.h"
#include "menu_windows.h"

namespace qv::menus::detail {

class Popup {
public:
    Popup(HMENU menu, HWND owner) : menu_(menu), owner_(owner) {}
    ~Popup();
    Popup(const Popup&) = delete;
    Popup& operator=(const Popup&) = delete;

    // Measures the items (owner-drawn ones by WM_MEASUREITEM), places the
    // popup by the point and alignment flags inside the screen, opens its
    // window and draws every item.
    void Open(UINT flags, int x, int y);

    // Moves the highlight to `position` (-1: none), redrawing both items and
    // telling the owner with WM_MENUSELECT.
    void Select(int position);

    // The position a step names in this popup; -1 when it names nothing here.
    int PositionOf(const MenuStep& step) const;

    // A command of a submenu: the popup item that leads to it, opening the
    // submenus on the way. 0 when the command is not there or not choosable.
    UINT ChooseInSubmenus(UINT id);

    const MenuItem& ItemAt(int position) const { return items_[static_cast<std::size_t>(position)]; }

    // Closes the window; GetOpenMenu no longer shows the popup.
    void Close();

private:
    void LayOut(UINT flags, int x, int y);
    void Publish();
    void DrawItem(std::size_t position, UINT action);
    UINT ChooseBelow(HMENU sub, WORD position, UINT id, int depth);

    HMENU menu_;
    HWND owner_;
    std::vector<MenuItem> items_;
    std::vector<RECT> clientRects_;  // of each item, in the popup window
    OpenMenu shown_;
    MenuTextSession text_;
    bool open_ = false;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
};

}  // namespace qv::menus::detail
