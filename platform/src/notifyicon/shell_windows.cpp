#include "shell_windows.h"

namespace qv::shell::detail {

// FIXME: the window records are not in the layer yet; until they are, an
// icon's window cannot be told anything.
bool PostToIconWindow(HWND, UINT, WPARAM, LPARAM) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
}

bool BroadcastTaskbarCreated() {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
}

}  // namespace qv::shell::detail
