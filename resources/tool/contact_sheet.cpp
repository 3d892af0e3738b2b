/*
 * Places the images in one pass and draws them in a second, because the sheet's height is known
 * only once the last cell is placed. The two passes are tied by index: cells[i] belongs to
 * images[i]. The surfaces are only read here and stay with the caller.
 */
#include "contact_sheet.h"

#include <algorithm>

namespace qv::standin {
namespace {

constexpr int kSheetWidth = 1400;
constexpr int kMargin = 8;
constexpr int kLabelHeight = 14;
constexpr int kMinimumCell = 56;

struct Placed {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

void CheckedGround(cairo_t* cr, double x, double y, double width, double height) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, width, height);
    // The clip trims the last squares to the image: a width of 20 takes three columns, the third
    // showing 4 pixels.
    cairo_clip(cr);
    for (int row = 0; row * 8 < height; ++row)
        for (int column = 0; column * 8 < width; ++column) {
            const double shade = (row + column) % 2 ? 0.8 : 0.93;
            cairo_set_source_rgb(cr, shade, shade, shade);
            cairo_rectangle(cr, x + column * 8, y + row * 8, 8, 8);
            cairo_fill(cr);
        }
    cairo_restore(cr);
}

}  // namespace

bool WriteContactSheet(StandInPainter& painter, const std::vector<SheetImage>& images, const std::string& path) {
    // Rows filled left to right, each as high as its highest cell.
    std::vector<Placed> cells;
    int x = kMargin;
    int y = kMargin;
    int rowHeight = 0;
    for (const SheetImage& image : images) {
        const int width = std::max(kMinimumCell, cairo_image_surface_get_width(image.surface));
        const int height = cairo_image_surface_get_height(image.surface) + kLabelHeight;
        // A cell 100 wide at x = 1300 would end at 1400, past 1392, and starts a new row. The
        // second test keeps a cell too wide for the sheet from leaving an empty row above it.
        if (x + width > kSheetWidth - kMargin && x > kMargin) {
            x = kMargin;
            y += rowHeight + kMargin;
            rowHeight = 0;
        }
        cells.push_back({x, y, width, height});
        x += width + kMargin;
        rowHeight = std::max(rowHeight, height);
    }
    // With no images this is 8 + 0 + 8, a blank sheet 16 pixels high.
    const int sheetHeight = y + rowHeight + kMargin;
    cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSheetWidth, sheetHeight);
    cairo_t* cr = cairo_create(sheet);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (std::size_t i = 0; i < images.size(); ++i) {
        const Placed& cell = cells[i];
        const int width = cairo_image_surface_get_width(images[i].surface);
        const int height = cairo_image_surface_get_height(images[i].surface);
        CheckedGround(cr, cell.x, cell.y, width, height);
        cairo_set_source_surface(cr, images[i].surface, cell.x, cell.y);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        // The label has the cell's width, not the image's, so a 16-pixel icon still gets 56 pixels
        // for its text.
        painter.Label(cr, images[i].label, cell.x, cell.y + height + 1, cell.width, kLabelHeight - 2, 10, false);
    }
    cairo_destroy(cr);
    const bool written = cairo_surface_write_to_png(sheet, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(sheet);
    return written;
}

}  // namespace qv::standin
