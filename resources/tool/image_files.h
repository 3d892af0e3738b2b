// Image files from Cairo image surfaces (CAIRO_FORMAT_ARGB32), in the layouts
// the resource container takes: .bmp (24 bits, opaque), .png, and .ico whose
// images are 32-bit DIBs with an AND mask or PNG files.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

namespace qv::standin {

bool WriteBitmapFile(cairo_surface_t* surface, const std::string& path);
bool WritePngFile(cairo_surface_t* surface, const std::string& path);

struct IconFileImage {
    cairo_surface_t* surface = nullptr;  // square, at most 256 pixels
    bool png = false;
};
bool WriteIconFile(const std::vector<IconFileImage>& images, const std::string& path);

}  // namespace qv::standin
