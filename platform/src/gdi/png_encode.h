// PNG bytes and files of Cairo surfaces.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qv::gdi {

bool EncodePng(cairo_surface_t* surface, std::vector<std::uint8_t>& png);
// A failed write leaves no file; last error set.
bool WritePngFile(const std::vector<std::uint8_t>& png, const std::u16string& path);

}  // namespace qv::gdi
