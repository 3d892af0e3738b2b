// The product resource library ("ProductResources.dll", a resource container)
// of an installation group, found and loaded when the object is made and
// freed when it goes. Images, bitmaps and strings are then read from
// GetModule(). Not thread-safe: one owner.
#pragma once

#include <string>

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

    // FIXME: LoadPngStream, CreateRectDIBSection and CreateMaskBitmap join
    // this class with the drawing area (GDI+ bitmaps and streams).

private:
    bool LoadUnder(const std::u16string& folder, const char16_t* fileName);
    bool LoadFromSafeSearch();
    bool LoadFromProgramFolder(const std::u16string& programFolder);

    HMODULE module_ = nullptr;
};
