/*
 * Edits and queries the items of menus kept in the shared menu table, each item named by position
 * or by command. The entry points lock the table, resolve the item or its menu, and then read or
 * change it in place. Two kinds of description end up in the same MenuItem: MF_* flags go through
 * ItemFromFlags, MENUITEMINFOW through ApplyInfo. InsertItem and the finders expect the lock to be
 * held, while TakeItem and ReplaceStateBits take it themselves. The lock is a plain std::mutex, so
 * a function that holds it must not call one that locks.
 */
#include <algorithm>

#include "menu_model.h"

namespace {

using qv::menus::detail::FindItemLocked;
using qv::menus::detail::FindMenuLocked;
using qv::menus::detail::ItemRef;
using qv::menus::detail::Menu;
using qv::menus::detail::MenuItem;
using qv::menus::detail::MenuTable;
using qv::menus::detail::TheMenuTable;

// These masks decide which caller bits reach a stored item, so lookup flags such as MF_BYPOSITION
// never end up in its state or type.
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;
constexpr UINT kTypeBits = MFT_BITMAP | MFT_MENUBARBREAK | MFT_MENUBREAK | MFT_OWNERDRAW | MFT_RADIOCHECK |
                           MFT_SEPARATOR | MFT_RIGHTORDER | MFT_RIGHTJUSTIFY;

std::u16string TextOf(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

void Fail(DWORD error) { SetLastError(error); }

// An item as the MF_* form of InsertMenuW, AppendMenuW and ModifyMenuW
// describes it. False for a popup that is not a menu.
bool ItemFromFlags(MenuTable& table, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem, MenuItem* item) {
    MenuItem made;
    made.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
    made.type = flags & (MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY);
    // For a popup this is the low 32 bits of the submenu handle, which is harmless to command
    // searches because they skip popups.
    made.id = static_cast<UINT>(idNewItem);
    if (flags & MF_POPUP) {
        made.subMenu = reinterpret_cast<HMENU>(idNewItem);
        // A null handle fails here too, since it is not in the table; the finder sets the last
        // error.
        if (!FindMenuLocked(table, made.subMenu)) return false;
    }
    if (flags & MF_SEPARATOR) {
        // An owner-drawn separator is drawn by the owner too.
        made.type |= MFT_SEPARATOR | (flags & MF_OWNERDRAW);
        // A separator carries no check mark, and newItem is ignored, so its text stays empty.
        made.state &= ~MF_CHECKED;
    } else if (flags & MF_BITMAP) {
        made.type |= MFT_BITMAP;
        // The pointer argument changes meaning with the flags: a bitmap handle here, the owner's
        // item data for MF_OWNERDRAW, and a string otherwise.
        made.itemBitmap = reinterpret_cast<HBITMAP>(const_cast<WCHAR*>(newItem));
    } else if (flags & MF_OWNERDRAW) {
        made.type |= MFT_OWNERDRAW;
        made.data = reinterpret_cast<ULONG_PTR>(newItem);
    } else {
        made.text = TextOf(newItem);
    }
    *item = std::move(made);
    return true;
}

// The menu and index before which a new item goes. Position -1 (or any
// position past the end) appends; by command, the new item goes before the
// named one, in that one's menu.
bool InsertionPoint(MenuTable& table, HMENU handle, UINT position, bool byPosition, Menu** menu,
                    std::size_t* index) {
    // Position -1 arrives as 0xFFFFFFFF, so in a menu of three items the minimum gives index 3,
    // the end.
    if (byPosition) {
        *menu = FindMenuLocked(table, handle);
        if (!*menu) return false;
        *index = std::min<std::size_t>(position, (*menu)->items.size());
        return true;
    }
    // The command search descends into submenus, so the menu returned may differ from the one
    // passed in.
    auto found = FindItemLocked(table, handle, position, false);
    if (!found) return false;
    *menu = found->menu;
    *index = found->index;
    return true;
}

// Callers may pass the full structure or the shorter form that ends just before hbmpItem; other
// sizes are refused.
bool IsSizeOfInfo(UINT size) {
    return size == sizeof(MENUITEMINFOW) || size == offsetof(MENUITEMINFOW, hbmpItem);
}

// Fields not named in fMask keep their value: the defaults of a fresh item on insertion, the
// present contents on SetMenuItemInfoW. The masks are applied in order, so where two of them write
// one field, the later one wins, as MIIM_BITMAP does over a bitmap given through MIIM_TYPE.
void ApplyInfo(const MENUITEMINFOW& info, MenuItem& item) {
    if (info.fMask & MIIM_TYPE) {
        item.type = info.fType & kTypeBits;
        // Under MIIM_TYPE, dwTypeData is a bitmap handle or a string depending on fType; for
        // separators and owner-drawn items it is not read.
        if (info.fType & MFT_BITMAP)
            item.itemBitmap = reinterpret_cast<HBITMAP>(info.dwTypeData);
        else if (!(info.fType & (MFT_SEPARATOR | MFT_OWNERDRAW)))
            item.text = TextOf(info.dwTypeData);
    }
    // Unlike MIIM_TYPE, this changes the type alone, so an item turned into a separator this way
    // still holds its old text.
    if (info.fMask & MIIM_FTYPE) item.type = info.fType & kTypeBits;
    if (info.fMask & MIIM_STRING) item.text = TextOf(info.dwTypeData);
    if (info.fMask & MIIM_STATE) item.state = info.fState & kStateBits;
    if (info.fMask & MIIM_ID) item.id = info.wID;
    if (info.fMask & MIIM_SUBMENU) item.subMenu = info.hSubMenu;
    if (info.fMask & MIIM_CHECKMARKS) {
        item.checkedBitmap = info.hbmpChecked;
        item.uncheckedBitmap = info.hbmpUnchecked;
    }
    if (info.fMask & MIIM_DATA) item.data = info.dwItemData;
    if (info.fMask & MIIM_BITMAP) item.itemBitmap = info.hbmpItem;
}

// Copies `text` into the caller's buffer as GetMenuItemInfoW does.
void CopyText(const std::u16string& text, MENUITEMINFOW* info) {
    // Without a buffer this is a length query: cch receives the full length, not counting the
    // terminator. Returning here also keeps cch - 1 below from wrapping around at zero.
    if (!info->dwTypeData || info->cch == 0) {
        info->cch = static_cast<UINT>(text.size());
        return;
    }
    // One place is kept for the terminator: "Open" with cch 3 copies "Op", ends it at index 2 and
    // reports cch as 2.
    const std::size_t copied = std::min<std::size_t>(text.size(), info->cch - 1);
    std::copy_n(text.data(), copied, info->dwTypeData);
    info->dwTypeData[copied] = u'\0';
    info->cch = static_cast<UINT>(copied);
}

// The table lock must be held. Inserting shifts or reallocates the vector, so references to items
// of that menu are stale afterwards.
bool InsertItem(HMENU handle, UINT position, bool byPosition, MenuItem item) {
    auto& table = TheMenuTable();
    Menu* menu = nullptr;
    std::size_t index = 0;
    if (!InsertionPoint(table, handle, position, byPosition, &menu, &index)) return false;
    menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
    return true;
}

// DeleteMenu and RemoveMenu differ in destroySubMenu alone: without it the submenu stays in the
// table and its handle can still be used. A popup can be taken by position but not by command,
// because the command search does not match popups.
BOOL TakeItem(HMENU handle, UINT position, UINT flags, bool destroySubMenu) {
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    auto found = FindItemLocked(table, handle, position, (flags & MF_BYPOSITION) != 0);
    if (!found) return FALSE;
    // Read before the erase, since the index then names the following item or the end of the list.
    const HMENU sub = found->item().subMenu;
    found->menu->items.erase(found->menu->items.begin() + static_cast<std::ptrdiff_t>(found->index));
    if (destroySubMenu && sub) qv::menus::detail::DestroyMenuLocked(table, sub);
    return TRUE;
}

// EnableMenuItem and CheckMenuItem: the `bits` of the item's state take
// their values from `flags`; the previous values, or -1 as DWORD when the
// item is not there.
DWORD ReplaceStateBits(HMENU handle, UINT item, UINT flags, UINT bits) {
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    auto found = FindItemLocked(table, handle, item, (flags & MF_BYPOSITION) != 0);
    if (!found) return static_cast<DWORD>(-1);
    MenuItem& target = found->item();
    const UINT previous = target.state & bits;
    // Bits missing from flags are cleared, which is how MF_ENABLED and MF_UNCHECKED, both zero,
    // work. With state 0x9 (checked and greyed), bits 0x8 and flags 0, the call returns 0x8 and
    // leaves 0x1.
    target.state = (target.state & ~bits) | (flags & bits);
    return previous;
}

}  // namespace

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    MenuItem item;
    // The submenu is checked under the same lock that covers the insertion, so it cannot be
    // destroyed in between.
    if (!ItemFromFlags(table, flags, idNewItem, newItem, &item)) return FALSE;
    return InsertItem(menu, position, (flags & MF_BYPOSITION) != 0, std::move(item)) ? TRUE : FALSE;
}

