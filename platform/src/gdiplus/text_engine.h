// The text engines behind MeasureString and DrawString. One engine measures
// and draws, so a measured box always holds what is drawn in it.
#pragma once

#include <cairo.h>

#include <mutex>
#include <string>
#include <string_view>

#include "win/gdiplus.h"

namespace qv::gdiplus {

struct FontSpec {
    std::string family;  // installed family (UTF-8)
    double emPixels = 0;
    int style = 0;  // Gdiplus::FontStyle bits
};

class TextMetrics {
public:
    virtual ~TextMetrics() = default;
    // Advance width of one line of text, in pixels.
    virtual double Width(const FontSpec& font, std::u16string_view text) = 0;
    // Distance between the tops of two lines.
    virtual double LineHeight(const FontSpec& font) = 0;
    // Draws one line with its top-left corner at (x, y); `underline` is the
    // index of a unit to underline (hot key), or -1.
    virtual void Draw(cairo_t* cr, const FontSpec& font, std::u16string_view text, double x, double y,
                      int underline) = 0;
    // Frees cached fonts (on the last GDI+ shutdown).
    virtual void Release() {}
};

TextMetrics& PangoMetrics();
TextMetrics& FixedMetrics();

// The selected engine; callers hold EngineLock() while they use it.
TextMetrics& Engine();
std::unique_lock<std::mutex> EngineLock();

// True while a GdiplusStartup is active.
bool Started();

}  // namespace qv::gdiplus
