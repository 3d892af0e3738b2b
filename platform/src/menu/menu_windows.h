// What a popup needs of the window system and of drawing.
#pragma once

#include <string>

#include "win/types.h"

#include "win/gdi_types.h"

namespace qv::menus::detail {

namespace message {
inline constexpr UINT kCommand = 0x0111;
inline constexpr UINT kInitMenu = 0x0116;
inline constexpr UINT kInitMenuPopup = 0x0117;
inline constexpr UINT kMenuSelect = 0x011F;
inline constexpr UINT kUninitMenuPopup = 0x0125;
inline constexpr UINT kEnterMenuLoop = 0x0211;
inline constexpr UINT kExitMenuLoop = 0x0212;
inline constexpr UINT kMeasureItem = 0x002C;
inline constexpr UINT kDrawItem = 0x002B;
}  // namespace message

bool IsOwnerWindow(HWND window);
LRESULT SendToOwner(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool PostToOwner(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A device context over a bitmap of the popup's size, filled with the menu
// colour; null when drawing is not there.
HDC CreateMenuSurface(int width, int height);
void DestroyMenuSurface(HDC surface);
// Draws a plain (not owner-drawn) item: its text, greyed or highlighted.
void DrawPlainItem(HDC surface, const RECT& rect, const std::u16string& text, bool separator, bool selected,
                   bool greyed);
// Width in pixels of a plain item's text.
int MeasurePlainText(const std::u16string& text);

}  // namespace qv::menus::detail
