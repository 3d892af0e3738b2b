// Popup menus, the notification area and pictures of windows.
#include "commands.h"
#include "win/detail/window_picture.h"
#include "win/menu.h"
#include "win/shellapi.h"
#include "win/utf.h"

namespace qv::automation::detail {
namespace {

// The text as the user reads it: "&" marks the access key, "&&" is one "&",
// and what follows a tab is the accelerator.
std::u16string ShownText(const std::u16string& text) {
    // Copies the text one unit at a time up to the first tab, so "&Save\tCtrl+S" gives "Save" and
    // "A && B" gives "A & B".
    std::u16string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\t') break;
        // Steps over the mark and lets the next line copy whatever follows it, which is how "&&"
        // leaves one "&". An "&" at the very end has nothing to mark and is kept.
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        shown.push_back(text[i]);
    }
    return shown;
}

// The flags come from two fields: item.type tells what kind of entry it is, item.state how it
// stands now. "enabled" is the inverse of MFS_DISABLED. The text goes through ShownText, so a
// caller can send it back as "text" to ChooseMenuItem and match.
Json MenuJson(const qv::menus::OpenMenu& menu) {
    Json items = Json::array();
    for (const auto& item : menu.items) {
        items.push_back({{"id", item.id},
                         {"text", qv::ToUtf8(ShownText(item.text))},
                         {"separator", (item.type & MFT_SEPARATOR) != 0},
                         {"ownerDraw", (item.type & MFT_OWNERDRAW) != 0},
                         {"checked", (item.state & MFS_CHECKED) != 0},
                         {"enabled", (item.state & MFS_DISABLED) == 0},
                         {"default", (item.state & MFS_DEFAULT) != 0},
                         {"rect", RectJson(item.rect)}});
    }
    return {{"owner", HandleNumber(menu.owner)}, {"window", HandleNumber(menu.window)}, {"rect", RectJson(menu.rect)},
            {"items", std::move(items)}, {"selected", menu.selected}};
}

// Waits for a popup to be open; false with `error` filled when none opens.
bool WaitForOpenMenu(const CommandContext& context, qv::menus::OpenMenu& menu, std::string& error) {
    // Each try lets GetOpenMenu fill `menu`, so on success the caller holds the menu as the last
    // try found it.
    if (context.waits->WaitFor([&] { return qv::menus::GetOpenMenu(&menu); }, context.limit)) return true;
    error = "no popup menu is open";
    return false;
}

}  // namespace

bool ShowOpenMenu(const Json&, const CommandContext& context, Json& answer, std::string& error) {
    qv::menus::OpenMenu menu;
    if (!WaitForOpenMenu(context, menu, error)) return false;
    answer["menu"] = MenuJson(menu);
    return true;
}

// By "id", or by "text" as shown (without "&" marks).
bool ChooseMenuItem(const Json& request, const CommandContext& context, Json& answer, std::string& error) {
    // "id" wins when both "id" and "text" are given. It is parsed before the wait, so a malformed
    // number fails at once instead of after the time limit.
    const bool byId = request.contains("id");
    UINT id = 0;
    if (byId && !WholeNumber(request, "id", id, error)) return false;
    qv::menus::OpenMenu menu;
    if (!WaitForOpenMenu(context, menu, error)) return false;
    const bool cancel = request.value("cancel", false);
    // Points into menu.items, so `menu` must stay alive and unchanged until the answer is written.
    const qv::menus::OpenMenuItem* chosen = nullptr;
    for (const auto& item : menu.items) {
        // Cancelling needs no item; `chosen` stays null, and each later use of it checks `cancel`
        // first.
        if (cancel) break;
        // Separators are passed over even if their id or empty text would match.
        if (item.type & MFT_SEPARATOR) continue;
        // The comparison is exact, case included, and the first match in menu order wins when two
        // items show the same text. "text" is read only when there is no "id".
        const bool match =
            byId ? item.id == id : ShownText(item.text) == qv::ToUtf16(request.at("text").get<std::string>());
        if (match) {
            chosen = &item;
            break;
        }
    }
    if (!chosen && !cancel) {
        error = "the open menu has no such item";
        return false;
    }
    // The step is queued by id even when the item was found by text.
    qv::menus::PushMenuStep(cancel ? qv::menus::Cancel() : qv::menus::Choose(chosen->id));
    // The next command must find the menu gone and its command posted.
    const HMENU open = menu.menu;
    const bool closed = context.waits->WaitFor(
        [&] {
            // A separate snapshot, because refilling `menu` would invalidate `chosen`.
            qv::menus::OpenMenu now;
            // Another popup with a different handle also counts as closed, so a choice that leads
            // straight to a new menu does not wait out the limit.
            return !qv::menus::GetOpenMenu(&now) || now.menu != open;
        },
        context.limit);
    if (!closed) {
        error = "the menu stayed open (a disabled item?)";
        return false;
    }
    // A cancelled menu answers with id 0.
    answer["id"] = cancel ? 0u : chosen->id;
    return true;
}

