#include <string>

#include "menu_windows.h"

namespace qv::menus::detail {

// FIXME: the window records are not in the layer yet; until they are, no
// window can own a popup.
bool IsOwnerWindow(HWND) { return false; }
LRESULT SendToOwner(HWND, UINT, WPARAM, LPARAM) { return 0; }
bool PostToOwner(HWND, UINT, WPARAM, LPARAM) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
}

// FIXME: drawing is not in the layer yet; popups have no surface until then.
HDC CreateMenuSurface(int, int) { return nullptr; }
void DestroyMenuSurface(HDC) {}
void DrawPlainItem(HDC, const RECT&, const std::u16string&, bool, bool, bool) {}
int MeasurePlainText(const std::u16string& text) { return static_cast<int>(text.size()) * 7; }

}  // namespace qv::menus::detail
