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

// The window an open popup shows in: top-level, topmost, never active, on
// the calling thread, at `rect` (screen). Null when the window system
// refuses it; the popup then runs without a picture.
HWND CreatePopupWindow(const RECT& rect);
void DestroyPopupWindow(HWND popup);
// A DC on the popup window's own surface, in its client coordinates.
HDC AcquirePopupDC(HWND popup);
void ReleasePopupDC(HWND popup, HDC dc);

// Text of plain items is drawn with GDI+; the popup holds a session of its
// own while open, so a program without one still sees its menu's texts.
class MenuTextSession {
public:
    MenuTextSession();
    ~MenuTextSession();
    MenuTextSession(const MenuTextSession&) = delete;
    MenuTextSession& operator=(const MenuTextSession&) = delete;

private:
    ULONG_PTR token_ = 0;
};

// How the platform shows an item that is not owner-drawn.
struct PlainItemLook {
    std::u16string text;  // "&" marks the access key; a tab starts the accelerator
    bool separator = false;
    bool selected = false;
    bool greyed = false;
    bool checked = false;
    bool radio = false;
    bool isDefault = false;  // shown bold
    HBITMAP checkBitmap = nullptr;  // the item's own image for its check state
};

// The popup's frame and background, for a popup of `size`.
void DrawPopupFrame(HDC dc, SIZE size);
void DrawPlainItem(HDC dc, const RECT& rect, const PlainItemLook& look);
// Width in pixels of a plain item's text (and accelerator).
int MeasurePlainText(const std::u16string& text, bool isDefault);

}  // namespace qv::menus::detail