// Needs no open window or wait: it reports the list as it stands, and an empty list gives an empty
// array, not an error.
bool ListNotifyIcons(const Json&, const CommandContext&, Json& answer, std::string&) {
    Json icons = Json::array();
    for (const auto& icon : qv::shell::NotifyIcons()) {
        // "window" and "id" together are what ClickNotifyIcon takes to find an icon again.
        icons.push_back({{"window", HandleNumber(icon.window)},
                         {"id", icon.id},
                         {"callbackMessage", icon.callbackMessage},
                         {"icon", HandleNumber(icon.icon)},
                         {"tip", qv::ToUtf8(icon.tip)},
                         {"info", qv::ToUtf8(icon.info)},
                         {"infoTitle", qv::ToUtf8(icon.infoTitle)},
                         {"rect", RectJson(icon.rect)}});
    }
    answer["icons"] = std::move(icons);
    return true;
}

// The icon's messages are posted to its window, so this thread may send them.
bool ClickNotifyIcon(const Json& request, const CommandContext&, Json&, std::string& error) {
    static const struct {
        const char* name;
        qv::shell::IconGesture gesture;
    } gestures[] = {{"left", qv::shell::IconGesture::LeftClick},
                    {"right", qv::shell::IconGesture::RightClick},
                    {"double", qv::shell::IconGesture::LeftDoubleClick},
                    {"move", qv::shell::IconGesture::MouseMove}};
    // A request without "gesture" means a left click.
    const std::string name = request.value("gesture", std::string("left"));
    for (const auto& g : gestures) {
        // An unknown name falls out of the loop to the error below, before "id" or "window" is
        // looked at.
        if (name != g.name) continue;
        UINT id = 0;
        if (!WholeNumber(request, "id", id, error)) return false;
        if (qv::shell::ClickNotifyIcon(HandleFrom<HWND>(request.at("window")), id, g.gesture)) return true;
        // The last error tells the two failures apart, so it must be read before any other call
        // can change it.
        error = GetLastError() == ERROR_FILE_NOT_FOUND ? "no such icon" : "the icon reports no mouse messages";
        return false;
    }
    error = "gesture is \"left\", \"right\", \"double\" or \"move\"";
    return false;
}

// Made on the window's own thread, so no paint of it is under way.
bool SaveWindowPicture(const Json& request, const CommandContext& context, Json& answer, std::string& error) {
    const HWND window = HandleFrom<HWND>(request.at("handle"));
    const std::u16string path = qv::ToUtf16(request.at("path").get<std::string>());
    std::string problem;
    // There are two layers of failure: an empty `saved` means the work did not complete on the
    // owner thread, while a filled one carries the error code of the saving itself. The lambda
    // captures by value, so it does not depend on this function's locals.
    const auto saved = OnOwnerThread<DWORD>(
        context.waits, window,
        [window, path] {
            // The last error is kept per thread, so it is read here, on the thread that did the
            // saving, and carried back as the result.
            return qv::detail::SaveWindowPicture(window, qv::detail::PictureOptions{}, path) ? ERROR_SUCCESS
                                                                                              : GetLastError();
        },
        context.limit, problem);
    if (!saved) {
        // A window that has vanished explains the failure better than `problem`, so it is checked
        // first.
        error = IsWindow(window) ? problem : "no such window";
        return false;
    }
    if (*saved != ERROR_SUCCESS) {
        // The window can also be destroyed before the work reaches its thread; that case gets the
        // same wording as above.
        error = *saved == ERROR_INVALID_WINDOW_HANDLE ? "no such window"
                                                      : "the picture could not be written (error " +
                                                            std::to_string(*saved) + ")";
        return false;
    }
    answer["path"] = request.at("path");
    return true;
}

}  // namespace qv::automation::detail
