/*
 * Paints a table row onto a new cairo surface in three steps: pick a painting function by the
 * words in the row's purpose, let it draw, then treat the background as the colour key asks. The
 * painting functions get an ArtworkContext whose write callback leads back to Label, so that text
 * uses the painter's own Pango context. The constructor creates that context and its font map
 * once, the calls share them, and the destructor releases them together with process-wide font
 * state.
 */
#include "stand_in_painter.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "artwork.h"
#include "artwork_kit.h"

namespace qv::standin {
namespace {

using PaintArtwork = void (*)(const ArtworkContext&);

// The artwork of a row: the first family whose words its purpose holds.
struct Family {
    const char* word;
    PaintArtwork paint;
};

// The order matters, since FamilyOf stops at the first match: "long-operation animation frame"
// also contains "animation frame" and must stay above it, or PaintBusyFrame would draw it.
const Family kFamilies[] = {
    {"state icon", PaintStateIcon},
    {"long-operation animation frame", PaintProgressBand},
    {"animation frame", PaintBusyFrame},
    {"big icon", PaintProductShield},
    {"open-user-interface", PaintProductShield},
    {"whole window background", PaintWindowBackground},
    {"banner", PaintBanner},
    {"picture beside", PaintInstallPicture},
    {"fixed-width caption button", PaintCaptionFace},
    {"close button", PaintCloseButton},
    {"check box", PaintCheckBox},
    {"alert frame", PaintAlertFramePiece},
    {"message-box frame", PaintAlertFramePiece},
    {"frame accent", PaintFrameAccent},
    {"divider", PaintDivider},
    {"details toggle", PaintDetailsToggle},
    {"action button", PaintCaptionPiece},
    {"Sign In and Cancel button", PaintCaptionPiece},
    {"header image", PaintHeaderEmblem},
    {"balloon background", PaintBalloonBackground},
    {"icon of", PaintBalloonBadge},
    {"loaded (not drawn)", PaintSignInBackground},
    {"inner background", PaintSignInBackground},
    {"sign-in frame", PaintSignInFramePiece},
    {"logo", PaintLogo},
    {"horizontal rule", PaintRule},
};

// A row of no known family still gets a plain panel.
void PaintPlainPanel(const ArtworkContext& art) {
    RoundedRectangle(art.cr, 0.5, 0.5, art.width - 1, art.height - 1, std::min(art.width, art.height) / 5);
    SetColour(art.cr, palette::kGrey);
    cairo_fill(art.cr);
}

const Family* FamilyOf(const StandInResource& row) {
    for (const Family& family : kFamilies)
        if (Has(row.purpose, family.word)) return &family;
    return nullptr;
}

}  // namespace

std::string WordmarkOf(const std::vector<StandInResource>& rows) {
    for (const StandInResource& row : rows)
        if (row.kind == Kind::String && row.purpose == "company name" && !row.text.empty())
            return row.text.substr(0, row.text.find(' '));
    return "Product";
}

StandInPainter::StandInPainter(std::string wordmark) : wordmark_(std::move(wordmark)) {
    // A font map separate from Pango's shared default, so the destructor can shut it down without
    // touching that one.
    map_ = pango_cairo_font_map_new();
    context_ = pango_font_map_create_context(map_);
}

// Lets go of every font, and of fontconfig's configuration, so the generator
// leaves nothing behind for a leak check.
StandInPainter::~StandInPainter() {
    // Users go before what they use: the context, the map's fonts, the map, cairo's static data,
    // then fontconfig. Cairo expects no live objects at its reset, so surfaces from Paint must be
    // destroyed before the painter.
    g_object_unref(context_);
    pango_fc_font_map_shutdown(PANGO_FC_FONT_MAP(map_));
    g_object_unref(map_);
    cairo_debug_reset_static_data();
    // Making an empty configuration current releases the loaded one. FcConfigSetCurrent takes its
    // own reference, so the one from FcConfigCreate is dropped here.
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
    // A box 20 wide and 40 high is upright, as 40 exceeds 30: across, the room for the text's
    // length, is then 40, and along, the room for its height, is 20.
    const double across = upright ? height : width;
    const double along = upright ? width : height;
    bool fits = false;
    PangoRectangle ink{};
    // Sizes are tried one pixel apart. With along under 5 the loop never runs and nothing is
    // drawn. Stopping as soon as the text fits leaves ink and the layout at the same size.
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
        // Ink need not start at the layout's origin: an ink.x of 1 and a width of 30 give -16,
        // which puts the middle of the ink on the translated box centre.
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
    ArtworkContext art;
    art.cr = cr;
    art.row = &row;
    art.width = width;
    art.height = height;
    art.wordmark = wordmark_;
    art.write = [this, cr](const std::string& text, double x, double y, double w, double h, double maxPixels,
                           bool bold) { Label(cr, text, x, y, w, h, maxPixels, bold); };
    const Family* family = FamilyOf(row);
    (family != nullptr ? family->paint : PaintPlainPanel)(art);
    cairo_destroy(cr);
    switch (row.key) {
    case ColourKey::Magenta:
    case ColourKey::TopLeft:
        KeyOnMagenta(surface);
        break;
    case ColourKey::None:
        Flatten(surface, palette::kWhite);
        break;
    case ColourKey::Alpha:
        break;
    }
    // Completes pending drawing, so the caller may read the pixels directly.
    cairo_surface_flush(surface);
    return surface;
}

}  // namespace qv::standin
