// Graphics on a DC's bitmap or on an image, drawn with Cairo.
#include <cmath>

#include "../gdi/device_context.h"
#include "image_pixels.h"
#include "text_layout.h"

namespace Gdiplus {

// Draws shapes, images and text with Cairo on either a DC's bitmap or an image's pixels. Target
// holds a share of whichever it is, set by the constructor; if that fails, status_ keeps the error
// and drawing methods return it before touching the empty target. The overloads convert their
// arguments and end in one full version each, which checks them and passes a drawing function to
// Paint. Paint alone knows the two kinds of target. Text is laid out under the engine lock first,
// and drawn from that layout.
struct Graphics::Target {
    std::shared_ptr<qv::gdi::DeviceContext> dc;
    std::shared_ptr<qv::gdiplus::ImagePixels> image;
};

namespace {

using qv::gdiplus::ImagePixels;

void SetColour(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, c.GetA() / 255.0);
}

// A negative length means the text ends at its zero; otherwise exactly that many units are taken,
// embedded zeros included, so the buffer must hold them.
std::u16string_view TextOf(const WCHAR* text, INT length) {
    if (!text) return {};
    if (length < 0) return std::u16string_view(text);
    return std::u16string_view(text, static_cast<std::size_t>(length));
}

// Runs `draw` with a Cairo context on the target, in the target's logical
// coordinates; the target's pixels are published afterwards.
template <class F>
Status Paint(const Graphics::Target& target, bool antialias, F&& draw) {
    // An image has no clip or origin, so logical coordinates are its pixels. The flush makes the
    // result visible to code that reads the pixel memory directly.
    if (target.image) {
        cairo_t* cr = cairo_create(target.image->surface);
        cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        draw(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target.image->surface);
        return Ok;
    }
    auto& dc = *target.dc;
    // Reached only with a DC target: callers have checked the status, so dc is not null here.
    if (!dc.bitmap) return InvalidParameter;
    // Must outlive the Cairo context: it is released at return, after cairo_destroy has finished
    // with the surface.
    qv::gdi::Access access(*dc.bitmap, true);
    cairo_t* cr = cairo_create(dc.bitmap->Surface());
    // The clip is set before the origin is applied because it is in bitmap pixels. With origin
    // (10, 20) and a clip starting at (10, 20), drawing at (0, 0) lands on the first visible
    // pixel.
    if (dc.clip) {
        cairo_rectangle(cr, dc.clip->left, dc.clip->top, dc.clip->right - dc.clip->left, dc.clip->bottom - dc.clip->top);
        cairo_clip(cr);
    }
    cairo_translate(cr, dc.origin.x, dc.origin.y);
    cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    draw(cr);
    cairo_destroy(cr);
    return Ok;
}

}  // namespace

Graphics::Graphics(HDC dc) : target_(std::make_unique<Target>()) {
    if (!qv::gdiplus::Started()) {
        status_ = GdiplusNotInitialized;
        return;
    }
    // The lookup gives a share of the DC object, which keeps it alive while this Graphics exists.
    target_->dc = qv::gdi::LookupAs<qv::gdi::DeviceContext>(qv::gdi::AsObject(dc));
    if (!target_->dc) {
        status_ = InvalidParameter;
        return;
    }
    // The vertical value later turns font sizes into pixels. The image constructor leaves both at
    // their initial values.
    dpiX_ = static_cast<REAL>(GetDeviceCaps(dc, LOGPIXELSX));
    dpiY_ = static_cast<REAL>(GetDeviceCaps(dc, LOGPIXELSY));
}

Graphics::Graphics(Image* image) : target_(std::make_unique<Target>()) {
    if (!qv::gdiplus::Started()) {
        status_ = GdiplusNotInitialized;
        return;
    }
    if (!image || !image->Pixels()) {
        status_ = InvalidParameter;
        return;
    }
    target_->image = image->Pixels();
}

// Defined here because destroying the unique_ptr needs the complete Target, which only this source
// file has.
Graphics::~Graphics() = default;

Status Graphics::SetTextRenderingHint(TextRenderingHint hint) {
    // A range check, so it relies on the order of the enumeration's values; a refused hint leaves
    // the old one in force.
    if (hint < TextRenderingHintSystemDefault || hint > TextRenderingHintClearTypeGridFit) return InvalidParameter;
    textHint_ = hint;
    return Ok;
}

Status Graphics::SetSmoothingMode(SmoothingMode mode) {
    if (mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias) return InvalidParameter;
    smoothing_ = mode;
    return Ok;
}

// Returns from the method that uses it. The loop form makes it a single statement that takes a
// semicolon.
#define QV_GRAPHICS_READY()          \
    do {                             \
        if (status_ != Ok) return status_; \
    } while (0)

Status Graphics::Clear(const Color& colour) {
    QV_GRAPHICS_READY();
    return Paint(*target_, false, [&](cairo_t* cr) {
        // Replaces pixels, alpha included, instead of blending: with the default operator,
        // clearing to a transparent colour would change nothing. A DC's clip still limits the
        // area.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        SetColour(cr, colour);
        cairo_paint(cr);
    });
}

