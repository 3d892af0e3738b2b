// One picture of every stand-in image, each at its own size on a checked
// ground (so transparency shows), labelled with kind, id and size.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "stand_in_painter.h"

namespace qv::standin {

struct SheetImage {
    std::string label;
    cairo_surface_t* surface = nullptr;  // not owned
};

bool WriteContactSheet(StandInPainter& painter, const std::vector<SheetImage>& images, const std::string& path);

}  // namespace qv::standin