// Takes no lock of its own, because InsertMenuW locks. MF_BYPOSITION is forced on so that -1 is
// read as a position and means the end.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
    return InsertMenuW(menu, static_cast<UINT>(-1), (flags & ~MF_BYPOSITION) | MF_BYPOSITION, idNewItem, newItem);
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    auto found = FindItemLocked(table, menu, position, (flags & MF_BYPOSITION) != 0);
    if (!found) return FALSE;
    MenuItem item;
    // The replacement is complete before the old item is touched, so a bad popup handle leaves the
    // menu unchanged.
    if (!ItemFromFlags(table, flags, idNewItem, newItem, &item)) return FALSE;
    // Replacing a popup destroys the popup it opened.
    const HMENU old = found->item().subMenu;
    // ItemFromFlags does not set the check mark images, so they are carried over; the remaining
    // fields, state included, come from the new description.
    item.checkedBitmap = found->item().checkedBitmap;
    item.uncheckedBitmap = found->item().uncheckedBitmap;
    found->item() = std::move(item);
    // Passing the same popup handle again keeps that submenu alive. The item is replaced first, so
    // it no longer names the menu being destroyed.
    if (old && old != found->item().subMenu) qv::menus::detail::DestroyMenuLocked(table, old);
    return TRUE;
}

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    if (!info || !IsSizeOfInfo(info->cbSize)) {
        Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    // A null hSubMenu is accepted and means an item without a popup; a handle that is not null
    // must name a live menu.
    if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu && !FindMenuLocked(table, info->hSubMenu)) return FALSE;
    MenuItem made;
    ApplyInfo(*info, made);
    return InsertItem(menu, item, byPosition != FALSE, std::move(made)) ? TRUE : FALSE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return TakeItem(menu, position, flags, true); }

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return TakeItem(menu, position, flags, false); }

