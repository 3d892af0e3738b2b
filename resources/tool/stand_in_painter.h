// Draws the stand-in picture of a table row as product artwork chosen by its
// purpose (a state shield, a button face, a frame piece ...), magenta where
// the colour key is expected, transparency where it has an alpha channel.
// No picture carries its id: the contact sheet labels them.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "resource_table.h"

namespace qv::standin {

class StandInPainter {
public:
    // `wordmark`: the product's name as the banner and the logo write it.
    explicit StandInPainter(std::string wordmark);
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
    std::string wordmark_;
    PangoFontMap* map_ = nullptr;
    PangoContext* context_ = nullptr;
};

// The wordmark of a table: the first word of its company name (the string
// row whose purpose is "company name"), "Product" when it has none.
std::string WordmarkOf(const std::vector<StandInResource>& rows);

}  // namespace qv::standin