Status Graphics::FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height) {
    QV_GRAPHICS_READY();
    // Zero sizes pass and simply fill nothing; negative ones are refused.
    if (!brush || width < 0 || height < 0) return InvalidParameter;
    bool smooth = smoothing_ == SmoothingModeAntiAlias || smoothing_ == SmoothingModeHighQuality;
    return Paint(*target_, smooth, [&](cairo_t* cr) {
        SetColour(cr, brush->PaintColor());
        cairo_rectangle(cr, x, y, width, height);
        cairo_fill(cr);
    });
}

// The casts choose the REAL version; without them this overload would call itself.
Status Graphics::FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height) {
    return FillRectangle(brush, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                         static_cast<REAL>(height));
}
Status Graphics::FillRectangle(const Brush* brush, const RectF& r) { return FillRectangle(brush, r.X, r.Y, r.Width, r.Height); }
Status Graphics::FillRectangle(const Brush* brush, const Rect& r) { return FillRectangle(brush, r.X, r.Y, r.Width, r.Height); }

// Shared by lines and rectangles. The `path` function gets the context and a shift to add to its
// coordinates, and must only build the path, as the stroke is made here.
template <class F>
Status Graphics::Stroke(const Pen* pen, F&& path) {
    QV_GRAPHICS_READY();
    if (!pen) return InvalidParameter;
    bool smooth = smoothing_ == SmoothingModeAntiAlias || smoothing_ == SmoothingModeHighQuality;
    return Paint(*target_, smooth, [&](cairo_t* cr) {
        Color c;
        pen->GetColor(&c);
        SetColour(cr, c);
        // A stroke spreads evenly to both sides of its path. At width 1, a vertical line at x = 10
        // would cover 9.5 to 10.5; shifted by 0.5 it fills the pixel from 10 to 11. Width 2 gets
        // no shift and covers 9 to 11, and neither does a fraction such as 1.5.
        cairo_set_line_width(cr, pen->GetWidth());
        // Lines of odd whole widths sit on pixel centres, as GDI+ draws them.
        path(cr, std::fmod(pen->GetWidth(), 2.0f) == 1.0 ? 0.5 : 0.0);
        cairo_stroke(cr);
    });
}

Status Graphics::DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height) {
    // The outline's centre runs along the given size, so at width 1 a 10 x 5 rectangle covers 11 x
    // 6 pixels.
    return Stroke(pen, [&](cairo_t* cr, double shift) { cairo_rectangle(cr, x + shift, y + shift, width, height); });
}

Status Graphics::DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height) {
    return DrawRectangle(pen, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                         static_cast<REAL>(height));
}

Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
    return Stroke(pen, [&](cairo_t* cr, double shift) {
        cairo_move_to(cr, x1 + shift, y1 + shift);
        cairo_line_to(cr, x2 + shift, y2 + shift);
    });
}

Status Graphics::DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2) {
    return DrawLine(pen, static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2), static_cast<REAL>(y2));
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height) {
    QV_GRAPHICS_READY();
    // Unlike FillRectangle, zero sizes are refused too: a scale of zero would put the Cairo
    // context in an error state.
    if (!image || !image->Pixels() || width <= 0 || height <= 0) return InvalidParameter;
    // Holds a share of the pixels for as long as the drawing runs.
    auto pixels = image->Pixels();
    return Paint(*target_, true, [&](cairo_t* cr) {
        // The image is painted at its own size in a scaled space: 50 x 20 pixels drawn as 100 x 60
        // give scales of 2 and 3.
        double sx = width / pixels->Width(), sy = height / pixels->Height();
        cairo_translate(cr, x, y);
        cairo_scale(cr, sx, sy);
        // Set after the transformation, because Cairo fixes a source to the coordinates in force
        // when it is set.
        cairo_set_source_surface(cr, pixels->surface, 0, 0);
        // Repeats the edge pixels outwards, so that smoothing at the border does not mix in
        // transparent pixels from outside the image.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        // Unscaled and at a whole position, each source pixel meets one target pixel, so the
        // nearest filter copies it unchanged; anything else is interpolated.
        bool exact = sx == 1.0 && sy == 1.0 && x == std::floor(x) && y == std::floor(y);
        cairo_pattern_set_filter(cairo_get_source(cr), exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
        cairo_rectangle(cr, 0, 0, pixels->Width(), pixels->Height());
        cairo_fill(cr);
    });
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y) {
    // Tested here as well, because the size is read from the image before the full version can
    // check it.
    if (!image) return InvalidParameter;
    return DrawImage(image, x, y, static_cast<REAL>(image->GetWidth()), static_cast<REAL>(image->GetHeight()));
}
Status Graphics::DrawImage(Image* image, INT x, INT y) { return DrawImage(image, static_cast<REAL>(x), static_cast<REAL>(y)); }
Status Graphics::DrawImage(Image* image, INT x, INT y, INT width, INT height) {
    return DrawImage(image, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width), static_cast<REAL>(height));
}
Status Graphics::DrawImage(Image* image, const Rect& r) { return DrawImage(image, r.X, r.Y, r.Width, r.Height); }
Status Graphics::DrawImage(Image* image, const RectF& r) { return DrawImage(image, r.X, r.Y, r.Width, r.Height); }

