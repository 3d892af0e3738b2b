/*
 * Builds the shapes and colour steps that the painters combine: paths, gradients and marks go onto
 * a Cairo context, and two pixel passes turn a finished ARGB32 surface opaque. DrawShield layers
 * the other helpers: ShieldPath gives the outline, Shade derives gradient and rim from one colour,
 * and DrawMark strokes the sign on top. The two path helpers only add to the current path, so
 * their caller sets a source and then fills or strokes. KeyOnMagenta and Flatten both run through
 * ForEachPixel and belong after the drawing, since they discard the alpha that blending needs.
 */
#include "artwork_kit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace qv::standin {

Colour Shade(Colour colour, double amount) {
    const auto mix = [amount](double c) { return amount >= 0 ? c + (1 - c) * amount : c * (1 + amount); };
    return {mix(colour.red), mix(colour.green), mix(colour.blue)};
}

void SetColour(cairo_t* cr, Colour c, double alpha) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, alpha); }

void SetVerticalGradient(cairo_t* cr, double y, double height, Colour top, Colour bottom) {
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, y, 0, y + height);
    cairo_pattern_add_color_stop_rgb(gradient, 0, top.red, top.green, top.blue);
    cairo_pattern_add_color_stop_rgb(gradient, 1, bottom.red, bottom.green, bottom.blue);
    cairo_set_source(cr, gradient);
    // The context holds its own reference once the pattern is its source, so this one is dropped
    // here or the pattern would leak.
    cairo_pattern_destroy(gradient);
}

bool Has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// Looks at the first occurrence of `word` only, and the digit must follow it directly, so callers
// put the space into `word` ("frame "). A sign, a second space or the end of the text gives -1.
int NumberAfter(const std::string& text, const char* word) {
    const std::size_t at = text.find(word);
    if (at == std::string::npos) return -1;
    const char* digits = text.c_str() + at + std::char_traits<char>::length(word);
    return *digits >= '0' && *digits <= '9' ? std::atoi(digits) : -1;
}

void RoundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius) {
    // Arcs wider than half the shorter side would overlap: a 20 by 8 box asked for radius 6 gets
    // 4.
    radius = std::min({radius, width / 2, height / 2});
    cairo_new_sub_path(cr);
    // cairo_arc draws a line from the current point to its own start, so four corners in clockwise
    // order also produce the straight sides.
    cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Points are fractions of the box. The left half mirrors the right (u becomes 1 - u) with its
// points in reverse order, so a change to one side needs its twin on the other to keep the shield
// symmetrical.
void ShieldPath(cairo_t* cr, double x, double y, double width, double height) {
    const auto at = [&](double u, double v) { return std::pair{x + u * width, y + v * height}; };
    const auto move = [&](double u, double v) {
        const auto [px, py] = at(u, v);
        cairo_move_to(cr, px, py);
    };
    const auto line = [&](double u, double v) {
        const auto [px, py] = at(u, v);
        cairo_line_to(cr, px, py);
    };
    const auto curve = [&](double u1, double v1, double u2, double v2, double u3, double v3) {
        const auto [x1, y1] = at(u1, v1);
        const auto [x2, y2] = at(u2, v2);
        const auto [x3, y3] = at(u3, v3);
        cairo_curve_to(cr, x1, y1, x2, y2, x3, y3);
    };
    cairo_new_sub_path(cr);
    move(0.5, 0.02);
    curve(0.65, 0.10, 0.82, 0.13, 0.95, 0.13);
    line(0.95, 0.45);
    curve(0.95, 0.72, 0.75, 0.88, 0.5, 0.98);
    curve(0.25, 0.88, 0.05, 0.72, 0.05, 0.45);
    line(0.05, 0.13);
    curve(0.18, 0.13, 0.35, 0.10, 0.5, 0.02);
    cairo_close_path(cr);
}

void DrawMark(cairo_t* cr, Mark mark, double x, double y, double width, double height) {
    const double size = std::min(width, height);
    const auto px = [&](double u) { return x + u * width; };
    const auto py = [&](double v) { return y + v * height; };
    cairo_save(cr);
    // Positions stretch with the box, but thickness follows its shorter side, so a stroke is
    // equally thick both ways. The floor of 1.6 takes over below a size of about 9.4 and keeps
    // small marks visible.
    cairo_set_line_width(cr, std::max(1.6, size * 0.17));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const double dot = std::max(1.0, size * 0.11);
    switch (mark) {
    case Mark::None:
        break;
    case Mark::Tick:
        cairo_move_to(cr, px(0.2), py(0.52));
        cairo_line_to(cr, px(0.42), py(0.74));
        cairo_line_to(cr, px(0.8), py(0.3));
        cairo_stroke(cr);
        break;
    case Mark::Cross:
        cairo_move_to(cr, px(0.27), py(0.27));
        cairo_line_to(cr, px(0.73), py(0.73));
        cairo_move_to(cr, px(0.73), py(0.27));
        cairo_line_to(cr, px(0.27), py(0.73));
        cairo_stroke(cr);
        break;
    case Mark::Exclamation:
        cairo_move_to(cr, px(0.5), py(0.16));
        cairo_line_to(cr, px(0.5), py(0.56));
        cairo_stroke(cr);
        // The stroke has cleared the path, so the dot starts afresh with no line joining it to the
        // bar.
        cairo_arc(cr, px(0.5), py(0.82), dot, 0, 2 * M_PI);
        cairo_fill(cr);
        break;
    case Mark::Info:
        cairo_arc(cr, px(0.5), py(0.2), dot, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_move_to(cr, px(0.5), py(0.44));
        cairo_line_to(cr, px(0.5), py(0.84));
        cairo_stroke(cr);
        break;
    case Mark::DownArrow:
        cairo_move_to(cr, px(0.5), py(0.12));
        cairo_line_to(cr, px(0.5), py(0.62));
        cairo_move_to(cr, px(0.28), py(0.42));
        cairo_line_to(cr, px(0.5), py(0.64));
        cairo_line_to(cr, px(0.72), py(0.42));
        cairo_move_to(cr, px(0.18), py(0.86));
        cairo_line_to(cr, px(0.82), py(0.86));
        cairo_stroke(cr);
        break;
    }
    cairo_restore(cr);
}

void DrawShield(cairo_t* cr, Colour colour, Mark mark, double x, double y, double width, double height) {
    cairo_save(cr);
    ShieldPath(cr, x, y, width, height);
    SetVerticalGradient(cr, y, height, Shade(colour, 0.25), Shade(colour, -0.15));
    // The path outlives this fill to become the clip below. cairo_clip then uses it up, which is
    // why the outline is built again for the rim.
    cairo_fill_preserve(cr);
    // A soft light on the left half gives the shield its curve.
    cairo_save(cr);
    cairo_clip(cr);
    cairo_rectangle(cr, x, y, width / 2, height);
    SetColour(cr, palette::kWhite, 0.14);
    cairo_fill(cr);
    // Drops the clip before the rim is stroked; with it in force the outer half of the line would
    // be cut away.
    cairo_restore(cr);
    ShieldPath(cr, x, y, width, height);
    SetColour(cr, Shade(colour, -0.4));
    cairo_set_line_width(cr, std::max(1.0, width / 24));
    cairo_stroke(cr);
    SetColour(cr, palette::kWhite);
    // The mark is centred across the shield but sits high, from 20% to 76% of the height, because
    // the sides close in below.
    DrawMark(cr, mark, x + width * 0.22, y + height * 0.2, width * 0.56, height * 0.56);
    cairo_restore(cr);
}

namespace {

// Premultiplied ARGB32 pixels, as Cairo keeps them.
template <class Each>
void ForEachPixel(cairo_surface_t* surface, Each each) {
    // Pending drawing must reach the memory before it is read directly, and
    // cairo_surface_mark_dirty afterwards tells Cairo that the pixels changed without its
    // knowledge.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    for (int y = 0; y < height; ++y) {
        // The stride is in bytes and may exceed width * 4, so a row is found through it and not by
        // counting pixels.
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) each(row[x]);
    }
    cairo_surface_mark_dirty(surface);
}

std::uint32_t Pack(double red, double green, double blue) {
    const auto byte = [](double c) { return static_cast<std::uint32_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
    return 0xFF000000u | byte(red) << 16 | byte(green) << 8 | byte(blue);
}

// The pixel laid on `backdrop`.
std::uint32_t Over(std::uint32_t pixel, Colour backdrop) {
    // The pixel's channels already carry their alpha, so only the backdrop is scaled. Black at
    // alpha 128 over white gives 1 - 128/255 in each channel, which packs to 127.
    const double alpha = (pixel >> 24) / 255.0;
    const auto channel = [&](int shift, double under) { return ((pixel >> shift) & 0xFF) / 255.0 + under * (1 - alpha); };
    return Pack(channel(16, backdrop.red), channel(8, backdrop.green), channel(0, backdrop.blue));
}

constexpr std::uint32_t kMagentaPixel = 0xFFFF00FFu;

}  // namespace

void KeyOnMagenta(cairo_surface_t* surface) {
    ForEachPixel(surface, [](std::uint32_t& pixel) {
        const std::uint32_t alpha = pixel >> 24;
        if (alpha < 128) {
            pixel = kMagentaPixel;
            return;
        }
        // Alpha is at least 128 here, so the division is defined. It undoes the premultiplication:
        // red 80 at alpha 200 is 0.4 and becomes 102 in the opaque pixel.
        const double a = alpha / 255.0;
        const auto channel = [&](int shift) { return ((pixel >> shift) & 0xFF) / 255.0 / a; };
        pixel = Pack(channel(16), channel(8), channel(0));
    });
}

void Flatten(cairo_surface_t* surface, Colour backdrop) {
    ForEachPixel(surface, [backdrop](std::uint32_t& pixel) { pixel = Over(pixel, backdrop); });
}

}  // namespace qv::standin
