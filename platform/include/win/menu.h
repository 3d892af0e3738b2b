// Menus: popup menus made in code or loaded from menu templates declared in
// code by id, their items (text, separators, check marks, grey state, item
// images, owner draw), and TrackPopupMenu, which shows a popup without a
// screen: a script given beforehand (hover, choose, cancel) stands for the
// user, and the owner window sees the messages a real menu sends, with owner
// drawn items measured and drawn onto the popup window's surface, the rest
// painted by the platform. While a popup is open its thread still serves
// messages sent to its windows from other threads.
//
// Menu handles are process-wide and may be used from any thread; every
// function is thread-safe. TrackPopupMenu runs on the owner window's thread.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

#include "win/gdi_types.h"

constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;
constexpr DWORD ERROR_POPUP_ALREADY_ACTIVE = 1446;
constexpr DWORD ERROR_MENU_ITEM_NOT_FOUND = 1456;

// --- Flags of InsertMenuW, AppendMenuW, ModifyMenuW and the state calls ----

constexpr UINT MF_INSERT = 0x00000000;
constexpr UINT MF_CHANGE = 0x00000080;
constexpr UINT MF_APPEND = 0x00000100;
constexpr UINT MF_DELETE = 0x00000200;
constexpr UINT MF_REMOVE = 0x00001000;
constexpr UINT MF_BYCOMMAND = 0x00000000;
constexpr UINT MF_BYPOSITION = 0x00000400;
constexpr UINT MF_SEPARATOR = 0x00000800;
constexpr UINT MF_ENABLED = 0x00000000;
constexpr UINT MF_GRAYED = 0x00000001;
constexpr UINT MF_DISABLED = 0x00000002;
constexpr UINT MF_UNCHECKED = 0x00000000;
constexpr UINT MF_CHECKED = 0x00000008;
constexpr UINT MF_USECHECKBITMAPS = 0x00000200;
constexpr UINT MF_STRING = 0x00000000;
constexpr UINT MF_BITMAP = 0x00000004;
constexpr UINT MF_OWNERDRAW = 0x00000100;
constexpr UINT MF_POPUP = 0x00000010;
constexpr UINT MF_MENUBARBREAK = 0x00000020;
constexpr UINT MF_MENUBREAK = 0x00000040;
constexpr UINT MF_UNHILITE = 0x00000000;
constexpr UINT MF_HILITE = 0x00000080;
constexpr UINT MF_DEFAULT = 0x00001000;
constexpr UINT MF_RIGHTJUSTIFY = 0x00004000;
constexpr UINT MF_MOUSESELECT = 0x00008000;
// Marks the last entry of a level in a menu template.
constexpr UINT MF_END = 0x00000080;

// --- MENUITEMINFOW ------------------------------------------------------------

constexpr UINT MIIM_STATE = 0x00000001;
constexpr UINT MIIM_ID = 0x00000002;
constexpr UINT MIIM_SUBMENU = 0x00000004;
constexpr UINT MIIM_CHECKMARKS = 0x00000008;
constexpr UINT MIIM_TYPE = 0x00000010;
constexpr UINT MIIM_DATA = 0x00000020;
constexpr UINT MIIM_STRING = 0x00000040;
constexpr UINT MIIM_BITMAP = 0x00000080;
constexpr UINT MIIM_FTYPE = 0x00000100;

constexpr UINT MFT_STRING = MF_STRING;
constexpr UINT MFT_BITMAP = MF_BITMAP;
constexpr UINT MFT_MENUBARBREAK = MF_MENUBARBREAK;
constexpr UINT MFT_MENUBREAK = MF_MENUBREAK;
constexpr UINT MFT_OWNERDRAW = MF_OWNERDRAW;
constexpr UINT MFT_RADIOCHECK = 0x00000200;
constexpr UINT MFT_SEPARATOR = MF_SEPARATOR;
constexpr UINT MFT_RIGHTORDER = 0x00002000;
constexpr UINT MFT_RIGHTJUSTIFY = MF_RIGHTJUSTIFY;

constexpr UINT MFS_GRAYED = 0x00000003;
constexpr UINT MFS_DISABLED = MFS_GRAYED;
constexpr UINT MFS_CHECKED = MF_CHECKED;
constexpr UINT MFS_HILITE = MF_HILITE;
constexpr UINT MFS_ENABLED = MF_ENABLED;
constexpr UINT MFS_UNCHECKED = MF_UNCHECKED;
constexpr UINT MFS_UNHILITE = MF_UNHILITE;
constexpr UINT MFS_DEFAULT = MF_DEFAULT;

