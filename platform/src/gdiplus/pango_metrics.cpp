// Text over Pango and FreeType. The engine owns its font map and context, so
// the last GDI+ shutdown can free every font it opened.
#include <cstdio>
#include <unordered_map>

#include "text_engine.h"
#include "win/utf.h"
// After the layer's headers: GLib keeps their TRUE and FALSE.
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

namespace qv::gdiplus {
namespace {

// Opens its font map and context on first use and caches what it measures. It takes no lock
// itself, so the caller's EngineLock protects the caches and the Pango objects.
class PangoTextMetrics final : public TextMetrics {
public:
    ~PangoTextMetrics() override { Release(); }

    double Width(const FontSpec& font, std::u16string_view text) override {
        // The text follows the font key directly, so the same words in another size or style get
        // an entry of their own.
        std::string key = Key(font) + qv::ToUtf8(text);
        auto it = widths_.find(key);
        if (it != widths_.end()) return it->second;
        PangoLayout* layout = Make(font, text, -1);
        // The logical rectangle is asked for, not the ink one, so spaces count towards the width.
        // Pango units are 1/1024 pixel: 51200 comes out as 50.0.
        PangoRectangle logical{};
        pango_layout_get_extents(layout, nullptr, &logical);
        g_object_unref(layout);
        double width = static_cast<double>(logical.width) / PANGO_SCALE;
        // The whole cache is dropped rather than single entries, which bounds it at 20001 widths
        // without any record of age.
        if (widths_.size() > 20000) widths_.clear();
        widths_.emplace(std::move(key), width);
        return width;
    }

    double LineHeight(const FontSpec& font) override {
        std::string key = Key(font);
        auto it = heights_.find(key);
        if (it != heights_.end()) return it->second;
        // One sample stands for the font, so a line's height does not depend on its text. Layouts
        // that stack lines by this value stay evenly spaced.
        PangoLayout* layout = Make(font, u"Ag", -1);
        PangoRectangle logical{};
        pango_layout_get_extents(layout, nullptr, &logical);
        g_object_unref(layout);
        double height = static_cast<double>(logical.height) / PANGO_SCALE;
        heights_.emplace(std::move(key), height);
        return height;
    }

    void Draw(cairo_t* cr, const FontSpec& font, std::u16string_view text, double x, double y, int underline) override {
        PangoLayout* layout = Make(font, text, underline);
        // Pango places the layout's top-left corner, not its baseline, at the current point. The
        // glyphs take whatever source is set on the cairo_t.
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    }

    // Can be called repeatedly: the pointers go back to null, so a second call finds nothing to
    // free, and a later Make opens a fresh map through Ensure.
    void Release() override {
        widths_.clear();
        heights_.clear();
        if (context_) g_object_unref(context_);
        // Closes every font of the map now, whoever still holds a reference
        // (Pango's own fontconfig thread may), so Cairo's font caches empty.
        if (map_) pango_fc_font_map_shutdown(PANGO_FC_FONT_MAP(map_));
        if (map_) g_object_unref(map_);
        context_ = nullptr;
        map_ = nullptr;
    }

private:
    static std::string Key(const FontSpec& font) {
        char size[64];
        // A 12 pixel Sans with style 1 gives "Sans|12.0000|1|". Sizes that agree to four decimals
        // share an entry.
        std::snprintf(size, sizeof(size), "|%.4f|%d|", font.emPixels, font.style);
        return font.family + size;
    }

    void Ensure() {
        // The context alone tells whether the engine is open, so map_ and context_ must be set and
        // cleared together.
        if (context_) return;
        map_ = pango_cairo_font_map_new();
        context_ = pango_font_map_create_context(map_);
        // Unhinted metrics: widths do not depend on where the text lands.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context_, options);
        cairo_font_options_destroy(options);
    }

    // Builds the layout that both measuring and drawing use, which keeps the two in agreement. The
    // caller owns the result and must unref it.
    PangoLayout* Make(const FontSpec& font, std::u16string_view text, int underline) {
        Ensure();
        PangoLayout* layout = pango_layout_new(context_);
        PangoFontDescription* description = pango_font_description_new();
        pango_font_description_set_family(description, font.family.c_str());
        // An absolute size is in device units, so no screen resolution enters: 16 pixels is passed
        // as 16384.
        pango_font_description_set_absolute_size(description, font.emPixels * PANGO_SCALE);
        pango_font_description_set_weight(description,
                                          (font.style & Gdiplus::FontStyleBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
        pango_font_description_set_style(description,
                                         (font.style & Gdiplus::FontStyleItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        pango_layout_set_font_description(layout, description);
        // The layout keeps its own copy of the description, so this one can be freed at once.
        pango_font_description_free(description);
        std::string utf8 = qv::ToUtf8(text);
        pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));

        PangoAttrList* attributes = pango_attr_list_new();
        if (font.style & Gdiplus::FontStyleUnderline)
            pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (font.style & Gdiplus::FontStyleStrikeout) pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
        // The sign is tested before the cast, since -1 as an unsigned value would be huge. An
        // index past the text is ignored.
        if (underline >= 0 && static_cast<std::size_t>(underline) < text.size()) {
            PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
            // Pango counts attribute ranges in UTF-8 bytes, while the index counts UTF-16 units,
            // so both ends are found by converting the text before them. For "éab" and index 1 the
            // range is bytes 2 to 3.
            a->start_index = static_cast<guint>(qv::ToUtf8(text.substr(0, underline)).size());
            a->end_index = static_cast<guint>(qv::ToUtf8(text.substr(0, underline + 1)).size());
            pango_attr_list_insert(attributes, a);
        }
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
        return layout;
    }

    PangoFontMap* map_ = nullptr;
    PangoContext* context_ = nullptr;
    // Keyed by font key plus text.
    std::unordered_map<std::string, double> widths_;
    // Keyed by font key alone, so it grows with the fonts used and not with the text.
    std::unordered_map<std::string, double> heights_;
};

}  // namespace

TextMetrics& PangoMetrics() {
    // Never destroyed: fonts are let go at exit by the start-up area, in order.
    static auto* metrics = new PangoTextMetrics;
    return *metrics;
}

}  // namespace qv::gdiplus
