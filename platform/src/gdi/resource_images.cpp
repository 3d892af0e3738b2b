// Bitmaps and icons read from a module's resources.
#include <cstring>

#include "win/desktop.h"
#include "win/gdi.h"
#include "win/resource.h"

namespace {

// Turns bitmap and icon resources into GDI handles. LoadImageW checks flags, type and size, then
// sends bitmaps through LoadBitmapW and Stretched, and icons through LoadGroupIcon; LoadIconW is
// the same path at the default icon size. Both kinds take their raw bytes from Find, which gives a
// pointer into the loaded module and not a copy, so nothing here frees those bytes. A null handle
// means failure.
struct ResourceBytes {
    BYTE* data = nullptr;
    DWORD size = 0;
};

// False with FindResourceW's error when the module has no such resource.
bool Find(HMODULE module, LPCWSTR name, LPCWSTR type, ResourceBytes& bytes) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return false;
    bytes.size = SizeofResource(module, found);
    bytes.data = static_cast<BYTE*>(LockResource(LoadResource(module, found)));
    if (!bytes.data) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

// Takes over the bitmap: the result is either the same handle or a new one, and once scaling is
// tried the old one is deleted even if it fails. A side of zero keeps its own length, so a 32 x 16
// bitmap asked for as 64 x 0 becomes 64 x 16.
HBITMAP Stretched(HBITMAP bitmap, int width, int height) {
    BITMAP info{};
    if (!bitmap || GetObjectW(bitmap, sizeof(info), &info) == 0) return bitmap;
    if (width <= 0) width = info.bmWidth;
    if (height <= 0) height = info.bmHeight;
    if (width == info.bmWidth && height == info.bmHeight) return bitmap;
    HDC from = CreateCompatibleDC(nullptr);
    HDC to = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFrom = SelectObject(from, bitmap);
    // Made compatible with the source DC after the bitmap is selected there, so it takes that
    // bitmap's colour format; a fresh memory DC would give a monochrome one.
    HBITMAP stretched = CreateCompatibleBitmap(from, width, height);
    HGDIOBJ oldTo = SelectObject(to, stretched);
    const bool ok = stretched && StretchBlt(to, 0, 0, width, height, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // GDI does not delete a bitmap that is still selected, so both DCs get their old ones back
    // first.
    SelectObject(to, oldTo);
    SelectObject(from, oldFrom);
    DeleteDC(to);
    DeleteDC(from);
    DeleteObject(bitmap);
    if (!ok && stretched) {
        DeleteObject(stretched);
        return nullptr;
    }
    return stretched;
}

HICON LoadGroupIcon(HMODULE module, LPCWSTR name, int width, int height, UINT flags) {
    ResourceBytes directory;
    if (!Find(module, name, RT_GROUP_ICON, directory)) return nullptr;
    // The directory's entries must all lie inside the resource before the
    // lookup walks them.
    constexpr DWORD kHeader = 6, kEntry = 14;
    // The entry count is the little-endian word at bytes 4 and 5, read only once the header is
    // known to fit. Three entries need 6 + 14 * 3 = 48 bytes.
    if (directory.size < kHeader ||
        directory.size < kHeader + kEntry * static_cast<DWORD>(directory.data[4] | (directory.data[5] << 8))) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // With no size and no LR_DEFAULTSIZE, the system icon size only picks the entry; the icon is
    // then created with 0 x 0, which keeps the picked image's own size.
    const bool ownSize = width == 0 && height == 0 && !(flags & LR_DEFAULTSIZE);
    const int lookupWidth = width ? width : GetSystemMetrics(SM_CXICON);
    const int lookupHeight = height ? height : GetSystemMetrics(SM_CYICON);
    const int id = LookupIconIdFromDirectoryEx(directory.data, TRUE, lookupWidth, lookupHeight, flags);
    ResourceBytes image;
    if (id == 0) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    if (!Find(module, MAKEINTRESOURCEW(static_cast<ULONG_PTR>(id)), RT_ICON, image)) return nullptr;
    return CreateIconFromResourceEx(image.data, image.size, TRUE, 0x00030000, ownSize ? 0 : lookupWidth,
                                    ownSize ? 0 : lookupHeight, flags);
}

}  // namespace

HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name) {
    ResourceBytes bytes;
    if (!Find(module, name, RT_BITMAP, bytes)) return nullptr;
    return qv::CreateBitmapFromPackedDib(bytes.data, bytes.size);
}

HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int width, int height, UINT flags) {
    constexpr UINT kUnsupported = LR_LOADFROMFILE | LR_MONOCHROME | LR_CREATEDIBSECTION;
    if ((flags & kUnsupported) || (type != IMAGE_BITMAP && type != IMAGE_ICON)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (type == IMAGE_BITMAP) return Stretched(LoadBitmapW(module, name), width, height);
    return LoadGroupIcon(module, name, width, height, flags);
}

HICON LoadIconW(HINSTANCE module, LPCWSTR name) {
    return static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}
