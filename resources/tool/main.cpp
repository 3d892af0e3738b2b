// qvstandins <table> <output folder>
// Draws every image row of the stand-in resource table into the folder (the
// files the library's manifest names) and a contact sheet of them all.
#include <cstdio>
#include <string>
#include <vector>

#include "contact_sheet.h"
#include "image_files.h"
#include "resource_table.h"
#include "stand_in_painter.h"

namespace {

using qv::standin::Kind;
using qv::standin::StandInResource;

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Icon: return "icon";
        case Kind::Bitmap: return "bitmap";
        case Kind::Png: return "png";
        case Kind::String: break;
    }
    return "string";
}

// Draws and writes one row; its pictures join `sheet`, which owns them.
bool WriteRow(qv::standin::StandInPainter& painter, const StandInResource& row, const std::string& folder,
              std::vector<qv::standin::SheetImage>* sheet) {
    const std::string path = folder + "/" + qv::standin::ImageFileName(row);
    const std::string label = std::string(KindName(row.kind)) + " " + std::to_string(row.id);
    // An icon row becomes one file with several images, and each size is painted anew instead of
    // being scaled from another.
    if (row.kind == Kind::Icon) {
        std::vector<qv::standin::IconFileImage> images;
        for (const auto& image : row.iconImages) {
            images.push_back({painter.Paint(row, image.size, image.size), image.png});
            // The surface joins the sheet before the file is written, so main still releases it
            // when writing fails.
            sheet->push_back({label + " " + std::to_string(image.size) + (image.png ? " png" : ""),
                              images.back().surface});
        }
        return qv::standin::WriteIconFile(images, path);
    }
    cairo_surface_t* surface = painter.Paint(row, row.width, row.height);
    sheet->push_back({label + " " + std::to_string(row.width) + "x" + std::to_string(row.height), surface});
    return row.kind == Kind::Bitmap ? qv::standin::WriteBitmapFile(surface, path)
                                    : qv::standin::WritePngFile(surface, path);
}

}  // namespace

int main(int argc, char** argv) {
    // Wrong usage exits with 2; an unreadable table or a failed write exits with 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: qvstandins <table> <output folder>\n");
        return 2;
    }
    std::vector<StandInResource> rows;
    std::string error;
    if (!qv::standin::ReadResourceTable(argv[1], &rows, &error)) {
        std::fprintf(stderr, "qvstandins: %s\n", error.c_str());
        return 1;
    }
    const std::string folder = argv[2];
    int status = 0;
    {
        // The wordmark is taken from the table's rows, so the table has to be read before the
        // painter exists.
        qv::standin::StandInPainter painter(qv::standin::WordmarkOf(rows));
        std::vector<qv::standin::SheetImage> sheet;
        for (const StandInResource& row : rows) {
            if (row.kind == Kind::String) continue;
            // A failed row only sets the status. The loop goes on, so one run reports all failing
            // rows, and the picture still appears on the contact sheet.
            if (!WriteRow(painter, row, folder, &sheet)) {
                std::fprintf(stderr, "qvstandins: cannot write the image of %u\n", row.id);
                status = 1;
            }
        }
        // Needs the painter for its labels and the surfaces for its pictures, so it comes before
        // the loop that destroys them.
        if (!qv::standin::WriteContactSheet(painter, sheet, folder + "/contact_sheet.png")) {
            std::fprintf(stderr, "qvstandins: cannot write the contact sheet\n");
            status = 1;
        }
        // The one place where painted surfaces are released. SheetImage and IconFileImage hold
        // plain pointers to the same surface, so a destroy in WriteRow as well would release it
        // twice.
        for (const auto& image : sheet) cairo_surface_destroy(image.surface);
    }
    return status;
}
