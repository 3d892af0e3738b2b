/*
 * Turns Cairo surfaces into image files. Bitmaps and icons are assembled in memory and reach the
 * disk through one Save, while a plain PNG is left to Cairo. The bitmap and the DIB form of an
 * icon share PutInfoHeader and PixelAt, and both flush the surface before PixelAt reads its
 * memory. An icon's images are encoded before its directory is written, since the directory states
 * their sizes and offsets.
 */
#include "image_files.h"

#include <cstdint>
#include <fstream>

namespace qv::standin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
void Put16(Bytes* bytes, unsigned value) {
    bytes->push_back(static_cast<std::uint8_t>(value));
    bytes->push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(Bytes* bytes, std::uint32_t value) {
    Put16(bytes, value & 0xFFFF);
    Put16(bytes, value >> 16);
}

bool Save(const Bytes& bytes, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open, write or flush leaves the stream in a failed state, so this one test covers
    // all three.
    return static_cast<bool>(out.flush());
}

struct Pixel {
    std::uint8_t red, green, blue, alpha;
};

// Cairo keeps colours multiplied by alpha; files keep them straight.
Pixel PixelAt(cairo_surface_t* surface, int x, int y) {
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    const std::uint32_t value = reinterpret_cast<const std::uint32_t*>(row)[x];
    const unsigned alpha = value >> 24;
    const auto straight = [alpha](unsigned channel) {
        // Adding half of alpha rounds to the nearest value: channel 64 at alpha 128 gives (16320 +
        // 64) / 128 = 128. Alpha 0 has no colour to recover and would divide by zero.
        return static_cast<std::uint8_t>(alpha == 0 ? 0 : (channel * 255 + alpha / 2) / alpha);
    };
    return {straight((value >> 16) & 0xFF), straight((value >> 8) & 0xFF), straight(value & 0xFF),
            static_cast<std::uint8_t>(alpha)};
}

void PutInfoHeader(Bytes* bytes, int width, int height, unsigned bitCount, std::uint32_t imageSize) {
    Put32(bytes, 40);
    Put32(bytes, static_cast<std::uint32_t>(width));
    // A positive height means that rows run from the bottom up, which is why both writers count y
    // down.
    Put32(bytes, static_cast<std::uint32_t>(height));
    Put16(bytes, 1);
    Put16(bytes, bitCount);
    Put32(bytes, 0);  // BI_RGB
    Put32(bytes, imageSize);
    Put32(bytes, 2835);  // 72 dpi
    Put32(bytes, 2835);
    Put32(bytes, 0);
    Put32(bytes, 0);
}

cairo_status_t AppendChunk(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<Bytes*>(closure)->insert(static_cast<Bytes*>(closure)->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// An icon image as in an .ico file: header with the doubled height, the
// colour rows, then the AND mask (set where the pixel is transparent).
Bytes IconDib(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const int size = cairo_image_surface_get_width(surface);
    // One bit per pixel, padded to whole 32-bit words: 16 pixels take 4 bytes, 48 take 8.
    const int maskStride = ((size + 31) / 32) * 4;
    Bytes bytes;
    // Width serves as height too, so the surface must be square. At size 16 the image size is 1024
    // bytes of colour plus 64 of mask.
    PutInfoHeader(&bytes, size, size * 2, 32, static_cast<std::uint32_t>(size * size * 4 + maskStride * size));
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) {
            const Pixel pixel = PixelAt(surface, x, y);
            bytes.insert(bytes.end(), {pixel.blue, pixel.green, pixel.red, pixel.alpha});
        }
    // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. The limit of 128 is the
    // one KeyOnMagenta uses.
    for (int y = size - 1; y >= 0; --y) {
        Bytes row(static_cast<std::size_t>(maskStride), 0);
        for (int x = 0; x < size; ++x)
            if (PixelAt(surface, x, y).alpha < 128) row[static_cast<std::size_t>(x / 8)] |= 0x80 >> (x % 8);
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

}  // namespace

bool WriteBitmapFile(cairo_surface_t* surface, const std::string& path) {
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    // Rows are padded to a multiple of four bytes: 5 pixels need 15 and take 16. The resize after
    // each row adds the zeros, and must agree with this or later rows would shift.
    const int stride = ((width * 3 + 3) / 4) * 4;
    const auto imageSize = static_cast<std::uint32_t>(stride * height);
    Bytes bytes;
    bytes.insert(bytes.end(), {'B', 'M'});
    Put32(&bytes, 14 + 40 + imageSize);
    Put32(&bytes, 0);
    Put32(&bytes, 14 + 40);
    PutInfoHeader(&bytes, width, height, 24, imageSize);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const Pixel pixel = PixelAt(surface, x, y);
            bytes.insert(bytes.end(), {pixel.blue, pixel.green, pixel.red});
        }
        bytes.resize(bytes.size() + static_cast<std::size_t>(stride - width * 3), 0);
    }
    return Save(bytes, path);
}

bool WritePngFile(cairo_surface_t* surface, const std::string& path) {
    return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

bool WriteIconFile(const std::vector<IconFileImage>& images, const std::string& path) {
    std::vector<Bytes> encoded;
    for (const IconFileImage& image : images) {
        Bytes bytes;
        if (image.png) {
            // A failure here returns before the output file is opened, so an existing one is left
            // as it was.
            if (cairo_surface_write_to_png_stream(image.surface, AppendChunk, &bytes) != CAIRO_STATUS_SUCCESS)
                return false;
        } else {
            bytes = IconDib(image.surface);
        }
        encoded.push_back(std::move(bytes));
    }
    Bytes file;
    Put16(&file, 0);
    Put16(&file, 1);
    Put16(&file, static_cast<unsigned>(images.size()));
    // Image data starts after the 6-byte header and 16 bytes per entry, at 38 for two images.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = cairo_image_surface_get_width(images[i].surface);
        // 256 does not fit in a byte, and the format writes it as 0.
        file.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
        file.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
        file.push_back(0);  // no palette
        file.push_back(0);
        Put16(&file, 1);
        Put16(&file, 32);
        Put32(&file, static_cast<std::uint32_t>(encoded[i].size()));
        Put32(&file, offset);
        offset += static_cast<std::uint32_t>(encoded[i].size());
    }
    // Same order as the directory loop, as its offsets assume the images lie back to back.
    for (const Bytes& bytes : encoded) file.insert(file.end(), bytes.begin(), bytes.end());
    return Save(file, path);
}

}  // namespace qv::standin