// Both bits are replaced together, so MF_GRAYED on an item that was MF_DISABLED leaves it greyed
// alone. The result is the previous pair of bits, or -1 when the item is missing.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    return static_cast<BOOL>(ReplaceStateBits(menu, item, enable, MF_GRAYED | MF_DISABLED));
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) { return ReplaceStateBits(menu, item, check, MF_CHECKED); }

// Fills the fields named in fMask and leaves the others as the caller set them. For text,
// dwTypeData and cch are inputs as well, describing the buffer to fill.
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
    if (!info || !IsSizeOfInfo(info->cbSize)) {
        Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    auto found = FindItemLocked(table, menu, item, byPosition != FALSE);
    if (!found) return FALSE;
    const MenuItem& source = found->item();
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = source.type;
    if (info->fMask & MIIM_TYPE) {
        // A bitmap item returns its handle in the pointer field itself; the caller's buffer is not
        // written.
        if (source.type & MFT_BITMAP)
            info->dwTypeData = reinterpret_cast<LPWSTR>(source.itemBitmap);
        else if (!(source.type & (MFT_SEPARATOR | MFT_OWNERDRAW)))
            CopyText(source.text, info);
    }
    // A separator can still hold text from before its type changed, so an empty string is reported
    // for it.
    if (info->fMask & MIIM_STRING) CopyText(source.IsSeparator() ? std::u16string() : source.text, info);
    if (info->fMask & MIIM_STATE) info->fState = source.state;
    if (info->fMask & MIIM_ID) info->wID = source.id;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = source.subMenu;
    if (info->fMask & MIIM_CHECKMARKS) {
        info->hbmpChecked = source.checkedBitmap;
        info->hbmpUnchecked = source.uncheckedBitmap;
    }
    if (info->fMask & MIIM_DATA) info->dwItemData = source.data;
    if (info->fMask & MIIM_BITMAP) info->hbmpItem = source.itemBitmap;
    return TRUE;
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    if (!info || !IsSizeOfInfo(info->cbSize)) {
        Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    // Checked before the item is looked up or changed, so a dead submenu handle leaves the item as
    // it was.
    if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu && !FindMenuLocked(table, info->hSubMenu)) return FALSE;
    auto found = FindItemLocked(table, menu, item, byPosition != FALSE);
    if (!found) return FALSE;
    ApplyInfo(*info, found->item());
    return TRUE;
}

