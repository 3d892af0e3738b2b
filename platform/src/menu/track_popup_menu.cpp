/*
 * Runs a popup menu on the calling thread from the first owner message to the reported result.
 * TrackPopupMenuEx checks its arguments, tells the owner that the menu starts, and lets RunSteps
 * play the steps of PopupSteps against a Popup. RunSteps turns each step into a highlight, a
 * chosen id or the end of the menu. The id then goes into a TrackRecord and, depending on the
 * flags, back to the caller or to the owner as a posted command.
 */
#include <utility>

#include "menu_model.h"
#include "menu_script.h"
#include "menu_windows.h"
#include "popup.h"

namespace {

using qv::menus::MenuStep;
using qv::menus::detail::MenuItem;
using qv::menus::detail::Popup;
namespace msg = qv::menus::detail::message;

// Counted per thread, so a popup on one thread does not block one on another.
thread_local int t_popupDepth = 0;

struct PopupDepth {
    PopupDepth() { ++t_popupDepth; }
    ~PopupDepth() { --t_popupDepth; }
    PopupDepth(const PopupDepth&) = delete;
    PopupDepth& operator=(const PopupDepth&) = delete;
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
            // A step that names nothing here is passed over and the menu stays open.
            continue;
        }
        popup.Select(position);
        if (step->kind != MenuStep::Kind::Choose) continue;
        const MenuItem& item = popup.ItemAt(position);
        // Clicks on a grey item, a separator or a popup leave the menu open.
        if (item.IsSeparator() || item.IsPopup() || (item.state & (MF_GRAYED | MF_DISABLED))) continue;
        return {item.id, true};
    }
    // Running out of steps ends the menu like a cancel, with 0.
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
    // Counts until the function returns, so an owner that opens another popup while handling the
    // messages below is refused unless it passes TPM_RECURSE. Rejected calls never get here and
    // leave the counter alone.
    PopupDepth depth;
    using qv::menus::detail::SendToOwner;
    // These go out before Open copies the items, so what the owner changes in the menu while
    // handling them is shown.
    SendToOwner(owner, msg::kEnterMenuLoop, TRUE, 0);
    SendToOwner(owner, msg::kInitMenu, reinterpret_cast<WPARAM>(menu), 0);
    SendToOwner(owner, msg::kInitMenuPopup, reinterpret_cast<WPARAM>(menu), MAKELONG(0, FALSE));

    UINT chosen = 0;
    bool scripted = false;
    {
        Popup popup(menu, owner);
        popup.Open(flags, x, y);
        std::tie(chosen, scripted) = RunSteps(popup);
        popup.Close();
    }

    SendToOwner(owner, msg::kUninitMenuPopup, reinterpret_cast<WPARAM>(menu), 0);
    // A high word of 0xFFFF with a null menu is how WM_MENUSELECT says that the menu has closed.
    SendToOwner(owner, msg::kMenuSelect, MAKELONG(0, 0xFFFF), 0);
    SendToOwner(owner, msg::kExitMenuLoop, TRUE, 0);

    qv::menus::TrackRecord record;
    record.menu = menu;
    record.owner = owner;
    record.flags = flags;
    record.point = POINT{x, y};
    record.chosen = chosen;
    record.scripted = scripted;
    // Recorded before the command is posted, so the record is there when the owner handles it. A
    // cancelled menu is recorded too, with 0.
    qv::menus::detail::AddTrackRecord(record);

    // Here 0 means that nothing was chosen; without this flag the result is TRUE even after a
    // cancel.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    if (chosen && !(flags & TPM_NONOTIFY))
        qv::menus::detail::PostToOwner(owner, msg::kCommand, MAKELONG(static_cast<WORD>(chosen), 0), 0);
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int /*reserved*/, HWND owner, const RECT* /*rect*/) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}
