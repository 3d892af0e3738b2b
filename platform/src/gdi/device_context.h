// A device context: the bitmap it draws on, the selected objects, colours,
// the current position and the origin.
#pragma once

#include <optional>
#include <vector>

#include "bitmap.h"
#include "paint_objects.h"

namespace qv::gdi {

struct DcState {
    HGDIOBJ bitmapHandle = nullptr;
    std::shared_ptr<Bitmap> bitmap;
    HGDIOBJ brushHandle = nullptr;
    std::shared_ptr<Brush> brush;
    HGDIOBJ penHandle = nullptr;
    std::shared_ptr<Pen> pen;
    HGDIOBJ fontHandle = nullptr;
    std::shared_ptr<Object> font;
    COLORREF textColour = RGB(0, 0, 0);
    COLORREF bkColour = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    POINT position;
    POINT origin;
};

class DeviceContext : public Object, public DcState {
public:
    // `fixed` DCs draw on a surface they were made for (a window's) and refuse
    // SelectObject of bitmaps.
    explicit DeviceContext(bool memory) : memory_(memory) {}
    ~DeviceContext() override;
    DWORD Type() const override { return memory_ ? OBJ_MEMDC : OBJ_DC; }
    bool Memory() const { return memory_; }

    // Replaces the selection of the object's kind; returns the old handle.
    HGDIOBJ Select(HGDIOBJ handle, const std::shared_ptr<Object>& object);
    // Logical rectangle (after the origin) clipped to the bitmap, or nothing.
    std::optional<RECT> DeviceRect(int x, int y, int width, int height) const;

    std::vector<DcState> saved;
    // Clip in device pixels (a window DC of a child is limited to the child).
    std::optional<RECT> clip;

private:
    bool memory_;
};

std::shared_ptr<DeviceContext> LookupDc(HDC dc);
// Registers a DC drawing on `bitmap` (for window surfaces).
HDC InsertDc(std::shared_ptr<DeviceContext> dc);

// Releases the selection counts of a state's objects.
void ReleaseSelections(DcState& state);

}  // namespace qv::gdi
