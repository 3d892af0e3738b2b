// The table of the stand-in product resource library (product_resources.tsv):
// every id the tray's windows load from it, with kind, size, colour key and
// text. Read by the image generator and by the tests of the library.
#pragma once

#include <string>
#include <vector>

namespace qv::standin {

enum class Kind { Icon, Bitmap, Png, String };
enum class ColourKey { None, Magenta, TopLeft, Alpha };

struct IconImage {
    int size = 0;      // square, in pixels
    bool png = false;  // stored as a PNG file instead of a DIB with a mask
};

struct StandInResource {
    unsigned id = 0;
    Kind kind = Kind::String;
    int width = 0;  // bitmaps and PNG images
    int height = 0;
    std::vector<IconImage> iconImages;
    ColourKey key = ColourKey::None;
    std::string purpose;
    std::string usedBy;
    std::string text;  // strings only, UTF-8
};

// The rows of the table at `path`; false with a message in `error` on the
// first malformed line or on an id given twice for the same kind of resource.
bool ReadResourceTable(const std::string& path, std::vector<StandInResource>* rows, std::string* error);

// The file the generator writes for an image row: "bitmap_1175.bmp",
// "png_1100.png", "icon_2005.ico" (empty for a string).
std::string ImageFileName(const StandInResource& row);

}  // namespace qv::standin
