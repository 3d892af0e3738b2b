// What the stand-in artwork is drawn with: the product's palette, shapes
// (rounded boxes, the shield, the marks on it) and the step that turns
// antialiased drawing into a picture keyed on magenta.
#pragma once

#include <cairo.h>

#include <string>

namespace qv::standin {

struct Colour {
    double red = 0, green = 0, blue = 0;
};

constexpr Colour Rgb(int red, int green, int blue) { return {red / 255.0, green / 255.0, blue / 255.0}; }

// The product's colours.
namespace palette {
inline constexpr Colour kPurple = Rgb(72, 51, 107);
inline constexpr Colour kDeepPurple = Rgb(52, 36, 80);
inline constexpr Colour kLightPurple = Rgb(150, 120, 200);
inline constexpr Colour kWindowBody = Rgb(245, 243, 250);
inline constexpr Colour kPanel = Rgb(250, 250, 253);
inline constexpr Colour kBlue = Rgb(40, 110, 180);
inline constexpr Colour kGreen = Rgb(46, 160, 67);
inline constexpr Colour kAmber = Rgb(230, 160, 20);
inline constexpr Colour kRed = Rgb(200, 40, 40);
inline constexpr Colour kGrey = Rgb(150, 150, 160);
inline constexpr Colour kWhite = Rgb(255, 255, 255);
}  // namespace palette

// Lighter towards white (amount > 0) or darker towards black (amount < 0).
Colour Shade(Colour colour, double amount);
void SetColour(cairo_t* cr, Colour colour, double alpha = 1.0);
// A vertical gradient from `top` to `bottom` over [y, y + height).
void SetVerticalGradient(cairo_t* cr, double y, double height, Colour top, Colour bottom);

bool Has(const std::string& text, const char* word);
// The number after `word` in `text` ("frame 3" gives 3); -1 when none.
int NumberAfter(const std::string& text, const char* word);

void RoundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius);
// A shield filling the box: flat shoulders, sides that curve to a point.
void ShieldPath(cairo_t* cr, double x, double y, double width, double height);

enum class Mark { None, Tick, Cross, Exclamation, Info, DownArrow };
// A mark centred in the box, stroked with round ends in the current source.
void DrawMark(cairo_t* cr, Mark mark, double x, double y, double width, double height);

// A shield in `colour` (lighter at the top, a darker rim) with `mark` in
// white on it.
void DrawShield(cairo_t* cr, Colour colour, Mark mark, double x, double y, double width, double height);

// Makes an ARGB32 surface opaque for a magenta colour key: a pixel less than
// half covered becomes magenta, any other keeps its colour, so no edge
// blends into a colour that the key would leave as a pink fringe.
void KeyOnMagenta(cairo_surface_t* surface);
// Makes an ARGB32 surface opaque by laying it on `backdrop`.
void Flatten(cairo_surface_t* surface, Colour backdrop);

}  // namespace qv::standin
