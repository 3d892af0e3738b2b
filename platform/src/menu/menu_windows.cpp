#include <string>

#include "menu_windows.h"
#include "win/window.h"

namespace qv::menus::detail {

bool IsOwnerWindow(HWND window) { return IsWindow(window) != FALSE; }

LRESULT SendToOwner(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(window, message, wParam, lParam);
}

bool PostToOwner(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(window, message, wParam, lParam) != FALSE;
}

// FIXME: drawing is not in the layer yet; popups have no surface until then.
HDC CreateMenuSurface(int, int) { return nullptr; }
void DestroyMenuSurface(HDC) {}
void DrawPlainItem(HDC, const RECT&, const std::u16string&, bool, bool, bool) {}
int MeasurePlainText(const std::u16string& text) { return static_cast<int>(text.size()) * 7; }

}  // namespace qv::menus::detail
