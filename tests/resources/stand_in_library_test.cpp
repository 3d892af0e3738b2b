/*
 * Checks the built resource library against the table it is described by, and then against a few
 * demands of the windows that use it. The fixture reads the table and loads the library before
 * each test, and its helpers fetch raw resource bytes through that module. One test walks the
 * whole table and decodes the headers of bitmaps, PNGs and icons to compare sizes; the others look
 * at chosen ids, for fixed sizes, for button faces that differ and for the colours of state icons.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "resource_table.h"
#include "win/resource.h"
#include "win/utf.h"

namespace {

using qv::standin::ColourKey;
using qv::standin::Kind;
using qv::standin::StandInResource;

std::uint32_t Read32(const std::uint8_t* at) {
    // The top byte is made unsigned before the shift; as an int, a value from 0x80 up would be
    // shifted into the sign bit.
    return static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24);
}
std::uint16_t Read16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }
// PNG stores its numbers high byte first: 00 00 01 56 is 342.
std::uint32_t ReadBig32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(static_cast<std::uint32_t>(at[0]) << 24 | at[1] << 16 | at[2] << 8 | at[3]);
}

const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

class StandInLibraryTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on the rows and
    // the module.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(qv::standin::ReadResourceTable(QV_STANDIN_TABLE, &rows_, &error)) << error;
        module_ = LoadLibraryW(qv::ToUtf16(QV_PRODUCT_RESOURCES).c_str());
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when the module may still be null.
        if (module_) FreeLibrary(module_);
    }

    // The bytes of a resource, empty when it is missing.
    std::vector<std::uint8_t> Bytes(WORD id, LPCWSTR type) const {
        const HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
        if (!found) return {};
        const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module_, found)));
        return {data, data + SizeofResource(module_, found)};
    }

    // The pixels of the 32-pixel DIB image of icon `id` (B, G, R, A from
    // the bottom row up); empty when there is none.
    std::vector<std::uint8_t> Pixels32(WORD id) const {
        const std::vector<std::uint8_t> group = Bytes(id, RT_GROUP_ICON);
        // Entries of 14 bytes follow a 6-byte header. The bound skips an incomplete last entry and
        // also covers a missing, empty group.
        for (std::size_t at = 6; at + 14 <= group.size(); at += 14) {
            if (group[at] != 32) continue;
            const std::vector<std::uint8_t> image = Bytes(Read16(group.data() + at + 12), RT_ICON);
            // Needs the 40-byte header and 32 * 32 * 4 = 4096 bytes of pixels, with 32 bits per
            // pixel at offset 14.
            if (image.size() < 40 + 32 * 32 * 4 || Read16(image.data() + 14) != 32) return {};
            // Cuts off the header in front and whatever follows the pixels, such as the mask.
            return {image.begin() + 40, image.begin() + 40 + 32 * 32 * 4};
        }
        return {};
    }

    std::vector<StandInResource> rows_;
    HMODULE module_ = nullptr;
};

// A packed DIB of 24 bits: its size, and whether the key colour shows where
// the table expects it (and only there).
void CheckBitmap(const StandInResource& row, const std::vector<std::uint8_t>& dib) {
    // The size is asserted before any header field is read by offset.
    ASSERT_GE(dib.size(), 40u);
    ASSERT_EQ(Read32(dib.data()), 40u);
    const auto width = static_cast<int>(Read32(dib.data() + 4));
    // A positive height means rows from the bottom up. A top-down bitmap has a negative one and
    // would fail the comparison with the table.
    const auto height = static_cast<int>(Read32(dib.data() + 8));
    EXPECT_EQ(width, row.width);
    EXPECT_EQ(height, row.height);
    ASSERT_EQ(Read16(dib.data() + 14), 24);
    // Rows are padded to a multiple of 4: a width of 17 gives 51 bytes and a stride of 52, a width
    // of 275 gives 825 and 828.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    // An exact size leaves no room for a palette or extra data, and keeps the pixel loop within
    // the buffer.
    ASSERT_EQ(dib.size(), 40 + stride * static_cast<std::size_t>(height));
    bool magenta = false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* pixel = dib.data() + 40 + stride * static_cast<std::size_t>(y) + x * 3;
            magenta = magenta || (pixel[0] == 0xFF && pixel[1] == 0 && pixel[2] == 0xFF);
        }
    // Works both ways: a bitmap with either key must contain magenta, and one without must not
    // contain a single such pixel.
    EXPECT_EQ(magenta, row.key == ColourKey::Magenta || row.key == ColourKey::TopLeft);
    if (row.key == ColourKey::TopLeft) {
        // Bottom-up: the top row is the last.
        const std::uint8_t* topLeft = dib.data() + 40 + stride * static_cast<std::size_t>(height - 1);
        EXPECT_TRUE(topLeft[0] == 0xFF && topLeft[1] == 0 && topLeft[2] == 0xFF);
    }
}

void CheckPng(const StandInResource& row, const std::vector<std::uint8_t>& png) {
    // The 24 bytes are the signature (8), the first chunk's length and type (8), and its width and
    // height at 16 and 20. A failed assertion leaves this helper, and the caller goes on with the
    // next row.
    ASSERT_GE(png.size(), 24u);
    ASSERT_EQ(std::memcmp(png.data(), kPngSignature, 8), 0);
    EXPECT_EQ(ReadBig32(png.data() + 16), static_cast<std::uint32_t>(row.width));
    EXPECT_EQ(ReadBig32(png.data() + 20), static_cast<std::uint32_t>(row.height));
}

TEST_F(StandInLibraryTest, HoldsEveryIdOfTheTableAtItsSize) {
    // With no rows the loop would pass without checking anything.
    ASSERT_FALSE(rows_.empty());
    for (const StandInResource& row : rows_) {
        SCOPED_TRACE(row.id);
        SCOPED_TRACE(row.purpose);
        const auto id = static_cast<WORD>(row.id);
        switch (row.kind) {
            case Kind::String: {
                char16_t text[1024] = {};
                // A missing string gives length 0 and so an empty text, which differs from the
                // row's.
                const int length = LoadStringW(module_, row.id, text, 1024);
                EXPECT_EQ(std::u16string(text, static_cast<std::size_t>(length)), qv::ToUtf16(row.text));
                break;
            }
            case Kind::Bitmap:
                CheckBitmap(row, Bytes(id, RT_BITMAP));
                break;
            case Kind::Png:
                // PNGs are stored under a type named by the string "PNG", not by one of the
                // numbered types.
                CheckPng(row, Bytes(id, u"PNG"));
                break;
            case Kind::Icon: {
                const std::vector<std::uint8_t> group = Bytes(id, RT_GROUP_ICON);
                // The exact size ties the number of entries to the table and makes the offsets
                // below valid.
                ASSERT_EQ(group.size(), 6 + 14 * row.iconImages.size());
                EXPECT_EQ(Read16(group.data() + 2), 1);
                ASSERT_EQ(Read16(group.data() + 4), row.iconImages.size());
                for (std::size_t i = 0; i < row.iconImages.size(); ++i) {
                    const std::uint8_t* entry = group.data() + 6 + 14 * i;
                    const int size = row.iconImages[i].size;
                    // The size field is one byte, and icons state 256 as 0; smaller sizes are
                    // unchanged by the remainder.
                    EXPECT_EQ(entry[0], size % 256);
                    EXPECT_EQ(entry[1], size % 256);
                    const std::vector<std::uint8_t> image = Bytes(Read16(entry + 12), RT_ICON);
                    // The length stated in the entry must agree with the image resource it points
                    // to.
                    ASSERT_EQ(image.size(), Read32(entry + 8));
                    ASSERT_GE(image.size(), 40u);
                    if (row.iconImages[i].png) {
                        EXPECT_EQ(std::memcmp(image.data(), kPngSignature, 8), 0);
                    } else {
                        EXPECT_EQ(Read32(image.data() + 4), static_cast<std::uint32_t>(size));
                        // The DIB header of an icon counts the colour rows and the mask rows
                        // together, so a 48-pixel image states 96.
                        EXPECT_EQ(Read32(image.data() + 8), static_cast<std::uint32_t>(size * 2));
                    }
                }
                break;
            }
        }
    }
}

// The rows the tray's windows lay out by: a sample the table must keep.
TEST_F(StandInLibraryTest, KeepsTheSizesTheWindowsAreLaidOutBy) {
    const struct {
        unsigned id;
        Kind kind;
        int width;
        int height;
    } cases[] = {
        {1095, Kind::Bitmap, 275, 113},  // the balloon's default size
        {1093, Kind::Bitmap, 17, 17},    // check boxes stand beside a 17-pixel caption box
        {1094, Kind::Bitmap, 17, 17},
        {1073, Kind::Bitmap, 2, 33},     // action buttons are 33 high, the middle tiled by 2
        {1217, Kind::Png, 342, 2},       // the rule from x 7 across the 356-pixel sign-in window
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        bool found = false;
        for (const StandInResource& row : rows_)
            if (row.id == c.id && row.kind == c.kind) {
                found = true;
                EXPECT_EQ(row.width, c.width);
                EXPECT_EQ(row.height, c.height);
            }
        // Without this, a row dropped from the table would pass because nothing was compared.
        EXPECT_TRUE(found);
    }
}


// A button shows its state by its face: within each family every face, the
// default choice's included, differs from the others.
TEST_F(StandInLibraryTest, EveryFaceOfAButtonFamilyIsItsOwn) {
    const struct {
        const char* family;
        std::vector<WORD> ids;
    } cases[] = {
        {"fixed-width caption", {1174, 1188, 1186, 1185, 1184}},
        {"action middle tile", {1073, 1072, 1074, 1070, 1117}},
        {"action left cap", {1069, 1071, 1076, 1075, 1113}},
        {"action right cap", {1065, 1067, 1066, 1068, 1108}},
        {"close", {1064, 1063, 1061, 1062}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        std::vector<std::vector<std::uint8_t>> faces;
        for (WORD id : c.ids) {
            faces.push_back(Bytes(id, RT_BITMAP));
            // A missing face would be an empty vector and count as different from the real ones,
            // so it is ruled out first.
            ASSERT_FALSE(faces.back().empty()) << id;
        }
        // Compares each pair once, 10 pairs for five faces. The whole bitmaps are compared, so a
        // single differing pixel is enough.
        for (std::size_t i = 0; i < faces.size(); ++i)
            for (std::size_t j = i + 1; j < faces.size(); ++j)
                EXPECT_NE(faces[i], faces[j]) << c.ids[i] << " looks like " << c.ids[j];
    }
}

// Icons that tell a state by colour: most of what the icon covers is in its
// state's colour, and the busy frames each show a different turn.
TEST_F(StandInLibraryTest, StateIconsShowTheirStateColourAndFramesTurn) {
    const struct {
        WORD id;
        const char* colour;
        // The tests compare channels with a margin, so shades and blended edges still count. Red
        // 60, green 160, blue 90 is green, as 160 exceeds both 60 + 40 and 90 + 20.
        bool (*is)(int red, int green, int blue);
    } cases[] = {
        {2005, "green", [](int r, int g, int b) { return g > r + 40 && g > b + 20; }},
        {2003, "amber", [](int r, int g, int b) { return r > 170 && g > 100 && b < r - 80; }},
        {2002, "red", [](int r, int g, int b) { return r > g + 60 && r > b + 60; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        const std::vector<std::uint8_t> pixels = Pixels32(c.id);
        // Pixels32 returns nothing when the icon has no suitable 32-pixel image, which would
        // otherwise surface as zero coverage.
        ASSERT_EQ(pixels.size(), 32u * 32u * 4u);
        int covered = 0, coloured = 0;
        for (std::size_t at = 0; at < pixels.size(); at += 4) {
            // A pixel that is less than half opaque is not counted as covered.
            if (pixels[at + 3] < 128) continue;
            ++covered;
            // The bytes are stored as blue, green, red, alpha, hence the reversed offsets for red,
            // green and blue.
            if (c.is(pixels[at + 2], pixels[at + 1], pixels[at])) ++coloured;
        }
        // 1024 / 3 is 341, so at least 342 pixels must be covered; a nearly empty icon cannot pass
        // on a few coloured dots.
        EXPECT_GT(covered, 32 * 32 / 3);
        // Doubling avoids a division: more than half of the covered pixels must have the colour,
        // and exactly half fails.
        EXPECT_GT(coloured * 2, covered) << coloured << " of " << covered;
    }
    std::vector<std::vector<std::uint8_t>> frames;
    // Eight frames, ids 2011 to 2018, are compared in all 28 pairs, so a repeated picture fails
    // even when its two frames are not neighbours.
    for (WORD id = 2011; id <= 2018; ++id) frames.push_back(Pixels32(id));
    for (std::size_t i = 0; i < frames.size(); ++i)
        for (std::size_t j = i + 1; j < frames.size(); ++j) EXPECT_NE(frames[i], frames[j]) << i << " " << j;
}

}  // namespace
