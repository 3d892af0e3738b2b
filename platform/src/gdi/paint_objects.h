// Brushes, pens and rectangular regions.
#pragma once

#include "gdi_object.h"

namespace qv::gdi {

class Brush : public Object {
public:
    Brush(COLORREF c, bool hollow) : colour(c), null(hollow) {}
    DWORD Type() const override { return OBJ_BRUSH; }
    COLORREF colour;
    bool null;
};

class Pen : public Object {
public:
    Pen(int s, int w, COLORREF c) : style(s), width(w < 1 ? 1 : w), colour(c) {}
    DWORD Type() const override { return OBJ_PEN; }
    int style;
    int width;
    COLORREF colour;
};

class Region : public Object {
public:
    explicit Region(const RECT& r) : box(r) {}
    DWORD Type() const override { return OBJ_REGION; }
    RECT box;
};

// Brush from a handle, accepting a system colour index + 1; null when unknown.
std::shared_ptr<Brush> ResolveBrush(HBRUSH handle);

}  // namespace qv::gdi
