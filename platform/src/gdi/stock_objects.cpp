#include "stock_objects.h"

#include <array>
#include <mutex>

#include "bitmap.h"
#include "paint_objects.h"

namespace qv::gdi {
namespace {

constexpr int kStockCount = 20;
constexpr int kSysColourCount = 31;

// Window system colours of a light desktop theme.
constexpr std::array<COLORREF, kSysColourCount> kSysColours = {
    RGB(200, 200, 200),  // scroll bar
    RGB(0, 99, 177),     // desktop
    RGB(153, 180, 209),  // active caption
    RGB(191, 205, 219),  // inactive caption
    RGB(240, 240, 240),  // menu
    RGB(255, 255, 255),  // window
    RGB(100, 100, 100),  // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(0, 0, 0),        // caption text
    RGB(180, 180, 180),  // active border
    RGB(244, 247, 252),  // inactive border
    RGB(171, 171, 171),  // application workspace
    RGB(0, 120, 215),    // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(240, 240, 240),  // button face
    RGB(160, 160, 160),  // button shadow
    RGB(109, 109, 109),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(67, 78, 84),     // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(105, 105, 105),  // 3-D dark shadow
    RGB(227, 227, 227),  // 3-D light
    RGB(0, 0, 0),        // tooltip text
    RGB(255, 255, 225),  // tooltip background
    RGB(0, 0, 0),        // (unused)
    RGB(0, 102, 204),    // hot-tracked item
    RGB(185, 209, 234),  // gradient active caption
    RGB(215, 228, 242),  // gradient inactive caption
    RGB(51, 153, 255),   // menu highlight
    RGB(240, 240, 240),  // menu bar
};

struct Stock {
    std::once_flag once;
    std::array<HGDIOBJ, kStockCount> objects{};
    std::array<HGDIOBJ, kSysColourCount> sysBrushes{};
    HGDIOBJ bitmap = nullptr;
};

template <class T>
HGDIOBJ MakeStock(std::shared_ptr<T> object) {
    object->stock = true;
    return Insert(std::move(object));
}

Stock& TheStock() {
    static Stock* stock = new Stock;  // lives as long as the process, as stock objects do
    std::call_once(stock->once, [] {
        auto brush = [](COLORREF c) { return MakeStock(std::make_shared<Brush>(c, false)); };
        auto pen = [](int style, COLORREF c) { return MakeStock(std::make_shared<Pen>(style, 1, c)); };
        stock->objects[WHITE_BRUSH] = brush(RGB(255, 255, 255));
        stock->objects[LTGRAY_BRUSH] = brush(RGB(192, 192, 192));
        stock->objects[GRAY_BRUSH] = brush(RGB(128, 128, 128));
        stock->objects[DKGRAY_BRUSH] = brush(RGB(64, 64, 64));
        stock->objects[BLACK_BRUSH] = brush(RGB(0, 0, 0));
        stock->objects[NULL_BRUSH] = MakeStock(std::make_shared<Brush>(0, true));
        stock->objects[WHITE_PEN] = pen(PS_SOLID, RGB(255, 255, 255));
        stock->objects[BLACK_PEN] = pen(PS_SOLID, RGB(0, 0, 0));
        stock->objects[NULL_PEN] = pen(PS_NULL, 0);
        stock->objects[DC_BRUSH] = brush(RGB(255, 255, 255));
        stock->objects[DC_PEN] = pen(PS_SOLID, RGB(0, 0, 0));
        for (int i = 0; i < kSysColourCount; ++i) stock->sysBrushes[i] = brush(kSysColours[i]);
        auto bitmap = Bitmap::Make(1, 1, true);
        stock->bitmap = MakeStock(std::move(bitmap));
    });
    return *stock;
}

}  // namespace

HGDIOBJ StockBitmap() { return TheStock().bitmap; }

std::shared_ptr<Brush> ResolveBrush(HBRUSH handle) {
    auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (value >= 1 && value <= kSysColourCount) return LookupAs<Brush>(GetSysColorBrush(static_cast<int>(value - 1)));
    return LookupAs<Brush>(AsObject(handle));
}

}  // namespace qv::gdi

using namespace qv::gdi;

HGDIOBJ GetStockObject(int index) {
    if (index < 0 || index >= kStockCount) return nullptr;
    return TheStock().objects[index];
}

DWORD GetSysColor(int index) {
    if (index < 0 || index >= kSysColourCount) return 0;
    return kSysColours[index];
}

HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index >= kSysColourCount) return nullptr;
    return AsHandle<HBRUSH>(TheStock().sysBrushes[index]);
}
