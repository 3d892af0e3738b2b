// The "windows" command: every top-level window with its children, each
// described on its owner thread.
#include <vector>

#include "commands.h"
#include "win/dialog.h"
#include "win/utf.h"
#include "win/window.h"

namespace qv::automation::detail {
namespace {

// Takes a snapshot of the top-level window handles, then has each window described on the thread
// that owns it, because focus and control state are asked for there. Describe collects the common
// properties, adds what certain control classes can tell, and calls itself for the children, so
// one hop to the owner thread yields a whole subtree. Windows may disappear at any point between
// the snapshot and the description; those are left out, while a living window that cannot be
// described fails the command.
std::u16string ClassOf(HWND window) {
    char16_t name[256] = {};
    const int length = GetClassNameW(window, name, 256);
    return std::u16string(name, length > 0 ? length : 0);
}

std::u16string TextOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // One unit more than the length, for the terminating null that GetWindowTextW writes.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    const int read = GetWindowTextW(window, text.data(), length + 1);
    // Cuts the text to what was really copied, since the reported length may be larger than the
    // text. A failed read gives an empty string.
    text.resize(read > 0 ? read : 0);
    return text;
}

// Window class names ignore case, so "BUTTON" equals "Button". Only A to Z are folded, by adding
// 32; other characters must match exactly.
bool SameClass(const std::u16string& a, const char16_t* b) {
    if (a.size() != std::char_traits<char16_t>::length(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// What a control shows beyond its text.
void AddControlState(HWND window, const std::u16string& className, DWORD style, Json& out) {
    if (SameClass(className, WC_BUTTONW)) {
        // The button type is a number in the low style bits, not a set of flags, so it is masked
        // out and compared whole.
        const DWORD type = style & BS_TYPEMASK;
        const bool checkable = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                               type == BS_3STATE || type == BS_AUTO3STATE || type == BS_AUTORADIOBUTTON;
        // Push buttons and group boxes get no "check" key at all, which differs from a check of 0.
        if (checkable) out["check"] = SendMessageW(window, BM_GETCHECK, 0, 0);
    } else if (SameClass(className, WC_EDITW)) {
        out["limit"] = SendMessageW(window, EM_GETLIMITTEXT, 0, 0);
        out["password"] = (style & ES_PASSWORD) != 0;
    } else if (SameClass(className, PROGRESS_CLASSW)) {
        out["position"] = SendMessageW(window, PBM_GETPOS, 0, 0);
    }
}

// On the window's owner thread.
Json Describe(HWND window) {
    Json out;
    const std::u16string className = ClassOf(window);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE));
    RECT rect{};
    GetWindowRect(window, &rect);
    out["handle"] = HandleNumber(window);
    out["class"] = qv::ToUtf8(className);
    out["id"] = GetWindowLongPtrW(window, GWLP_ID);
    out["text"] = qv::ToUtf8(TextOf(window));
    out["visible"] = IsWindowVisible(window) != FALSE;
    out["enabled"] = IsWindowEnabled(window) != FALSE;
    // GetFocus sees only the calling thread's focus, so this is right only on the owner thread.
    out["focus"] = GetFocus() == window;
    out["rect"] = RectJson(rect);
    out["style"] = style;
    out["exStyle"] = exStyle;
    if (exStyle & WS_EX_LAYERED) {
        COLORREF key = 0;
        BYTE alpha = 255;
        DWORD flags = 0;
        // Fails for a layered window whose attributes were never set this way; the answer then has
        // neither "colorKey" nor "alpha".
        if (GetLayeredWindowAttributes(window, &key, &alpha, &flags)) {
            if (flags & LWA_COLORKEY) out["colorKey"] = key;
            // Without LWA_ALPHA the stored alpha is not in force, so the window counts as opaque.
            out["alpha"] = (flags & LWA_ALPHA) ? alpha : 255;
        }
    }
    AddControlState(window, className, style, out);
    Json children = Json::array();
    // Walks the direct children from the top of the z-order down; the recursion reaches the deeper
    // levels.
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(Describe(child));
    out["children"] = std::move(children);
    return out;
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> windows;
    // The callback captures nothing, as a plain function pointer requires, so the vector travels
    // through the LPARAM. Returning TRUE keeps the enumeration going.
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

}  // namespace

bool ListWindows(const Json&, const CommandContext& context, Json& answer, std::string& error) {
    Json windows = Json::array();
    for (HWND window : TopLevelWindows()) {
        std::string problem;
        // The handle is tested again on the owner thread, as the window may have been destroyed
        // while the call was waiting. A null Json reports that.
        auto described = OnOwnerThread<Json>(context.waits, window, [window] { return IsWindow(window) ? Describe(window) : Json(); },
                                             context.limit, problem);
        if (described) {
            if (!described->is_null()) windows.push_back(std::move(*described));
            continue;
        }
        if (!IsWindow(window)) continue;  // gone meanwhile
        // One unreachable window fails the whole list, and "windows" is not set, so a caller never
        // takes a partial tree for a full one.
        error = "window " + std::to_string(HandleNumber(window)) + ": " + problem;
        return false;
    }
    answer["windows"] = std::move(windows);
    return true;
}

}  // namespace qv::automation::detail