struct MENUITEMINFOW {
    UINT cbSize = sizeof(MENUITEMINFOW);
    UINT fMask = 0;
    UINT fType = 0;
    UINT fState = 0;
    UINT wID = 0;
    HMENU hSubMenu = nullptr;
    HBITMAP hbmpChecked = nullptr;
    HBITMAP hbmpUnchecked = nullptr;
    ULONG_PTR dwItemData = 0;
    LPWSTR dwTypeData = nullptr;
    UINT cch = 0;
    HBITMAP hbmpItem = nullptr;
};
using LPMENUITEMINFOW = MENUITEMINFOW*;
using LPCMENUITEMINFOW = const MENUITEMINFOW*;

// --- Menu calls -----------------------------------------------------------------
// Failures set the last error: ERROR_INVALID_MENU_HANDLE for a handle that
// is not a live menu, ERROR_MENU_ITEM_NOT_FOUND for an item that is not
// there, ERROR_INVALID_PARAMETER for bad records. An item named by command
// is also searched in the submenus, depth first, as Windows does.

HMENU CreatePopupMenu();
HMENU CreateMenu();
// Destroys the menu and every submenu it holds.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);

// `name` is a template id (a value up to 0xFFFF in the pointer); the module
// is not looked at: the program's own templates are compiled in. Null with
// ERROR_RESOURCE_NAME_NOT_FOUND for an id without a template.
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem);
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem);
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
// DeleteMenu destroys the item's submenu; RemoveMenu leaves it to the caller.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);

// The previous state (MF_ENABLED, MF_GRAYED, MF_DISABLED bits), or -1 as
// DWORD when the item is not there.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
// The previous check state (MF_CHECKED or MF_UNCHECKED), or -1 as DWORD.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);

// `dwTypeData` and `cch` follow Windows: with a null buffer `cch` receives
// the text's length; otherwise at most cch - 1 units are copied with a
// terminator and `cch` receives the copied length.
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);

HMENU GetSubMenu(HMENU menu, int position);
// -1 for a menu that is not there.
int GetMenuItemCount(HMENU menu);
// -1 as UINT for a popup item or an item that is not there.
UINT GetMenuItemID(HMENU menu, int position);
// MF_* flags of the item (type and state; a popup's count of items in the
// high byte), or -1 as UINT.
UINT GetMenuState(HMENU menu, UINT id, UINT flags);
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags);

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
// -1 as UINT when the menu has no default item.
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags);
BOOL SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked);

// --- TrackPopupMenu ---------------------------------------------------------

// Sent to the owner after a popup closed (wParam the menu).
constexpr UINT WM_UNINITMENUPOPUP = 0x0125;

constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_TOPALIGN = 0x0000;
constexpr UINT TPM_VCENTERALIGN = 0x0010;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;
constexpr UINT TPM_RECURSE = 0x0001;

struct TPMPARAMS {
    UINT cbSize = sizeof(TPMPARAMS);
    RECT rcExclude{};
};
using LPTPMPARAMS = TPMPARAMS*;

// Owner-draw records of WM_MEASUREITEM and WM_DRAWITEM.
constexpr UINT ODT_MENU = 1;
constexpr UINT ODT_LISTBOX = 2;
constexpr UINT ODT_COMBOBOX = 3;
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODT_STATIC = 5;

constexpr UINT ODA_DRAWENTIRE = 0x0001;
constexpr UINT ODA_SELECT = 0x0002;
constexpr UINT ODA_FOCUS = 0x0004;

constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_GRAYED = 0x0002;
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_CHECKED = 0x0008;
constexpr UINT ODS_FOCUS = 0x0010;
constexpr UINT ODS_DEFAULT = 0x0020;

struct MEASUREITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemWidth = 0;
    UINT itemHeight = 0;
    ULONG_PTR itemData = 0;
};
using LPMEASUREITEMSTRUCT = MEASUREITEMSTRUCT*;

struct DRAWITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemAction = 0;
    UINT itemState = 0;
    HWND hwndItem = nullptr;  // the menu handle for ODT_MENU
    HDC hDC = nullptr;
    RECT rcItem{};
    ULONG_PTR itemData = 0;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

