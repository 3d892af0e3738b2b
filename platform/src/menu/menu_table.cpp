/*
 * Owns the table that maps HMENU values to menus, and creates, finds and destroys them. Functions
 * ending in Locked expect the caller to hold the table's lock; the public ones take it and
 * delegate. Handles are table keys, not addresses, so a dead one is detected by a failed lookup.
 */
#include "menu_model.h"

namespace qv::menus::detail {

MenuTable& TheMenuTable() {
    static MenuTable table;
    return table;
}

// The pointer stays good until that menu is destroyed, because std::map does not move its elements
// when others come or go.
Menu* FindMenuLocked(MenuTable& table, HMENU menu) {
    auto it = table.menus.find(menu);
    if (it == table.menus.end()) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return nullptr;
    }
    return &it->second;
}

HMENU NewMenuLocked(MenuTable& table) {
    // Handles are never reused, so a stale one stays invalid.
    HMENU handle = reinterpret_cast<HMENU>(table.nextHandle);
    // The first menus get 0x10000, 0x10004 and so on.
    table.nextHandle += 4;
    table.menus.emplace(handle, Menu{});
    return handle;
}

void DestroyMenuLocked(MenuTable& table, HMENU menu) {
    auto it = table.menus.find(menu);
    if (it == table.menus.end()) return;
    std::vector<HMENU> children;
    for (const MenuItem& item : it->second.items)
        if (item.subMenu) children.push_back(item.subMenu);
    // The menu leaves the table before its children are visited, so a menu that contains itself is
    // not found again and the recursion ends. The child handles are copied first because the erase
    // frees the items.
    table.menus.erase(it);
    for (HMENU child : children) DestroyMenuLocked(table, child);
}

namespace {

std::optional<ItemRef> FindByCommandLocked(MenuTable& table, HMENU handle, UINT id, int depth) {
    // A menu that holds itself through its submenus must not loop for ever.
    if (depth > 64) return std::nullopt;
    // Looked up directly, not through FindMenuLocked, so a dead submenu is passed over without
    // setting the last error.
    auto it = table.menus.find(handle);
    if (it == table.menus.end()) return std::nullopt;
    Menu& menu = it->second;
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        const MenuItem& item = menu.items[i];
        if (!item.IsPopup() && item.id == id) return ItemRef{&menu, handle, i};
        // A popup's contents are searched before the items after it, so with duplicate ids the one
        // in an earlier submenu wins.
        if (item.IsPopup())
            if (auto found = FindByCommandLocked(table, item.subMenu, id, depth + 1)) return found;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ItemRef> FindItemLocked(MenuTable& table, HMENU handle, UINT item, bool byPosition) {
    Menu* menu = FindMenuLocked(table, handle);
    if (!menu) return std::nullopt;
    if (byPosition) {
        if (item < menu->items.size()) return ItemRef{menu, handle, item};
    } else if (auto found = FindByCommandLocked(table, handle, item, 0)) {
        return found;
    }
    // Reached for a position past the end as well as for an unknown command.
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return std::nullopt;
}

}  // namespace qv::menus::detail

using qv::menus::detail::TheMenuTable;

HMENU CreatePopupMenu() {
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    return qv::menus::detail::NewMenuLocked(table);
}

// Menu bars and popups are the same kind of entry in the table.
HMENU CreateMenu() { return CreatePopupMenu(); }

BOOL DestroyMenu(HMENU menu) {
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    // DestroyMenuLocked ignores unknown handles silently, so this check supplies the failure
    // result and the last error.
    if (!qv::menus::detail::FindMenuLocked(table, menu)) return FALSE;
    qv::menus::detail::DestroyMenuLocked(table, menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    // Counting leaves the last error untouched, unlike FindMenuLocked.
    return table.menus.count(menu) ? TRUE : FALSE;
}

namespace qv::menus {

// Submenus count too, since each has its own entry.
std::size_t LiveMenuCount() {
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    return table.menus.size();
}

}  // namespace qv::menus
