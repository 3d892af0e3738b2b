/*
 * Keeps the state of each DC and the count of DC states in which a GDI object is selected. The
 * exported calls first turn the HDC into a DeviceContext through LookupDc, then read or change its
 * DcState; drawing code asks DeviceRect where it may paint. Current and saved states both hold
 * counts on their objects, so each copy of a state must be matched by one release. Select keeps
 * that balance for a single slot, SaveDC and RestoreDC for whole states, and the destructor for
 * whatever is left. A new DC gets its default objects before its handle is published.
 */
#include "device_context.h"

#include <algorithm>
#include <utility>

#include "stock_objects.h"

namespace qv::gdi {
namespace {

// Slots may be empty, as the font is until one is selected, so null is accepted here and in Drop.
void Hold(const std::shared_ptr<Object>& object) {
    if (object) ++object->selections;
}
void Drop(const std::shared_ptr<Object>& object) {
    if (object) --object->selections;
}

void HoldAll(const DcState& s) {
    Hold(s.bitmap);
    Hold(s.brush);
    Hold(s.pen);
    Hold(s.font);
}

}  // namespace

// Lowers the counts but leaves the pointers in place, so the state must be overwritten or
// destroyed straight afterwards. Releasing the same state twice would make a count too low.
void ReleaseSelections(DcState& s) {
    Drop(s.bitmap);
    Drop(s.brush);
    Drop(s.pen);
    Drop(s.font);
}

DeviceContext::~DeviceContext() {
    ReleaseSelections(*this);
    for (DcState& s : saved) ReleaseSelections(s);
}

// The handle is kept beside the pointer because the caller expects the old handle back, and an
// Object does not know its own handle.
HGDIOBJ DeviceContext::Select(HGDIOBJ handle, const std::shared_ptr<Object>& object) {
    auto swap = [&](HGDIOBJ& slotHandle, auto& slot, auto typed) -> HGDIOBJ {
        HGDIOBJ old = slotHandle;
        // Dropping before holding leaves the count unchanged when the same object is selected
        // again. The caller's reference keeps that object alive in between.
        Drop(slot);
        slot = typed;
        slotHandle = handle;
        Hold(slot);
        return old;
    };
    // Type decides the slot, so the static casts below rely on every class reporting its own kind.
    // Kinds without a slot, such as an icon with type 0, get HGDI_ERROR.
    switch (object->Type()) {
    case OBJ_BITMAP: {
        auto bitmap = std::static_pointer_cast<Bitmap>(object);
        if (!memory_) return nullptr;
        // One DC at a time per bitmap (the shared stock bitmap excepted).
        if (!bitmap->stock && bitmap->selections > 0 && bitmap != this->bitmap) return nullptr;
        return swap(bitmapHandle, this->bitmap, bitmap);
    }
    case OBJ_BRUSH:
        return swap(brushHandle, brush, std::static_pointer_cast<Brush>(object));
    case OBJ_PEN:
        return swap(penHandle, pen, std::static_pointer_cast<Pen>(object));
    case OBJ_FONT:
        return swap(fontHandle, font, object);
    default:
        return HGDI_ERROR;
    }
}

// With origin (10, 5) and a 16 x 16 bitmap without a clip, (-4, 0, 20, 10) becomes left 6, top 5,
// right 26, bottom 15, and the right edge is then cut to 16.
std::optional<RECT> DeviceContext::DeviceRect(int x, int y, int width, int height) const {
    if (!bitmap || width <= 0 || height <= 0) return std::nullopt;
    RECT r{x + origin.x, y + origin.y, x + origin.x + width, y + origin.y + height};
    // The clip is already in device pixels, so the origin is not added. It is cut to the bitmap as
    // well, since a clip may reach beyond the pixels.
    RECT limit = clip.value_or(RECT{0, 0, bitmap->Width(), bitmap->Height()});
    limit.left = std::max<LONG>(limit.left, 0);
    limit.top = std::max<LONG>(limit.top, 0);
    limit.right = std::min<LONG>(limit.right, bitmap->Width());
    limit.bottom = std::min<LONG>(limit.bottom, bitmap->Height());
    r.left = std::max(r.left, limit.left);
    r.top = std::max(r.top, limit.top);
    r.right = std::min(r.right, limit.right);
    r.bottom = std::min(r.bottom, limit.bottom);
    if (r.left >= r.right || r.top >= r.bottom) return std::nullopt;
    return r;
}

std::shared_ptr<DeviceContext> LookupDc(HDC dc) {
    auto context = LookupAs<DeviceContext>(AsObject(dc));
    if (!context) SetLastError(ERROR_INVALID_HANDLE);
    return context;
}

HDC InsertDc(std::shared_ptr<DeviceContext> dc) {
    // Select works on the object itself, so it can run before the DC has a handle. A brush or pen
    // chosen by the caller is kept.
    if (!dc->brush) dc->Select(GetStockObject(WHITE_BRUSH), Lookup(GetStockObject(WHITE_BRUSH)));
    if (!dc->pen) dc->Select(GetStockObject(BLACK_PEN), Lookup(GetStockObject(BLACK_PEN)));
    return AsHandle<HDC>(Insert(std::move(dc)));
}

}  // namespace qv::gdi

