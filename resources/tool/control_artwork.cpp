// Button faces in the looks their captions are drawn over (always black
// text): light, a blue tint for the default choice, brighter when hot,
// sunken when pressed, flat grey when disabled.
#include <cmath>

#include "artwork.h"
#include "artwork_kit.h"

namespace qv::standin {
namespace {

enum class Look { Plain, Default, Hot, Pressed, Disabled };

Look LookOf(const std::string& purpose) {
    if (Has(purpose, "disabled")) return Look::Disabled;
    if (Has(purpose, "pressed")) return Look::Pressed;
    if (Has(purpose, "hot")) return Look::Hot;
    // "a button that is not the default" names the plain face.
    if (Has(purpose, "not the default")) return Look::Plain;
    if (Has(purpose, "default")) return Look::Default;
    return Look::Plain;
}

struct FaceColours {
    Colour top, bottom, border;
    bool shine;
};

FaceColours ColoursOf(Look look) {
    switch (look) {
    case Look::Default: return {Rgb(232, 242, 253), Rgb(186, 212, 242), Rgb(50, 105, 175), true};
    case Look::Hot: return {Rgb(255, 255, 255), Rgb(214, 232, 250), Rgb(70, 130, 200), true};
    case Look::Pressed: return {Rgb(186, 202, 224), Rgb(222, 232, 245), Rgb(40, 85, 150), false};
    case Look::Disabled: return {Rgb(236, 236, 240), Rgb(236, 236, 240), Rgb(190, 190, 198), false};
    case Look::Plain: break;
    }
    return {Rgb(252, 252, 254), Rgb(222, 224, 233), Rgb(140, 140, 160), true};
}

constexpr double kFaceRadius = 6;

void DrawFace(cairo_t* cr, Look look, double x, double y, double width, double height) {
    const FaceColours colours = ColoursOf(look);
    RoundedRectangle(cr, x + 0.5, y + 0.5, width - 1, height - 1, kFaceRadius);
    SetVerticalGradient(cr, y, height, colours.top, colours.bottom);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    SetColour(cr, colours.border);
    cairo_stroke(cr);
    if (colours.shine) {
        cairo_move_to(cr, x + kFaceRadius, y + 1.5);
        cairo_line_to(cr, x + width - kFaceRadius, y + 1.5);
        SetColour(cr, palette::kWhite, 0.8);
        cairo_stroke(cr);
    }
}

}  // namespace

void PaintCaptionFace(const ArtworkContext& art) {
    DrawFace(art.cr, LookOf(art.row->purpose), 0, 0, art.width, art.height);
}

// A cap or the middle tile cut from a face much wider than itself, so the
// pieces join without a seam. A one-pixel keyed rim stays above and below.
void PaintCaptionPiece(const ArtworkContext& art) {
    constexpr double kWide = 200;
    const std::string& p = art.row->purpose;
    double x = -kWide / 2;
    if (Has(p, "left cap")) x = 0;
    if (Has(p, "right cap")) x = art.width - kWide;
    DrawFace(art.cr, LookOf(p), x, 1, kWide, art.height - 2);
}

void PaintCloseButton(const ArtworkContext& art) {
    cairo_t* cr = art.cr;
    const double w = art.width, h = art.height;
    const Look look = LookOf(art.row->purpose);
    const bool quiet = Has(art.row->purpose, "balloon") && look == Look::Plain;
    if (!quiet) {
        Colour fill = Rgb(196, 64, 64);
        if (look == Look::Hot) fill = Rgb(224, 92, 92);
        if (look == Look::Pressed) fill = Rgb(150, 40, 40);
        if (look == Look::Disabled) fill = Rgb(170, 170, 176);
        cairo_arc(cr, w / 2, h / 2, w / 2 - 0.5, 0, 2 * M_PI);
        SetVerticalGradient(cr, 0, h, Shade(fill, 0.15), Shade(fill, -0.1));
        cairo_fill(cr);
    }
    SetColour(cr, quiet ? Rgb(110, 110, 122) : palette::kWhite);
    DrawMark(cr, Mark::Cross, w * 0.12, h * 0.12, w * 0.76, h * 0.76);
}

void PaintCheckBox(const ArtworkContext& art) {
    cairo_t* cr = art.cr;
    const double w = art.width, h = art.height;
    const bool ticked = !Has(art.row->purpose, "not ticked");
    // An opaque box stands on the light panels of the dialogs.
    if (art.row->key == ColourKey::None) {
        SetColour(cr, palette::kPanel);
        cairo_paint(cr);
    }
    RoundedRectangle(cr, 1.5, 1.5, w - 3, h - 3, 3);
    if (ticked) {
        SetVerticalGradient(cr, 0, h, Shade(palette::kBlue, 0.15), Shade(palette::kBlue, -0.1));
    } else {
        SetVerticalGradient(cr, 0, h, Rgb(236, 238, 244), palette::kWhite);
    }
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    SetColour(cr, ticked ? Shade(palette::kBlue, -0.35) : Rgb(120, 120, 136));
    cairo_stroke(cr);
    if (ticked) {
        SetColour(cr, palette::kWhite);
        DrawMark(cr, Mark::Tick, w * 0.16, h * 0.14, w * 0.68, h * 0.68);
    }
}

// A chevron that points where the details go: down to open, up to close.
void PaintDetailsToggle(const ArtworkContext& art) {
    cairo_t* cr = art.cr;
    const double w = art.width, h = art.height;
    const bool shown = Has(art.row->purpose, "are shown");
    cairo_arc(cr, w / 2, h / 2, w / 2 - 0.5, 0, 2 * M_PI);
    SetVerticalGradient(cr, 0, h, Shade(palette::kBlue, 0.2), Shade(palette::kBlue, -0.1));
    cairo_fill(cr);
    cairo_set_line_width(cr, std::max(1.5, w * 0.13));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const double near = shown ? 0.6 : 0.4, far = shown ? 0.38 : 0.62;
    cairo_move_to(cr, w * 0.28, h * near);
    cairo_line_to(cr, w * 0.5, h * far);
    cairo_line_to(cr, w * 0.72, h * near);
    SetColour(cr, palette::kWhite);
    cairo_stroke(cr);
}

}  // namespace qv::standin
