// Window grounds and frames. Frame pieces are cut from one panel drawn much
// larger than the piece, so corners, edges and fill join without a seam.
#include <cmath>

#include "artwork.h"
#include "artwork_kit.h"

namespace qv::standin {
namespace {

constexpr double kTitleBand = 52;
constexpr Colour kTitleTop = Rgb(92, 68, 136);
constexpr Colour kTitleBottom = Rgb(56, 40, 86);

// The title band's gradient, for a picture whose top lies `top` pixels down
// the band.
void SetTitleBand(cairo_t* cr, double top) { SetVerticalGradient(cr, -top, kTitleBand, kTitleTop, kTitleBottom); }

struct PanelStyle {
    double radius;
    Colour body;
    Colour border;
    // A stripe of the product's colour along the top; 0 for none.
    double stripe;
};

constexpr PanelStyle kAlertPanel{12, palette::kPanel, Rgb(150, 140, 180), 5};
constexpr PanelStyle kSignInPanel{10, palette::kPurple, Rgb(120, 100, 160), 0};

void DrawPanel(cairo_t* cr, const PanelStyle& style, double x, double y, double width, double height) {
    cairo_save(cr);
    RoundedRectangle(cr, x, y, width, height, style.radius);
    SetColour(cr, style.body);
    cairo_fill_preserve(cr);
    cairo_clip(cr);
    if (style.stripe > 0) {
        SetColour(cr, palette::kPurple);
        cairo_rectangle(cr, x, y, width, style.stripe);
        cairo_fill(cr);
    }
    RoundedRectangle(cr, x + 0.5, y + 0.5, width - 1, height - 1, style.radius);
    cairo_set_line_width(cr, 1);
    SetColour(cr, style.border);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The piece the purpose names ("top-left corner", "left edge", "inner
// fill" ...) of a panel in `style`.
void DrawPanelPiece(const ArtworkContext& art, const PanelStyle& style) {
    constexpr double kLarge = 1000;
    const std::string& p = art.row->purpose;
    double x = -kLarge / 2, y = -kLarge / 2;
    if (Has(p, "left")) x = 0;
    if (Has(p, "right")) x = art.width - kLarge;
    if (Has(p, "top")) y = 0;
    if (Has(p, "bottom")) y = art.height - kLarge;
    DrawPanel(art.cr, style, x, y, kLarge, kLarge);
}

void DrawWordmark(const ArtworkContext& art, double x, double height) {
    const double shield = height * 0.78;
    DrawShield(art.cr, palette::kLightPurple, Mark::Tick, x, (height - shield) / 2, shield * 0.9, shield);
    SetColour(art.cr, palette::kWhite);
    const double textX = x + shield + 4;
    art.write(art.wordmark, textX, 0, art.width - textX - 4, height, height * 0.55, true);
}

}  // namespace

void PaintWindowBackground(const ArtworkContext& art) {
    cairo_t* cr = art.cr;
    SetColour(cr, palette::kWindowBody);
    cairo_paint(cr);
    SetTitleBand(cr, 0);
    cairo_rectangle(cr, 0, 0, art.width, kTitleBand);
    cairo_fill(cr);
    SetColour(cr, palette::kLightPurple);
    cairo_rectangle(cr, 0, kTitleBand, art.width, 2);
    cairo_fill(cr);
}

// The wordmark on the title band; the banner lies 7 pixels down the band.
void PaintBanner(const ArtworkContext& art) {
    SetTitleBand(art.cr, 7);
    cairo_paint(art.cr);
    DrawWordmark(art, 6, art.height);
}

// The logo is copied opaque over the frame's top, 8 pixels in: it carries
// that part of the frame under its wordmark.
void PaintLogo(const ArtworkContext& art) {
    constexpr double kLogoX = 8;
    DrawPanel(art.cr, kSignInPanel, -kLogoX, 0, 1000, 1000);
    DrawWordmark(art, 4, art.height);
}

void PaintAlertFramePiece(const ArtworkContext& art) { DrawPanelPiece(art, kAlertPanel); }

// The top edge with a tab of the product's colour hanging from the stripe.
void PaintFrameAccent(const ArtworkContext& art) {
    cairo_t* cr = art.cr;
    DrawPanelPiece(art, kAlertPanel);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, art.width * 0.8, 0);
    cairo_curve_to(cr, art.width * 0.74, 0, art.width * 0.72, 10, art.width * 0.66, 10);
    cairo_line_to(cr, 0, 10);
    cairo_close_path(cr);
    SetColour(cr, palette::kPurple);
    cairo_fill(cr);
}

void PaintSignInFramePiece(const ArtworkContext& art) { DrawPanelPiece(art, kSignInPanel); }

// Lighter at the top, for the sign-in dialog's white texts.
void PaintSignInBackground(const ArtworkContext& art) {
    SetVerticalGradient(art.cr, 0, art.height, Shade(palette::kPurple, 0.14), Shade(palette::kPurple, -0.06));
    cairo_paint(art.cr);
}

void PaintBalloonBackground(const ArtworkContext& art) {
    cairo_t* cr = art.cr;
    RoundedRectangle(cr, 0, 0, art.width, art.height, 10);
    SetVerticalGradient(cr, 0, art.height, palette::kWhite, Rgb(240, 239, 247));
    cairo_fill_preserve(cr);
    cairo_save(cr);
    cairo_clip(cr);
    SetColour(cr, palette::kPurple);
    cairo_rectangle(cr, 0, 0, art.width, 4);
    cairo_fill(cr);
    cairo_restore(cr);
    RoundedRectangle(cr, 0.5, 0.5, art.width - 1, art.height - 1, 10);
    cairo_set_line_width(cr, 1);
    SetColour(cr, Rgb(150, 140, 180));
    cairo_stroke(cr);
}

// An etched line: a shadow row over a light one.
void PaintDivider(const ArtworkContext& art) {
    SetColour(art.cr, Rgb(205, 205, 220));
    cairo_rectangle(art.cr, 0, 0, art.width, 1);
    cairo_fill(art.cr);
    SetColour(art.cr, palette::kWhite);
    cairo_rectangle(art.cr, 0, 1, art.width, art.height - 1);
    cairo_fill(art.cr);
}

// The same etched line on the sign-in dialog's purple.
void PaintRule(const ArtworkContext& art) {
    SetColour(art.cr, Shade(palette::kPurple, -0.3));
    cairo_rectangle(art.cr, 0, 0, art.width, 1);
    cairo_fill(art.cr);
    SetColour(art.cr, Shade(palette::kPurple, 0.35));
    cairo_rectangle(art.cr, 0, 1, art.width, art.height - 1);
    cairo_fill(art.cr);
}

// A striped band whose stripes move a thirteenth of their period per frame,
// so the thirteen frames loop without a jump.
void PaintProgressBand(const ArtworkContext& art) {
    cairo_t* cr = art.cr;
    const double w = art.width, h = art.height;
    constexpr double kPeriod = 26;
    constexpr int kFrames = 13;
    const int frame = std::max(0, NumberAfter(art.row->purpose, "animation frame "));
    RoundedRectangle(cr, 0.5, 0.5, w - 1, h - 1, h / 2);
    SetVerticalGradient(cr, 0, h, Shade(palette::kBlue, 0.1), Shade(palette::kBlue, -0.1));
    cairo_fill_preserve(cr);
    cairo_save(cr);
    cairo_clip(cr);
    SetColour(cr, palette::kWhite, 0.28);
    for (double x = -kPeriod * 2 + frame * kPeriod / kFrames; x < w + kPeriod; x += kPeriod) {
        cairo_move_to(cr, x, h);
        cairo_line_to(cr, x + h, 0);
        cairo_line_to(cr, x + h + kPeriod / 2, 0);
        cairo_line_to(cr, x + kPeriod / 2, h);
        cairo_close_path(cr);
    }
    cairo_fill(cr);
    SetColour(cr, palette::kWhite, 0.25);
    cairo_rectangle(cr, 0, 0, w, h * 0.4);
    cairo_fill(cr);
    cairo_restore(cr);
    RoundedRectangle(cr, 0.5, 0.5, w - 1, h - 1, h / 2);
    cairo_set_line_width(cr, 1);
    SetColour(cr, Shade(palette::kBlue, -0.35));
    cairo_stroke(cr);
}

}  // namespace qv::standin
