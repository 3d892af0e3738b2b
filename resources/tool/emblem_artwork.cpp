// Shields and badges: a state reads from its colour and its mark at any size.
#include <cmath>

#include "artwork.h"
#include "artwork_kit.h"

namespace qv::standin {
namespace {

struct Meaning {
    Colour colour;
    Mark mark;
};

// By the number after `word`: 0 all is well, 1 attention, 2 at risk.
Meaning StateMeaning(int state) {
    switch (state) {
    case 1: return {palette::kAmber, Mark::Exclamation};
    case 2: return {palette::kRed, Mark::Cross};
    default: return {palette::kGreen, Mark::Tick};
    }
}

// Template types 1 to 4: critical, warning, information, all clear.
Meaning TemplateMeaning(int type) {
    switch (type) {
    case 1: return {palette::kRed, Mark::Cross};
    case 2: return {palette::kAmber, Mark::Exclamation};
    case 4: return {palette::kGreen, Mark::Tick};
    default: return {palette::kBlue, Mark::Info};
    }
}

void SquareShield(const ArtworkContext& art, Meaning meaning) {
    const double w = art.width, h = art.height;
    DrawShield(art.cr, meaning.colour, meaning.mark, w * 0.06, h * 0.02, w * 0.88, h * 0.96);
}

}  // namespace

void PaintStateIcon(const ArtworkContext& art) {
    SquareShield(art, StateMeaning(NumberAfter(art.row->purpose, "service state ")));
}

// One arc turning an eighth of a circle per frame over a faint track.
void PaintBusyFrame(const ArtworkContext& art) {
    cairo_t* cr = art.cr;
    const double w = art.width, h = art.height;
    const double line = w * 0.2;
    const double radius = w / 2 - line / 2 - w * 0.04;
    cairo_set_line_width(cr, line);
    cairo_arc(cr, w / 2, h / 2, radius, 0, 2 * M_PI);
    SetColour(cr, palette::kBlue, 0.25);
    cairo_stroke(cr);
    const double start = NumberAfter(art.row->purpose, "animation frame ") * M_PI / 4 - M_PI / 2;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_arc(cr, w / 2, h / 2, radius, start, start + M_PI * 0.8);
    SetColour(cr, palette::kBlue);
    cairo_stroke(cr);
}

void PaintProductShield(const ArtworkContext& art) { SquareShield(art, {palette::kPurple, Mark::Tick}); }

void PaintHeaderEmblem(const ArtworkContext& art) {
    SquareShield(art, TemplateMeaning(NumberAfter(art.row->purpose, "template type ")));
}

// Round badges, and a triangle for a warning, as notifications show them.
void PaintBalloonBadge(const ArtworkContext& art) {
    cairo_t* cr = art.cr;
    const double w = art.width, h = art.height;
    const std::string& p = art.row->purpose;
    Meaning meaning{palette::kBlue, Mark::Info};
    if (Has(p, "critical")) meaning = {palette::kRed, Mark::Cross};
    if (Has(p, "warning")) meaning = {palette::kAmber, Mark::Exclamation};
    if (Has(p, "all-clear")) meaning = {palette::kGreen, Mark::Tick};
    const bool triangle = meaning.mark == Mark::Exclamation;
    if (triangle) {
        cairo_move_to(cr, w / 2, h * 0.06);
        cairo_line_to(cr, w * 0.96, h * 0.92);
        cairo_line_to(cr, w * 0.04, h * 0.92);
        cairo_close_path(cr);
    } else {
        cairo_arc(cr, w / 2, h / 2, w * 0.46, 0, 2 * M_PI);
    }
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    SetVerticalGradient(cr, 0, h, Shade(meaning.colour, 0.2), Shade(meaning.colour, -0.15));
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1);
    SetColour(cr, Shade(meaning.colour, -0.4));
    cairo_stroke(cr);
    SetColour(cr, palette::kWhite);
    if (triangle) {
        DrawMark(cr, meaning.mark, w * 0.3, h * 0.3, w * 0.4, h * 0.55);
    } else {
        DrawMark(cr, meaning.mark, w * 0.22, h * 0.22, w * 0.56, h * 0.56);
    }
}

// The product's shield with the install arrow, on the window's own ground.
void PaintInstallPicture(const ArtworkContext& art) {
    SetColour(art.cr, palette::kWindowBody);
    cairo_paint(art.cr);
    SquareShield(art, {palette::kPurple, Mark::DownArrow});
}

}  // namespace qv::standin
