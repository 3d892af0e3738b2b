// The window system's records, for the layer's other window areas (menus,
// input, desktop model, notification area, pictures). Everything here is
// guarded by KernelLock (win/detail/waitable.h); never call a window
// procedure while holding it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "win/window.h"

namespace qv::detail {
class WindowSurface;
}  // namespace qv::detail

namespace qv::ui::detail {

// State of the standard controls, kept in their window.
struct ControlState {
    int check = 0;             // BST_* of check boxes and radio buttons
    UINT textLimit = 0x7FFE;   // edit
    WCHAR passwordChar = 0;    // edit with ES_PASSWORD
    int rangeLow = 0;          // progress bar
    int rangeHigh = 100;
    int position = 0;
    int step = 10;
    HANDLE image = nullptr;    // STM_SETIMAGE, BM_SETIMAGE
    bool pushed = false;       // BM_SETSTATE
};

// The part of a window that only dialogs use.
struct DialogState {
    // The dialog procedure, called by the dialog class's window procedure.
    INT_PTR(CALLBACK* proc)(HWND, UINT, WPARAM, LPARAM) = nullptr;
    LONG_PTR messageResult = 0;
    LONG_PTR user = 0;
    WORD defaultId = 1;  // IDOK
    bool ended = false;
    INT_PTR endCode = 0;
    // The template's font, which its controls draw their text in.
    std::u16string fontName;
    WORD fontPoints = 0;
};

struct WindowRecord {
    HWND handle = nullptr;
    std::u16string className;
    WNDPROC proc = nullptr;
    HBRUSH background = nullptr;
    HINSTANCE instance = nullptr;
    DWORD ownerThread = 0;
    HWND parent = nullptr;  // children only
    HWND owner = nullptr;   // top-level windows only
    bool messageOnly = false;
    DWORD style = 0;
    DWORD exStyle = 0;
    // Relative to the parent's client area; screen coordinates at top level.
    RECT rect{};
    std::u16string text;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    // Front first; new children go to the back, so creation order is the
    // tab order of a dialog.
    std::vector<HWND> children;
    COLORREF colorKey = 0;
    BYTE alpha = 255;
    DWORD layeredFlags = 0;
    HRGN region = nullptr;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    HFONT font = nullptr;
    // The window's pixels, made and resized to the rectangle by the drawing
    // area when a DC or a picture needs them.
    std::shared_ptr<qv::detail::WindowSurface> surface;
    bool updatePending = false;
    bool eraseNeeded = false;
    RECT updateRect{};
    // WM_DESTROY was sent: no second destruction starts.
    bool destroying = false;
    // The C++ object of a CWindowImpl or CDialogImpl window.
    void* implObject = nullptr;
    ControlState control;
    std::unique_ptr<DialogState> dialog;
};

// What GetDesktopWindow returns: the parent of top-level windows, never a
// record of its own (the desktop model describes the screen).
inline HWND const kDesktopWindow = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x10000));

// With KernelLock held: the record of a live window, else null.
WindowRecord* FindWindowLocked(HWND window);
// With KernelLock held: top-level windows front to back (topmost first),
// message-only windows left out.
std::vector<HWND> TopLevelWindowsLocked();
// With KernelLock held: the window's rectangle in screen coordinates.
RECT ScreenRectLocked(const WindowRecord& record);
// With KernelLock held: visible with every ancestor visible.
bool IsShownLocked(const WindowRecord& record);
// With KernelLock held: the top-level window a window belongs to.
HWND TopLevelOfLocked(HWND window);

// Which modifier keys are down (VK_SHIFT, VK_CONTROL, VK_MENU), for keyboard
// translation and accelerators. The input area sets it; none is down without.
using ModifierKeySource = bool (*)(int virtualKey);
void SetModifierKeySource(ModifierKeySource source);
bool IsModifierDown(int virtualKey);

// The work area windows are centred in without a parent; the desktop model
// sets it. Until then 0,0-1024,768.
using WorkAreaSource = RECT (*)();
void SetWorkAreaSource(WorkAreaSource source);

}  // namespace qv::ui::detail
