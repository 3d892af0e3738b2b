// Fixed metrics for exact layout tests: every unit is half an em wide, a line
// one em high; glyphs are drawn as solid boxes.
#include <cmath>

#include "text_engine.h"

namespace qv::gdiplus {
namespace {

class FixedTextMetrics final : public TextMetrics {
public:
    double Width(const FontSpec& font, std::u16string_view text) override {
        return Advance(font) * static_cast<double>(text.size());
    }
    double LineHeight(const FontSpec& font) override { return font.emPixels; }

    void Draw(cairo_t* cr, const FontSpec& font, std::u16string_view text, double x, double y, int underline) override {
        double advance = Advance(font);
        for (std::size_t i = 0; i < text.size(); ++i) {
            double left = std::round(x + advance * static_cast<double>(i));
            if (text[i] != u' ') {
                cairo_rectangle(cr, left, std::round(y), std::max(1.0, std::round(advance) - 1),
                                std::max(1.0, std::round(font.emPixels) - 2));
            }
            if (static_cast<int>(i) == underline)
                cairo_rectangle(cr, left, std::round(y + font.emPixels) - 1, std::max(1.0, std::round(advance)), 1);
        }
        cairo_fill(cr);
    }

private:
    static double Advance(const FontSpec& font) { return font.emPixels / 2; }
};

}  // namespace

TextMetrics& FixedMetrics() {
    static FixedTextMetrics metrics;
    return metrics;
}

}  // namespace qv::gdiplus
