/*
 * Supplies the pieces the tray's dialogs are painted from: bitmap sizes and copies, double
 * buffering, the frame, the dividers and a close button. A dialog loads its frame bitmaps first;
 * DrawFrame and DrawDivider then read the stored handles, and a missing bitmap is left out without
 * an error. The base object owns the frame handles and the close button and frees both when it is
 * destroyed.
 */
#include "ui/dialog_base.h"

#include "win/clock.h"
#include "win/desktop.h"
#include "win/resource.h"

std::unique_ptr<CQVBitmapButton> MakeCloseButton(HWND owner, HMODULE resources, UINT message, int x, int y) {
    auto button = std::make_unique<CQVBitmapButton>(owner, resources);
    button->SetClickMessage(message);
    // On failure the button object is destroyed with its pointer. Sizing creates the window at
    // (50, 50), so MoveTo is still needed to place and show it.
    if (!button->LoadBitmapsAndSize(true, 1064, 1063, 1061, 1062)) return nullptr;
    button->MoveTo(x, y);
    return button;
}

SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    if (bitmap == nullptr || ::GetObjectW(bitmap, sizeof(info), &info) == 0) return {0, 0};
    return {info.bmWidth, info.bmHeight};
}

SIZE BitmapResourceSize(HMODULE module, UINT id) {
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), RT_BITMAP);
    if (found == nullptr) return {0, 0};
    const void* bytes = ::LockResource(::LoadResource(module, found));
    // A header alone may claim any size: only one the image would decode to counts.
    SIZE size{0, 0};
    if (bytes == nullptr || !qv::PackedDibSize(bytes, ::SizeofResource(module, found), size)) return {0, 0};
    return size;
}

SIZE DrawBitmapAt(HDC dc, HBITMAP bitmap, int x, int y) {
    const SIZE size = BitmapSize(bitmap);
    if (size.cx == 0) return size;
    HDC source = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(source, bitmap);
    ::BitBlt(dc, x, y, size.cx, size.cy, source, 0, 0, SRCCOPY);
    ::SelectObject(source, old);
    ::DeleteDC(source);
    return size;
}

// The client rectangle must start at (0, 0), since right and bottom serve as width and height. The
// callback has to cover the whole area, because the copy replaces everything in it.
void PaintDoubleBuffered(HDC dc, const RECT& client, const std::function<void(HDC)>& draw) {
    HDC memory = ::CreateCompatibleDC(dc);
    HBITMAP canvas = ::CreateCompatibleBitmap(dc, client.right, client.bottom);
    HGDIOBJ old = ::SelectObject(memory, canvas);
    draw(memory);
    ::BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteObject(canvas);
    ::DeleteDC(memory);
}

void SetBigProductIcon(HWND window, HMODULE resources) {
    if (resources == nullptr) return;
    // LR_SHARED leaves the icon to the system, so it must not be destroyed.
    auto icon = static_cast<HICON>(::LoadImageW(resources, MAKEINTRESOURCEW(2019), IMAGE_ICON,
                                                ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON),
                                                LR_DEFAULTCOLOR | LR_SHARED));
    if (icon != nullptr) ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

LONGLONG NowSeconds() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    // FILETIME comes in two 32-bit halves. 116444736000000000 ticks make 11644473600 seconds,
    // which gives 0, the start of 1970.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // 100-ns units since 1601 to seconds since 1970.
    return static_cast<LONGLONG>(ticks / 10000000ULL) - 11644473600LL;
}

CQVTrayDialogBase::CQVTrayDialogBase() : m_resources(0) {}

CQVTrayDialogBase::~CQVTrayDialogBase() {
    ReleaseFrameBitmaps();
    // The button goes while m_resources, the source of its module handle, still lives.
    m_closeButton.reset();
}

bool CQVTrayDialogBase::CreateCloseButton(HWND owner, UINT message, int windowWidth) {
    // For a window 300 wide, x is 265. A failure also drops a button made earlier.
    m_closeButton = MakeCloseButton(owner, ResourceModule(), message, windowWidth - 35, 15);
    return m_closeButton != nullptr;
}

