// Clicks, keys and text, injected as the user's hands would make them.
#include "commands.h"
#include "win/input.h"
#include "win/utf.h"
#include "win/window.h"

namespace qv::automation::detail {
namespace {

bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The front shown top-level window whose rectangle holds the point; its
// thread does the hit testing, so WM_NCHITTEST reaches windows there without
// a send from this thread.
HWND TopLevelAt(POINT point) {
    struct Search {
        POINT point;
        HWND found = nullptr;
    } search{point};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            RECT rect{};
            if (!IsWindowVisible(window) || !GetWindowRect(window, &rect) || !Contains(rect, s.point)) return TRUE;
            if (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TRANSPARENT) return TRUE;
            s.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The error travels with the result: the last error belongs to the thread
// whose post failed, not to the one that reads the answer.
struct InputResult {
    bool posted = false;
    DWORD error = ERROR_SUCCESS;
    HWND hit = nullptr;
};

// Injects on the thread of the window under the point, as a click is; the
// answer names the window the point hit. A point off the screen is taken
// where the cursor stops for it, as the input lands there: found by the
// point as given, that window would be hit-tested by a send from a thread
// that is not its own, which waits without limit on a busy thread.
template <typename Inject>
bool InjectAt(POINT given, const CommandContext& context, Inject inject, Json& answer, std::string& error) {
    const POINT point = qv::input::OnScreen(given);
    const auto run = [point, inject] {
        InputResult result;
        result.hit = WindowFromPoint(point);
        result.posted = inject(point);
        if (!result.posted) result.error = GetLastError();
        return result;
    };
    InputResult result;
    if (HWND top = TopLevelAt(point)) {
        auto done = OnOwnerThread<InputResult>(context.waits, top, run, context.limit, error);
        if (!done) return false;
        result = *done;
    } else {
        // Over the bare desktop nothing is sent to, so this thread may do it.
        result = run();
    }
    if (!result.posted) {
        error = "the input could not be delivered (error " + std::to_string(result.error) + ")";
        return false;
    }
    answer["hit"] = HandleNumber(result.hit);
    return true;
}

bool ButtonOf(const Json& request, qv::input::MouseButton& button, std::string& error) {
    const std::string name = request.value("button", std::string("left"));
    if (name != "left" && name != "right") {
        error = "button is \"left\" or \"right\"";
        return false;
    }
    button = name == "right" ? qv::input::MouseButton::Right : qv::input::MouseButton::Left;
    return true;
}

bool& HeldFlag(HeldButtons& held, qv::input::MouseButton button) {
    return button == qv::input::MouseButton::Right ? held.right : held.left;
}

// What the client's hands hold after a step of `button`; a press that
// failed may still have put the button down, so it counts as held.
void NoteButton(const CommandContext& context, qv::input::MouseButton button, bool down) {
    if (context.held) HeldFlag(*context.held, button) = down;
}

bool PointOf(const Json& request, POINT& point, std::string& error) {
    return WholeNumber(request, "x", point.x, error) && WholeNumber(request, "y", point.y, error);
}

bool Click(POINT point, const Json& request, const CommandContext& context, Json& answer, std::string& error) {
    qv::input::MouseButton button{};
    if (!ButtonOf(request, button, error)) return false;
    const bool twice = request.value("double", false);
    if (twice && button != qv::input::MouseButton::Left) {
        error = "only the left button double-clicks";
        return false;
    }
    NoteButton(context, button, false);
    return InjectAt(
        point, context,
        [button, twice](POINT at) { return twice ? qv::input::DoubleClick(at) : qv::input::Click(at, button); },
        answer, error);
}

bool Release(qv::input::MouseButton button, POINT point, const CommandContext& context, Json& answer,
             std::string& error) {
    NoteButton(context, button, false);
    return InjectAt(point, context, [button](POINT at) { return qv::input::ReleaseButton(button, at); }, answer,
                    error);
}

}  // namespace

bool ClickAtPoint(const Json& request, const CommandContext& context, Json& answer, std::string& error) {
    POINT point{};
    if (!PointOf(request, point, error)) return false;
    return Click(point, request, context, answer, error);
}

bool ClickOnWindow(const Json& request, const CommandContext& context, Json& answer, std::string& error) {
    const HWND window = HandleFrom<HWND>(request.at("handle"));
    RECT rect{};
    if (!IsWindow(window) || !GetWindowRect(window, &rect)) {
        error = "no such window";
        return false;
    }
    if (!IsWindowVisible(window)) {
        error = "the window is not shown";
        return false;
    }
    // A window partly off the screen is clicked where the cursor stops for
    // its centre; the answer names that point.
    const POINT point = qv::input::OnScreen({(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
    if (!Click(point, request, context, answer, error)) return false;
    answer["point"] = Json::array({point.x, point.y});
    return true;
}

bool MouseInput(const Json& request, const CommandContext& context, Json& answer, std::string& error) {
    POINT point{};
    if (!PointOf(request, point, error)) return false;
    qv::input::MouseButton button{};
    if (!ButtonOf(request, button, error)) return false;
    const std::string action = request.at("action").get<std::string>();
    if (action == "move") return InjectAt(point, context, qv::input::MoveMouse, answer, error);
    if (action == "press") {
        NoteButton(context, button, true);
        return InjectAt(point, context, [button](POINT at) { return qv::input::PressButton(button, at); }, answer,
                        error);
    }
    if (action == "release") return Release(button, point, context, answer, error);
    error = "action is \"move\", \"press\" or \"release\"";
    return false;
}

void ReleaseHeldButtons(const CommandContext& context) {
    if (!context.held) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    for (const auto button : {qv::input::MouseButton::Left, qv::input::MouseButton::Right}) {
        if (!HeldFlag(*context.held, button) || !qv::input::IsButtonDown(button)) continue;
        // Nobody waits for an answer; a thread that does not take the
        // release in time keeps the button down, as it would for the user.
        Json answer;
        std::string error;
        Release(button, cursor, context, answer, error);
    }
}

// Keys are posted to the focus window; posting is safe from any thread.
bool TypeText(const Json& request, const CommandContext&, Json&, std::string& error) {
    const std::u16string text = qv::ToUtf16(request.at("text").get<std::string>());
    if (qv::input::TypeText(text)) return true;
    error = "no window takes the keys (error " + std::to_string(GetLastError()) + ")";
    return false;
}

bool PressKey(const Json& request, const CommandContext&, Json&, std::string& error) {
    int key = 0;
    if (!WholeNumber(request, "key", key, error)) return false;
    if (key <= 0 || key > 0xFE) {
        error = "key is a virtual-key code from 1 to 254";
        return false;
    }
    if (qv::input::TypeKey(key)) return true;
    error = "no window takes the keys (error " + std::to_string(GetLastError()) + ")";
    return false;
}

}  // namespace qv::automation::detail