// Without TPM_RETURNCMD: nonzero when the menu ran (also when the script
// cancelled it), and the chosen command is posted to the owner as WM_COMMAND
// (unless TPM_NONOTIFY). With TPM_RETURNCMD: the chosen command, 0 when
// nothing was chosen. 0 with ERROR_INVALID_WINDOW_HANDLE for an owner that is
// not a window, ERROR_INVALID_MENU_HANDLE for a bad menu,
// ERROR_POPUP_ALREADY_ACTIVE when the thread already shows a popup (without
// TPM_RECURSE).
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);

namespace qv::menus {

// A menu template: entries of one level, each an item or a popup with its own
// entries. Declared in code by the program, loaded by LoadMenuW.
struct MenuTemplateItem {
    UINT flags = MF_STRING;  // MF_* (MF_POPUP for a popup, MF_SEPARATOR, ...)
    UINT id = 0;
    std::u16string text;
    std::vector<MenuTemplateItem> items;  // a popup's entries
};
using MenuTemplate = std::vector<MenuTemplateItem>;

// Declares the template of `id`, replacing an earlier one.
void RegisterMenuTemplate(WORD id, MenuTemplate menuTemplate);

// One step of the user in front of a popup.
struct MenuStep {
    enum class Kind {
        Hover,   // moves the selection to the item
        Choose,  // clicks the item: ends the menu when it is a command that is enabled
        Cancel,  // closes the menu without a command
    };
    Kind kind = Kind::Cancel;
    // The item: a command id, or a position in the popup when byPosition.
    UINT item = 0;
    bool byPosition = false;
};
using MenuScript = std::vector<MenuStep>;

inline MenuStep Hover(UINT id) { return {MenuStep::Kind::Hover, id, false}; }
inline MenuStep Choose(UINT id) { return {MenuStep::Kind::Choose, id, false}; }
inline MenuStep HoverPosition(UINT position) { return {MenuStep::Kind::Hover, position, true}; }
inline MenuStep ChoosePosition(UINT position) { return {MenuStep::Kind::Choose, position, true}; }
inline MenuStep Cancel() { return {MenuStep::Kind::Cancel, 0, false}; }

// Queues a script for the next popup that opens (any thread). Scripts are
// taken one per popup, in order.
void QueueMenuScript(MenuScript script);
// Gives steps to the popup that is open now, or to the next one (the
// automation channel's way, which sees the menu before choosing).
void PushMenuStep(MenuStep step);

// How long an open popup without (more) script steps waits for PushMenuStep
// before it closes as cancelled. 0 (the default) closes at once. A real-time
// bound, so that a forgotten script fails a test instead of hanging it.
void SetUnscriptedWait(DWORD milliseconds);

// What an open popup shows, for tests and the automation channel.
struct OpenMenuItem {
    UINT id = 0;
    UINT type = 0;   // MFT_*
    UINT state = 0;  // MFS_*
    std::u16string text;
    RECT rect{};     // screen rectangle
};
struct OpenMenu {
    HMENU menu = nullptr;
    HWND owner = nullptr;
    RECT rect{};  // screen rectangle of the popup
    std::vector<OpenMenuItem> items;
    int selected = -1;  // position of the highlighted item
    // The popup's window (class "#32768", topmost, never active), whose
    // surface shows the menu as drawn, for pictures; null when the window
    // system refused it.
    HWND window = nullptr;
    // The DC on that surface that the items are drawn with (owner-drawn ones
    // in WM_DRAWITEM); only for the popup's own thread.
    HDC surface = nullptr;
};
// False when no popup is open.
bool GetOpenMenu(OpenMenu* menu);

// One popup as it ran, for tests: where it showed and how it ended.
struct TrackRecord {
    HMENU menu = nullptr;
    HWND owner = nullptr;
    UINT flags = 0;
    POINT point{};
    UINT chosen = 0;  // 0 when cancelled
    bool scripted = false;  // false: no script was there and the menu closed by itself
};
std::vector<TrackRecord> TrackRecords();

// Number of live menus, for leak checks.
std::size_t LiveMenuCount();

// Forgets the scripts, the records and the unscripted wait (not the menus
// or templates), for tests.
void ResetMenuScripts();

}  // namespace qv::menus