void CQVTrayDialogBase::ReleaseFrameBitmaps() {
    for (HBITMAP& bitmap : m_frame) {
        if (bitmap != nullptr) ::DeleteObject(bitmap);
        bitmap = nullptr;
    }
    m_dividerSize = {0, 0};
}

void CQVTrayDialogBase::LoadFrameBitmaps(bool messageBox) {
    HMODULE module = ResourceModule();
    if (module == nullptr) return;
    // Comes after the module check, so a missing library leaves the bitmaps loaded before in
    // place.
    ReleaseFrameBitmaps();
    // Both tables follow the order of the Frame enum. They differ in the bottom corners, the
    // bottom edge and the fill.
    const UINT alert[kFrameCount] = {1087, 1085, 1086, 1083, 1084, 1107, 1090, 1106, 1091, 1088, 1092};
    const UINT box[kFrameCount] = {1087, 1085, 1086, 1083, 1084, 1223, 1224, 1225, 1221, 1088, 1092};
    const UINT* ids = messageBox ? box : alert;
    for (int i = 0; i < kFrameCount; ++i) m_frame[i] = ::LoadBitmapW(module, MAKEINTRESOURCEW(ids[i]));
    m_dividerSize = BitmapSize(m_frame[kDivider]);
}

namespace {

// Tiles `bitmap` over [left, right) x [top, bottom), cut at the edges.
void Tile(HDC dc, HBITMAP bitmap, int left, int top, int right, int bottom) {
    const SIZE size = BitmapSize(bitmap);
    if (size.cx <= 0 || size.cy <= 0) return;
    HDC source = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(source, bitmap);
    for (int y = top; y < bottom; y += size.cy) {
        for (int x = left; x < right; x += size.cx) {
            ::BitBlt(dc, x, y, std::min<int>(size.cx, right - x), std::min<int>(size.cy, bottom - y), source, 0, 0,
                     SRCCOPY);
        }
    }
    ::SelectObject(source, old);
    ::DeleteDC(source);
}

}  // namespace

void CQVTrayDialogBase::DrawFrame(HDC dc, const RECT& client) const {
    // The top-left corner sets the thickness of all four edges: at 10 x 12 in a 200 x 100 client,
    // the fill covers x 10 to 190 and y 12 to 88. Without that bitmap both are 0 and the fill
    // takes the whole area.
    const SIZE corner = BitmapSize(m_frame[kTopLeft]);
    const int w = client.right - client.left, h = client.bottom - client.top;
    const int cx = corner.cx, cy = corner.cy;
    Tile(dc, m_frame[kFill], cx, cy, w - cx, h - cy);
    Tile(dc, m_frame[kTop], cx, 0, w - cx, cy);
    Tile(dc, m_frame[kBottom], cx, h - cy, w - cx, h);
    Tile(dc, m_frame[kLeft], 0, cy, cx, h - cy);
    Tile(dc, m_frame[kRight], w - cx, cy, w, h - cy);
    // Corners come after the tiles, so one larger than the top-left corner lies over them.
    DrawBitmapAt(dc, m_frame[kTopLeft], 0, 0);
    DrawBitmapAt(dc, m_frame[kTopRight], w - BitmapSize(m_frame[kTopRight]).cx, 0);
    DrawBitmapAt(dc, m_frame[kBottomLeft], 0, h - BitmapSize(m_frame[kBottomLeft]).cy);
    const SIZE bottomRight = BitmapSize(m_frame[kBottomRight]);
    DrawBitmapAt(dc, m_frame[kBottomRight], w - bottomRight.cx, h - bottomRight.cy);
    DrawBitmapAt(dc, m_frame[kAccent], cx, 0);
}

void CQVTrayDialogBase::DrawDivider(HDC dc, int x, int y, int length) const {
    if (m_frame[kDivider] == nullptr || m_dividerSize.cx <= 0) return;
    // From x 10 with length 100, a divider 30 wide lands at 10, 40, 70 and 100, so the last copy
    // runs on to 130.
    for (int at = x; at < x + length; at += m_dividerSize.cx) DrawBitmapAt(dc, m_frame[kDivider], at, y);
}
