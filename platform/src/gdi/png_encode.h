// PNG bytes and files of Cairo surfaces.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qv::gdi {

bool EncodePng(cairo_surface_t* surface, std::vector<std::uint8_t>& png);
// An ARGB32 surface of PNG bytes; null when they are not a whole PNG image.
cairo_surface_t* DecodePng(const std::uint8_t* bytes, std::size_t size);
bool IsPng(const std::uint8_t* bytes, std::size_t size);
// A failed write leaves no file; last error set.
bool WritePngFile(const std::vector<std::uint8_t>& png, const std::u16string& path);

}  // namespace qv::gdi
