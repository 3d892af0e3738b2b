#include "stand_in_painter.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>

namespace qv::standin {
namespace {

struct Colour {
    double red, green, blue;
};

constexpr Colour kMagenta{1.0, 0.0, 1.0};

Colour Rgb(int red, int green, int blue) { return {red / 255.0, green / 255.0, blue / 255.0}; }

bool Has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// The role's colour: the first rule whose words the purpose holds.
Colour BaseColour(const StandInResource& row) {
    static const struct {
        const char* word;
        Colour colour;
    } kRules[] = {
        {"service state 0", Rgb(46, 160, 67)},  {"service state 1", Rgb(230, 160, 20)},
        {"service state 2", Rgb(200, 40, 40)},  {"animation frame", Rgb(40, 110, 180)},
        {"big icon", Rgb(110, 70, 160)},        {"critical", Rgb(200, 40, 40)},
        {"warning", Rgb(230, 160, 20)},         {"all-clear", Rgb(46, 160, 67)},
        {"any other alert", Rgb(40, 110, 180)}, {"template type 1", Rgb(200, 40, 40)},
        {"template type 2", Rgb(230, 160, 20)}, {"template type 3", Rgb(40, 110, 180)},
        {"template type 4", Rgb(46, 160, 67)},  {"default", Rgb(110, 70, 160)},
        {"close", Rgb(170, 50, 50)},            {"check box", Rgb(250, 250, 250)},
        {"toggle", Rgb(20, 140, 140)},          {"button", Rgb(40, 110, 180)},
        {"sign-in frame", Rgb(72, 51, 107)},    {"inner background", Rgb(92, 71, 127)},
        {"message-box frame", Rgb(200, 225, 205)}, {"alert frame", Rgb(205, 212, 232)},
        {"frame accent", Rgb(72, 51, 107)},     {"banner", Rgb(52, 36, 80)},
        {"logo", Rgb(52, 36, 80)},              {"picture", Rgb(150, 120, 200)},
        {"whole window", Rgb(245, 243, 250)},   {"balloon background", Rgb(255, 252, 230)},
        {"divider", Rgb(150, 150, 160)},        {"rule", Rgb(182, 167, 200)},
        {"menu", Rgb(40, 110, 180)},            {"loaded", Rgb(160, 160, 160)},
    };
    for (const auto& rule : kRules)
        if (Has(row.purpose, rule.word)) return rule.colour;
    return Rgb(128, 128, 128);
}

Colour Shade(Colour colour, double amount) {
    const auto mix = [amount](double c) { return amount >= 0 ? c + (1 - c) * amount : c * (1 + amount); };
    return {mix(colour.red), mix(colour.green), mix(colour.blue)};
}

// The state of a button face, from the last words of its purpose.
Colour StateColour(const StandInResource& row, Colour base) {
    if (Has(row.purpose, "disabled")) return Rgb(170, 170, 170);
    if (Has(row.purpose, "pressed")) return Shade(base, -0.35);
    if (Has(row.purpose, "hot")) return Shade(base, 0.35);
    return base;
}

double Luminance(Colour c) { return 0.3 * c.red + 0.59 * c.green + 0.11 * c.blue; }

void SetColour(cairo_t* cr, Colour c) { cairo_set_source_rgb(cr, c.red, c.green, c.blue); }

void RoundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius) {
    radius = std::min({radius, width / 2, height / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

int FrameNumber(const std::string& purpose) {
    const std::size_t at = purpose.find("frame ");
    if (at == std::string::npos) return -1;
    return std::atoi(purpose.c_str() + at + 6);
}

// The body's outline. Keyed images leave the rest to the key colour: a
// frame corner is rounded on its own corner only, a cap on its outer side.
void BodyPath(cairo_t* cr, const StandInResource& row, double w, double h) {
    const std::string& p = row.purpose;
    const double r = std::min(w, h);
    if (row.key == ColourKey::None) {
        cairo_rectangle(cr, 0, 0, w, h);
    } else if (Has(p, "top-left corner")) {
        RoundedRectangle(cr, 0, 0, 2 * w, 2 * h, r);
    } else if (Has(p, "top-right corner")) {
        RoundedRectangle(cr, -w, 0, 2 * w, 2 * h, r);
    } else if (Has(p, "bottom-left corner")) {
        RoundedRectangle(cr, 0, -h, 2 * w, 2 * h, r);
    } else if (Has(p, "bottom-right corner")) {
        RoundedRectangle(cr, -w, -h, 2 * w, 2 * h, r);
    } else if (Has(p, "left cap")) {
        // Caption buttons keep a one-pixel keyed rim above and below.
        RoundedRectangle(cr, 0, 1, 2 * w, h - 2, w);
    } else if (Has(p, "right cap")) {
        RoundedRectangle(cr, -w, 1, 2 * w, h - 2, w);
    } else if (Has(p, "middle tile")) {
        cairo_rectangle(cr, 0, 1, w, h - 2);
    } else if (row.kind == Kind::Icon || Has(p, "close") || Has(p, "state icon")) {
        cairo_arc(cr, w / 2, h / 2, r / 2 - r / 16, 0, 2 * M_PI);
    } else if (row.key == ColourKey::TopLeft || Has(p, "toggle") || Has(p, "check box")) {
        RoundedRectangle(cr, r / 8, r / 8, w - r / 4, h - r / 4, r / 5);
    } else {
        RoundedRectangle(cr, 0, 0, w, h, std::min(12.0, r / 4));
    }
}

// Marks that tell apart images of one family beside the colour.
void Decorate(cairo_t* cr, const StandInResource& row, double w, double h, Colour ink) {
    const std::string& p = row.purpose;
    const double r = std::min(w, h);
    SetColour(cr, ink);
    cairo_set_line_width(cr, std::max(1.5, r / 10));
    if (Has(p, "whole window")) {
        SetColour(cr, Rgb(72, 51, 107));
        cairo_rectangle(cr, 0, 0, w, 52);
        cairo_fill(cr);
    } else if (Has(p, "check box") && !Has(p, "not ticked")) {
        cairo_move_to(cr, w * 0.25, h * 0.5);
        cairo_line_to(cr, w * 0.45, h * 0.72);
        cairo_line_to(cr, w * 0.78, h * 0.28);
        cairo_stroke(cr);
    } else if (Has(p, "check box")) {
        cairo_rectangle(cr, w * 0.25, h * 0.25, w * 0.5, h * 0.5);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    } else if (Has(p, "toggle")) {
        const bool shown = Has(p, "are shown");
        cairo_move_to(cr, w * 0.25, shown ? h * 0.65 : h * 0.35);
        cairo_line_to(cr, w * 0.75, shown ? h * 0.65 : h * 0.35);
        cairo_line_to(cr, w * 0.5, shown ? h * 0.3 : h * 0.7);
        cairo_close_path(cr);
        cairo_fill(cr);
    } else if (Has(p, "animation frame") && row.kind == Kind::Icon) {
        const double angle = FrameNumber(p) * M_PI / 4 - M_PI / 2;
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_arc(cr, w / 2, h / 2, r * 0.3, angle, angle + M_PI / 2);
        cairo_stroke(cr);
    } else if (Has(p, "animation frame")) {
        const double block = w / 6;
        const double x = (w - block) * FrameNumber(p) / 12.0;
        cairo_set_source_rgb(cr, 1, 0.85, 0.2);
        cairo_rectangle(cr, x, 2, block, h - 4);
        cairo_fill(cr);
    }
}

}  // namespace

StandInPainter::StandInPainter() {
    map_ = pango_cairo_font_map_new();
    context_ = pango_font_map_create_context(map_);
}

// Lets go of every font, and of fontconfig's configuration, so the generator
// leaves nothing behind for a leak check.
StandInPainter::~StandInPainter() {
    g_object_unref(context_);
    pango_fc_font_map_shutdown(PANGO_FC_FONT_MAP(map_));
    g_object_unref(map_);
    cairo_debug_reset_static_data();
    FcConfig* empty = FcConfigCreate();
    if (empty && FcConfigSetCurrent(empty)) FcConfigDestroy(empty);
}

void StandInPainter::Label(cairo_t* cr, const std::string& text, double x, double y, double width, double height,
                           double maxPixels, bool bold) {
    pango_cairo_update_context(cr, context_);
    PangoLayout* layout = pango_layout_new(context_);
    pango_layout_set_text(layout, text.c_str(), -1);
    PangoFontDescription* font = pango_font_description_from_string(bold ? "Liberation Sans Bold" : "Liberation Sans");
    // Tall narrow boxes (button caps) take the text upright.
    const bool upright = height > width * 1.5;
    const double across = upright ? height : width;
    const double along = upright ? width : height;
    bool fits = false;
    PangoRectangle ink{};
    for (double pixels = std::min(maxPixels, along); pixels >= 5 && !fits; pixels -= 1) {
        pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_layout_get_pixel_extents(layout, &ink, nullptr);
        fits = ink.width <= across - 2 && ink.height <= along;
    }
    if (fits) {
        cairo_save(cr);
        cairo_translate(cr, x + width / 2, y + height / 2);
        if (upright) cairo_rotate(cr, -M_PI / 2);
        cairo_move_to(cr, -ink.x - ink.width / 2.0, -ink.y - ink.height / 2.0);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
    }
    pango_font_description_free(font);
    g_object_unref(layout);
}

cairo_surface_t* StandInPainter::Paint(const StandInResource& row, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    const double w = width;
    const double h = height;
    if (row.key == ColourKey::Magenta || row.key == ColourKey::TopLeft) {
        SetColour(cr, kMagenta);
        cairo_paint(cr);
    }
    const Colour body = StateColour(row, BaseColour(row));
    const Colour ink = Luminance(body) > 0.55 ? Rgb(30, 30, 30) : Rgb(255, 255, 255);
    // Key edges stay crisp: a blended edge would leave pink fringes.
    cairo_set_antialias(cr, row.key == ColourKey::Alpha ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    BodyPath(cr, row, w, h);
    SetColour(cr, body);
    cairo_fill_preserve(cr);
    // The outline stays inside the body, so the key around it is untouched;
    // a middle tile has none, or its copies would stripe the button.
    cairo_save(cr);
    cairo_clip_preserve(cr);
    SetColour(cr, Shade(body, -0.3));
    cairo_set_line_width(cr, Has(row.purpose, "middle tile") ? 0 : 2);
    cairo_stroke(cr);
    cairo_restore(cr);
    cairo_new_path(cr);
    Decorate(cr, row, w, h, ink);
    const std::string id = std::to_string(row.id);
    SetColour(cr, ink);
    const bool roomy = width >= 100 && height >= 48;
    const double top = Has(row.purpose, "whole window") ? 52 : 0;
    // The program writes its caption over a button face and its texts over a
    // whole window; labels under them would make those unreadable.
    const bool writtenOver = Has(row.purpose, "caption button") || Has(row.purpose, "action button") ||
                             Has(row.purpose, "whole window") || Has(row.purpose, "balloon background") ||
                             Has(row.purpose, "alert frame") || Has(row.purpose, "message-box frame") ||
                             Has(row.purpose, "frame accent");
    if (writtenOver) {
        // nothing: the image stays plain
    } else if (roomy) {
        Label(cr, id, 0, top, w, (h - top) * 0.6, 40, true);
        Label(cr, row.purpose, 4, top + (h - top) * 0.6, w - 8, (h - top) * 0.3, 14, false);
    } else {
        Label(cr, id, 0, 0, w, h, 40, true);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

}  // namespace qv::standin