using namespace qv::gdi;

HDC CreateCompatibleDC(HDC reference) {
    // The reference is only checked for validity; nothing is copied from it.
    if (reference && !LookupDc(reference)) return nullptr;
    auto dc = std::make_shared<DeviceContext>(true);
    HGDIOBJ stockBitmap = StockBitmap();
    dc->Select(stockBitmap, Lookup(stockBitmap));
    return InsertDc(std::move(dc));
}

BOOL DeleteDC(HDC dc) {
    auto context = LookupDc(dc);
    if (!context) return FALSE;
    // Lets go of the local reference so that Remove can free the DC, whose destructor then
    // releases its selections. The lookup above also keeps handles of other kinds from being
    // deleted here.
    context.reset();
    return Remove(AsObject(dc)) ? TRUE : FALSE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto context = LookupDc(dc);
    if (!context) return nullptr;
    auto target = Lookup(object);
    if (!target) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (target->Type() == OBJ_REGION) return reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(SIMPLEREGION));
    return context->Select(object, target);
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
    auto context = LookupDc(dc);
    if (!context) return nullptr;
    switch (type) {
    case OBJ_BITMAP: return context->bitmapHandle;
    case OBJ_BRUSH: return context->brushHandle;
    case OBJ_PEN: return context->penHandle;
    case OBJ_FONT: return context->fontHandle;
    default: return nullptr;
    }
}

int SaveDC(HDC dc) {
    auto context = LookupDc(dc);
    if (!context) return 0;
    const DcState& current = *context;
    context->saved.push_back(current);
    // Copying the state copies only pointers; the saved copy needs counts of its own, or an object
    // could be deleted while a later RestoreDC still brings it back.
    HoldAll(context->saved.back());
    return static_cast<int>(context->saved.size());
}

BOOL RestoreDC(HDC dc, int level) {
    auto context = LookupDc(dc);
    if (!context) return FALSE;
    int depth = static_cast<int>(context->saved.size());
    // Negative levels count back from the newest: with three saved states, -1 becomes 3 and -3
    // becomes 1.
    if (level < 0) level = depth + 1 + level;
    if (level < 1 || level > depth) return FALSE;
    while (static_cast<int>(context->saved.size()) > level) {
        ReleaseSelections(context->saved.back());
        context->saved.pop_back();
    }
    ReleaseSelections(*context);
    // The saved state's counts move along with its pointers, so there is no Hold here and no
    // release before the pop. The clip is outside DcState and stays as it is.
    static_cast<DcState&>(*context) = std::move(context->saved.back());
    context->saved.pop_back();
    return TRUE;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    auto context = LookupDc(dc);
    if (!context) return CLR_INVALID;
    // Keeping 24 bits means a stored colour can never equal CLR_INVALID, which is left to signal
    // failure.
    return std::exchange(context->bkColour, colour & 0xFFFFFF);
}

COLORREF GetBkColor(HDC dc) {
    auto context = LookupDc(dc);
    return context ? context->bkColour : CLR_INVALID;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
    auto context = LookupDc(dc);
    if (!context) return CLR_INVALID;
    return std::exchange(context->textColour, colour & 0xFFFFFF);
}

COLORREF GetTextColor(HDC dc) {
    auto context = LookupDc(dc);
    return context ? context->textColour : CLR_INVALID;
}

int SetBkMode(HDC dc, int mode) {
    auto context = LookupDc(dc);
    if (!context || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    return std::exchange(context->bkMode, mode);
}

int GetBkMode(HDC dc) {
    auto context = LookupDc(dc);
    return context ? context->bkMode : 0;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
    auto context = LookupDc(dc);
    if (!context) return FALSE;
    if (previous) *previous = context->origin;
    context->origin = POINT{x, y};
    return TRUE;
}

BOOL GetViewportOrgEx(HDC dc, POINT* origin) {
    auto context = LookupDc(dc);
    if (!context || !origin) return FALSE;
    *origin = context->origin;
    return TRUE;
}
