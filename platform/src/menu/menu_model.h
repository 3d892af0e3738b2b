// The menus behind HMENU handles. One lock guards every menu: menus are
// small and calls are short, and a by-command search walks several menus.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "win/menu.h"

namespace qv::menus::detail {

struct MenuItem {
    UINT type = MFT_STRING;  // MFT_* bits
    UINT state = 0;          // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_HILITE, MF_DEFAULT
    UINT id = 0;
    HMENU subMenu = nullptr;
    HBITMAP checkedBitmap = nullptr;
    HBITMAP uncheckedBitmap = nullptr;
    HBITMAP itemBitmap = nullptr;
    ULONG_PTR data = 0;
    std::u16string text;

    bool IsSeparator() const { return (type & MFT_SEPARATOR) != 0; }
    bool IsPopup() const { return subMenu != nullptr; }
};

struct Menu {
    std::vector<MenuItem> items;
};

struct MenuTable {
    std::mutex lock;
    std::map<HMENU, Menu> menus;
    ULONG_PTR nextHandle = 0x10000;
};

MenuTable& TheMenuTable();

// With the lock held. Null (ERROR_INVALID_MENU_HANDLE set) for a dead handle.
Menu* FindMenuLocked(MenuTable& table, HMENU menu);

// With the lock held. A new empty menu.
HMENU NewMenuLocked(MenuTable& table);

// With the lock held. Destroys the menu and, depth first, its submenus.
void DestroyMenuLocked(MenuTable& table, HMENU menu);

struct ItemRef {
    Menu* menu = nullptr;
    HMENU handle = nullptr;
    std::size_t index = 0;
    MenuItem& item() const { return menu->items[index]; }
};

// With the lock held. The item by position in `menu`, or by command in `menu`
// and its submenus (depth first). Nothing, with the last error set, when the
// menu or the item is not there.
std::optional<ItemRef> FindItemLocked(MenuTable& table, HMENU menu, UINT item, bool byPosition);

}  // namespace qv::menus::detail
