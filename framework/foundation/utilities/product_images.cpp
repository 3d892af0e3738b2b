// The image helpers of the product resource library.
#include <cstring>

#include "utilities/qv_product_resources.h"
#include "win/global_memory.h"
#include "win/resource.h"

namespace {

// A movable global block holding a copy of the resource's bytes.
HGLOBAL CopyResource(UINT id, LPCWSTR type, HMODULE module) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!found) return nullptr;
    const DWORD size = SizeofResource(module, found);
    // Points into the loaded module itself and needs no release, but is valid only while the
    // module stays loaded.
    const void* bytes = LockResource(LoadResource(module, found));
    // An empty resource is treated like a missing one.
    if (!bytes || size == 0) return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return nullptr;
    void* to = GlobalLock(block);
    if (!to) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(to, bytes, size);
    GlobalUnlock(block);
    return block;
}

}  // namespace

bool CQVProductResources::LoadPngStream(UINT id, LPCWSTR type, HMODULE module, Gdiplus::Bitmap** bitmap,
                                        HGLOBAL* memory) {
    // Both results are needed: the caller has to keep the memory for as long as the bitmap lives.
    // After any later failure both are null.
    if (!bitmap || !memory) return false;
    *bitmap = nullptr;
    *memory = nullptr;
    if (!module) return false;
    HGLOBAL block = CopyResource(id, type, module);
    if (!block) return false;
    IStream* stream = nullptr;
    // FALSE keeps the block out of the stream's ownership, so releasing the stream does not free
    // it and each failure path here must.
    if (FAILED(CreateStreamOnHGlobal(block, FALSE, &stream)) || !stream) {
        GlobalFree(block);
        return false;
    }
    Gdiplus::Bitmap* image = Gdiplus::Bitmap::FromStream(stream);
    // Drops only this function's reference; GDI+ holds its own while the bitmap needs the stream.
    stream->Release();
    // FromStream can return an object that failed to decode, so the status is checked as well as
    // the pointer.
    if (!image || image->GetLastStatus() != Gdiplus::Ok) {
        // Goes before the block, which the image may still be reading through its stream.
        delete image;
        GlobalFree(block);
        return false;
    }
    *bitmap = image;
    *memory = block;
    return true;
}

HBITMAP CQVProductResources::CreateRectDIBSection(HDC dc, const RECT& rect) {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = rect.right - rect.left;
    info.bmiHeader.biHeight = rect.bottom - rect.top;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Refuses empty and inverted rectangles; a negative height would otherwise ask for a top-down
    // bitmap.
    if (info.bmiHeader.biWidth <= 0 || info.bmiHeader.biHeight <= 0) return nullptr;
    void* bits = nullptr;
    return CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

HBITMAP CQVProductResources::CreateMaskBitmap(HBITMAP bitmap, COLORREF transparent) {
    BITMAP info{};
    if (!bitmap || GetObjectW(bitmap, sizeof(info), &info) == 0) return nullptr;
    HBITMAP mask = CreateBitmap(info.bmWidth, info.bmHeight, 1, 1, nullptr);
    HDC colourDc = CreateCompatibleDC(nullptr);
    HDC maskDc = CreateCompatibleDC(nullptr);
    // A bitmap can be selected into only one device context at a time, so this fails if the caller
    // still has it selected elsewhere.
    HGDIOBJ oldColour = colourDc ? SelectObject(colourDc, bitmap) : nullptr;
    HGDIOBJ oldMask = maskDc && mask ? SelectObject(maskDc, mask) : nullptr;
    bool ok = mask && oldColour && oldColour != HGDI_ERROR && oldMask && oldMask != HGDI_ERROR;
    if (ok) {
        // The transparent colour is the source background: it copies as set
        // bits. The mask then goes back over the bitmap: its set bits take
        // that same colour, which cancels it to black.
        SetBkColor(colourDc, transparent);
        // The second copy changes the caller's bitmap. With a transparent colour of RGB(255, 0,
        // 255), such a pixel is XORed with itself to 0, while the others are XORed with the
        // context's default black text colour and keep their value.
        ok = BitBlt(maskDc, 0, 0, info.bmWidth, info.bmHeight, colourDc, 0, 0, SRCCOPY) &&
             BitBlt(colourDc, 0, 0, info.bmWidth, info.bmHeight, maskDc, 0, 0, SRCINVERT);
    }
    // Both bitmaps must be out of their contexts before the contexts go: the caller gets its
    // bitmap back free, and a selected mask could not be deleted below.
    if (oldMask && oldMask != HGDI_ERROR) SelectObject(maskDc, oldMask);
    if (oldColour && oldColour != HGDI_ERROR) SelectObject(colourDc, oldColour);
    if (maskDc) DeleteDC(maskDc);
    if (colourDc) DeleteDC(colourDc);
    if (!ok && mask) {
        DeleteObject(mask);
        mask = nullptr;
    }
    return mask;
}
