// Draws the stand-in picture of a table row: a shape and colour that tell its
// role (state, button face, frame piece ...), its id written on it where it
// fits, magenta where the colour key is expected, transparency where it has
// an alpha channel.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>

#include "resource_table.h"

namespace qv::standin {

class StandInPainter {
public:
    StandInPainter();
    ~StandInPainter();
    StandInPainter(const StandInPainter&) = delete;
    StandInPainter& operator=(const StandInPainter&) = delete;

    // A new ARGB32 surface of the given size (the caller destroys it).
    cairo_surface_t* Paint(const StandInResource& row, int width, int height);

    // Writes `text` centred in the box, in the largest size up to
    // `maxPixels` that fits (turned upright in a tall narrow box); nothing
    // when even 5 pixels do not fit.
    void Label(cairo_t* cr, const std::string& text, double x, double y, double width, double height,
               double maxPixels, bool bold);

private:
    PangoFontMap* map_ = nullptr;
    PangoContext* context_ = nullptr;
};

}  // namespace qv::standin
