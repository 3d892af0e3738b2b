// The product resource library ("ProductResources.dll", a resource container)
// of an installation group, found and loaded when the object is made and
// freed when it goes. Images, bitmaps and strings are then read from
// GetModule(). Not thread-safe: one owner.
#pragma once

#include <string>

#include "win/gdi.h"
#include "win/gdiplus.h"
#include "win/types.h"

class CQVProductResources {
public:
    // Searches, in order, stopping at the first library that loads:
    // 1. "ProductResources.dll.new" anywhere under <base>framework\ ,
    // 2. "ProductResources.dll" anywhere under <base>framework\ ,
    // 3. "ProductResources.dll" anywhere under <base>products\ ,
    // 4. "ProductResources.dll" by name, through the safe search (the
    //    program's folder; never the current directory, where a planted
    //    library would be taken),
    // 5. the program's folder + "ProductResources.dll",
    // 6. "ProductResources.dll" anywhere under the program's folder + "current\".
    // <base> is CQVUtilities::GetBaseInstallPath(group). Every attempt is logged.
    explicit CQVProductResources(int group);
    virtual ~CQVProductResources();
    CQVProductResources(const CQVProductResources&) = delete;
    CQVProductResources& operator=(const CQVProductResources&) = delete;

    // The loaded library, null when none loaded.
    HMODULE GetModule() const { return module_; }

    // The resource `id` of `type` (such as "PNG") of `module` as a GDI+
    // bitmap, read through a stream on a movable global block holding a copy
    // of its bytes. On success the caller deletes *bitmap, then frees *memory
    // (GlobalFree). On failure both are null and nothing is left behind; a
    // null module fails too, so a missing library never reads the program's
    // own resources.
    static bool LoadPngStream(UINT id, LPCWSTR type, HMODULE module, Gdiplus::Bitmap** bitmap, HGLOBAL* memory);
    // A 24-bit DIB section the size of `rect` (null for an empty one).
    static HBITMAP CreateRectDIBSection(HDC dc, const RECT& rect);
    // A monochrome mask of `bitmap`, set where it has the `transparent`
    // colour; those pixels of `bitmap` itself turn black, so the two draw it
    // transparently (SRCAND of the mask, then SRCPAINT of the bitmap). Null
    // when `bitmap` is not a bitmap or is selected into a DC.
    static HBITMAP CreateMaskBitmap(HBITMAP bitmap, COLORREF transparent);

private:
    bool LoadUnder(const std::u16string& folder, const char16_t* fileName);
    bool LoadFromSafeSearch();
    bool LoadFromProgramFolder(const std::u16string& programFolder);

    HMODULE module_ = nullptr;
};
