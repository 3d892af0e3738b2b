// Posting from a worker thread to a window of the main thread. A heap payload
// belongs to the receiving window once the post succeeded; until then it is
// the sender's, so a refused post frees it here.
#pragma once

#include <memory>

#include "win/window.h"

namespace qv::tray {

// False when `window` is not a window or the post failed; `payload` is then freed.
template <class Payload>
bool PostOwned(HWND window, UINT message, WPARAM wParam, std::unique_ptr<Payload> payload) {
    if (window == nullptr || !::IsWindow(window)) return false;
    if (!::PostMessageW(window, message, wParam, reinterpret_cast<LPARAM>(payload.get()))) return false;
    payload.release();
    return true;
}

// A message without payload; false when `window` is not a window or the post failed.
inline bool PostPlain(HWND window, UINT message, WPARAM wParam) {
    return window != nullptr && ::IsWindow(window) && ::PostMessageW(window, message, wParam, 0);
}

}  // namespace qv::tray
