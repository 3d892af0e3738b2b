// A message the system broadcasts (power, session and user changes) posted
// to every top-level window of the program, as the system would.
#include "commands.h"
#include "win/window.h"

namespace qv::automation::detail {

bool PostBroadcast(const Json& request, const CommandContext&, Json& answer, std::string& error) {
    UINT message = 0;
    if (!WholeNumber(request, "message", message, error)) return false;
    // Only the system's own range: a broadcast never reaches a program's private messages.
    if (message == 0 || message >= WM_USER) {
        error = "message is a system message number below WM_USER";
        return false;
    }
    const auto wParam = request.value("wParam", static_cast<std::uint64_t>(0));
    const auto lParam = request.value("lParam", static_cast<std::int64_t>(0));
    if (!PostMessageW(HWND_BROADCAST, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam))) {
        error = "the broadcast was not posted (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    answer["message"] = message;
    return true;
}

}  // namespace qv::automation::detail