// --- Text --------------------------------------------------------------------------

namespace {

// The order decides which error is reported: the graphics first, then missing arguments, then the
// font. Asking the font also settles its family, so that search is done before the callers take
// the engine lock.
Status CheckText(const Graphics& g, const WCHAR* text, const Font* font) {
    if (g.GetLastStatus() != Ok) return g.GetLastStatus();
    if (!text || !font) return InvalidParameter;
    return font->GetLastStatus();
}

qv::gdiplus::FontSpec SpecOf(const Font& font, REAL dpi) {
    // Holds a copy of the font's chosen family, after any fallback, so the spec names a family
    // that was really found.
    FontFamily family;
    font.GetFamily(&family);
    return qv::gdiplus::FontSpec{family.Resolved(), font.EmPixels(dpi), font.GetStyle()};
}

}  // namespace

// The results are written only on success. The counts are optional, but bounds is not.
Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                               const StringFormat* format, RectF* bounds, INT* codepointsFitted,
                               INT* linesFilled) const {
    Status s = CheckText(*this, text, font);
    if (s != Ok) return s;
    if (!bounds) return InvalidParameter;
    const StringFormat& f = format ? *format : *StringFormat::GenericDefault();
    // Stays held until return, since both Engine and the layout made with it are used under this
    // lock.
    auto lock = qv::gdiplus::EngineLock();
    auto result = qv::gdiplus::LayOut(qv::gdiplus::Engine(), SpecOf(*font, dpiY_), TextOf(text, length), layout, f);
    *bounds = result.bounds;
    if (codepointsFitted) *codepointsFitted = result.codepointsFitted;
    if (linesFilled) *linesFilled = result.linesFilled;
    return Ok;
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                               const StringFormat* format, RectF* bounds) const {
    // A point becomes a layout rectangle with no width or height.
    return MeasureString(text, length, font, RectF(origin.X, origin.Y, 0, 0), format, bounds);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                               RectF* bounds) const {
    return MeasureString(text, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, bounds);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                               RectF* bounds) const {
    return MeasureString(text, length, font, layout, nullptr, bounds);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const SizeF& area,
                               const StringFormat* format, SizeF* size, INT* codepointsFitted,
                               INT* linesFilled) const {
    if (!size) return InvalidParameter;
    RectF bounds;
    // Measured into a local rectangle at the origin, so the caller's size stays untouched on
    // failure and only the extent is handed back.
    Status s = MeasureString(text, length, font, RectF(0, 0, area.Width, area.Height), format, &bounds,
                             codepointsFitted, linesFilled);
    if (s == Ok) *size = SizeF(bounds.Width, bounds.Height);
    return s;
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                            const StringFormat* format, const Brush* brush) {
    Status s = CheckText(*this, text, font);
    if (s != Ok) return s;
    if (!brush) return InvalidParameter;
    const StringFormat& f = format ? *format : *StringFormat::GenericDefault();
    // Clipping needs a real area: text placed at a point has a 0 x 0 layout, and clipping to that
    // would hide it all.
    bool clip = !(f.GetFormatFlags() & StringFormatFlagsNoClip) && layout.Width > 0 && layout.Height > 0;
    // Only the two single-bit hints turn smoothing off; the system default counts as smooth.
    bool smooth = textHint_ != TextRenderingHintSingleBitPerPixel && textHint_ != TextRenderingHintSingleBitPerPixelGridFit;
    // Held through the painting too, because the engine is used again to draw each line.
    auto lock = qv::gdiplus::EngineLock();
    auto& engine = qv::gdiplus::Engine();
    // One spec serves both layout and drawing, so the glyphs drawn match the widths that placed
    // them.
    auto spec = SpecOf(*font, dpiY_);
    auto result = qv::gdiplus::LayOut(engine, spec, TextOf(text, length), layout, f);
    return Paint(*target_, smooth, [&](cairo_t* cr) {
        if (clip) {
            cairo_rectangle(cr, layout.X, layout.Y, layout.Width, layout.Height);
            cairo_clip(cr);
        }
        SetColour(cr, brush->PaintColor());
        // The line positions are used as they are, in the same coordinates as the layout
        // rectangle; Paint adds a DC's origin.
        for (const auto& line : result.lines) engine.Draw(cr, spec, line.text, line.x, line.y, line.underline);
    });
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                            const StringFormat* format, const Brush* brush) {
    return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), format, brush);
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const Brush* brush) {
    return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, brush);
}

}  // namespace Gdiplus
