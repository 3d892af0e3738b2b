/*
 * Turns a tab-separated text table into checked rows, one line at a time, and gives up at the
 * first line that breaks a rule. ReadResourceTable splits a line and hands single fields to small
 * parsers that answer true or false; it words the error itself, adding the path and line number.
 * The kind is parsed before the size because it decides how the size field is read. Rows are
 * appended as they pass, so after a failure the vector still holds the rows before the bad line.
 * ImageFileName stands apart and derives a name from a finished row.
 */
#include "resource_table.h"

#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace qv::standin {
namespace {

// Keeps empty fields: a tab at the end of the line gives one more, empty field. The caller's count
// of seven depends on this, since rows other than strings leave their last field empty.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

bool ParseNumber(const std::string& text, unsigned limit, unsigned* value) {
    // std::stoul would accept leading spaces and signs and throw on overflow, so the text must
    // first be one to five digits; the largest value converted is 99999.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *value = static_cast<unsigned>(std::stoul(text));
    return *value > 0 && *value <= limit;
}

bool ParseKind(const std::string& text, Kind* kind) {
    static const std::pair<const char*, Kind> kKinds[] = {
        {"icon", Kind::Icon}, {"bitmap", Kind::Bitmap}, {"png", Kind::Png}, {"string", Kind::String}};
    for (const auto& [name, value] : kKinds)
        if (text == name) {
            *kind = value;
            return true;
        }
    return false;
}

bool ParseKey(const std::string& text, ColourKey* key) {
    static const std::pair<const char*, ColourKey> kKeys[] = {{"none", ColourKey::None},
                                                              {"-", ColourKey::None},
                                                              {"magenta", ColourKey::Magenta},
                                                              {"top-left", ColourKey::TopLeft},
                                                              {"alpha", ColourKey::Alpha}};
    for (const auto& [name, value] : kKeys)
        if (text == name) {
            *key = value;
            return true;
        }
    return false;
}

// "WxH", each side 1 to 1024.
bool ParseSize(const std::string& text, int* width, int* height) {
    // The first x splits the text, so "32x16x8" leaves "16x8" for the height, which ParseNumber
    // refuses.
    const std::size_t x = text.find('x');
    unsigned w = 0;
    unsigned h = 0;
    if (x == std::string::npos || !ParseNumber(text.substr(0, x), 1024, &w) ||
        !ParseNumber(text.substr(x + 1), 1024, &h))
        return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

// "16,32,48p": square sizes up to 256, "p" for an image stored as PNG.
bool ParseIconSizes(const std::string& text, std::vector<IconImage>* images) {
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        IconImage image;
        // "48p" becomes size 48 with png set. A lone "p" is left empty by the pop and is refused
        // by ParseNumber, as is an empty part between two commas.
        if (!part.empty() && part.back() == 'p') {
            image.png = true;
            part.pop_back();
        }
        unsigned size = 0;
        if (!ParseNumber(part, 256, &size)) return false;
        image.size = static_cast<int>(size);
        images->push_back(image);
    }
    return !images->empty();
}

}  // namespace

bool ReadResourceTable(const std::string& path, std::vector<StandInResource>* rows, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::set<std::pair<bool, unsigned>> seen;  // (is a string, id)
    std::string line;
    // Comment and blank lines are counted too, so the number in a message matches the line in a
    // text editor.
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        const auto bad = [&](const std::string& why) {
            *error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        const std::vector<std::string> fields = SplitTabs(line);
        if (fields.size() != 7) return bad("a row has seven fields separated by tabs");
        StandInResource row;
        if (!ParseNumber(fields[0], 0xFFFF, &row.id)) return bad("the id is a number from 1 to 65535");
        if (!ParseKind(fields[1], &row.kind)) return bad("unknown kind " + fields[1]);
        if (!ParseKey(fields[3], &row.key)) return bad("unknown colour key " + fields[3]);
        const bool sized = row.kind == Kind::Bitmap || row.kind == Kind::Png;
        if (sized && !ParseSize(fields[2], &row.width, &row.height)) return bad("an image's size is WxH");
        if (row.kind == Kind::Icon && !ParseIconSizes(fields[2], &row.iconImages))
            return bad("an icon's sizes are a list such as 16,32,48p");
        if (row.kind == Kind::String && (fields[2] != "-" || fields[6].empty()))
            return bad("a string has no size and a text");
        if (row.kind != Kind::String && !fields[6].empty()) return bad("only strings have a text");
        if (fields[4].empty() || fields[5].empty()) return bad("every row says its purpose and where it is used");
        // Icons, bitmaps and PNG images share one set of ids and strings have another: bitmap 100
        // after icon 100 is refused, string 100 after icon 100 is not.
        if (!seen.insert({row.kind == Kind::String, row.id}).second) return bad("id given twice");
        row.purpose = fields[4];
        row.usedBy = fields[5];
        row.text = fields[6];
        rows->push_back(std::move(row));
    }
    return true;
}

std::string ImageFileName(const StandInResource& row) {
    const std::string id = std::to_string(row.id);
    switch (row.kind) {
        case Kind::Icon: return "icon_" + id + ".ico";
        case Kind::Bitmap: return "bitmap_" + id + ".bmp";
        case Kind::Png: return "png_" + id + ".png";
        case Kind::String: break;
    }
    return {};
}

}  // namespace qv::standin