HMENU GetSubMenu(HMENU menu, int position) {
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    // A negative position gives null without setting the last error, while one past the end goes
    // through the finder, which sets it. An item without a submenu gives null as well.
    if (position < 0) return nullptr;
    auto found = FindItemLocked(table, menu, static_cast<UINT>(position), true);
    return found ? found->item().subMenu : nullptr;
}

int GetMenuItemCount(HMENU menu) {
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    Menu* found = FindMenuLocked(table, menu);
    // -1 tells a dead handle apart from an empty menu, which gives 0.
    return found ? static_cast<int>(found->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    if (position < 0) return static_cast<UINT>(-1);
    auto found = FindItemLocked(table, menu, static_cast<UINT>(position), true);
    // A popup has no command of its own, so it answers -1 just like a missing item.
    if (!found || found->item().IsPopup()) return static_cast<UINT>(-1);
    return found->item().id;
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    auto found = FindItemLocked(table, menu, id, (flags & MF_BYPOSITION) != 0);
    if (!found) return static_cast<UINT>(-1);
    const MenuItem& item = found->item();
    // The stored state and type masks share no bits, so both fit in one value.
    UINT state = item.state | item.type;
    if (item.IsPopup()) {
        const Menu* sub = FindMenuLocked(table, item.subMenu);
        const UINT count = sub ? static_cast<UINT>(sub->items.size()) : 0;
        // A popup reports its submenu's item count above the low byte, and the mask drops flags
        // beyond that byte to make room. A checked popup with three items gives 0x300 | 0x18,
        // which is 0x318.
        state = (count << 8) | ((state | MF_POPUP) & 0xFF);
    }
    return state;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags) {
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    auto found = FindItemLocked(table, menu, item, (flags & MF_BYPOSITION) != 0);
    if (!found) return 0;
    const std::u16string& text = found->item().text;
    // Without a usable buffer the full length is returned, so a caller can size one, adding one
    // for the terminator.
    if (!buffer || maxCount <= 0) return static_cast<int>(text.size());
    // "Paste" with maxCount 4 copies "Pas" plus the terminator and returns 3.
    const std::size_t copied = std::min<std::size_t>(text.size(), static_cast<std::size_t>(maxCount - 1));
    std::copy_n(text.data(), copied, buffer);
    buffer[copied] = u'\0';
    return static_cast<int>(copied);
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    Menu* target = FindMenuLocked(table, menu);
    if (!target) return FALSE;
    std::optional<std::size_t> index;
    // Passing -1 skips the search and leaves index empty, so the call just removes the present
    // default.
    if (item != static_cast<UINT>(-1)) {
        // The default item is one of this menu's own items.
        for (std::size_t i = 0; i < target->items.size(); ++i) {
            const bool match = byPosition ? i == item : (!target->items[i].IsPopup() && target->items[i].id == item);
            if (match) {
                index = i;
                break;
            }
        }
        // Leaving before the old marks are cleared means a failed call keeps the existing default.
        if (!index) {
            Fail(ERROR_MENU_ITEM_NOT_FOUND);
            return FALSE;
        }
    }
    // Marks are cleared on all items, not just one, because inserting or modifying items can set
    // MF_DEFAULT on several.
    for (MenuItem& entry : target->items) entry.state &= ~MF_DEFAULT;
    if (index) target->items[*index].state |= MF_DEFAULT;
    return TRUE;
}

// Returns the first item marked default in this menu; submenus are not searched and flags has no
// effect.
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT /*flags*/) {
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    Menu* target = FindMenuLocked(table, menu);
    if (!target) return static_cast<UINT>(-1);
    for (std::size_t i = 0; i < target->items.size(); ++i)
        if (target->items[i].state & MF_DEFAULT) return byPosition ? static_cast<UINT>(i) : target->items[i].id;
    return static_cast<UINT>(-1);
}

// The unchecked image comes first in the parameters. Just the handles are stored, and null removes
// an image.
BOOL SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked) {
    auto& table = TheMenuTable();
    std::lock_guard guard(table.lock);
    auto found = FindItemLocked(table, menu, position, (flags & MF_BYPOSITION) != 0);
    if (!found) return FALSE;
    found->item().uncheckedBitmap = unchecked;
    found->item().checkedBitmap = checked;
    return TRUE;
}
