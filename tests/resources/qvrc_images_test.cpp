/*
 * Builds tiny icon and bitmap files byte by byte, has the qvrc program pack them into a container,
 * and loads that container to compare the resources inside with the bytes put in. The fixture
 * writes its files into a temporary root and keeps the container's path, which is set by Run and
 * so must not be used before it. Files with one defect each go the same way and must produce a
 * message and no container.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "temp_machine_root.h"
#include "win/resource.h"
#include "win/utf.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Appends the low byte first, the order icon and bitmap files use, and drops anything above 16
// bits.
void Put16(Bytes* bytes, unsigned value) {
    bytes->push_back(static_cast<std::uint8_t>(value));
    bytes->push_back(static_cast<std::uint8_t>(value >> 8));
}
// The low half goes first, so 0x12345678 is stored as 78 56 34 12.
void Put32(Bytes* bytes, std::uint32_t value) {
    Put16(bytes, value & 0xFFFF);
    Put16(bytes, value >> 16);
}

// An .ico file whose images are the given byte runs.
Bytes IconFile(const std::vector<Bytes>& images, std::uint32_t offsetShift = 0) {
    // The layout is a 6-byte header, 16 bytes per directory entry, then the images back to back.
    // `offsetShift` changes the offsets stated in the entries but not where the images really are,
    // which is how a test makes an entry point past the end.
    Bytes file;
    Put16(&file, 0);
    Put16(&file, 1);
    Put16(&file, static_cast<unsigned>(images.size()));
    // The first image follows the directory: with two images that is 6 + 32 = 38, and a first
    // image of 5 bytes puts the second at 43.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size()) + offsetShift;
    for (std::size_t i = 0; i < images.size(); ++i) {
        // States the sizes 16, 32 and so on by position. They are not derived from the image
        // bytes, which can be arbitrary.
        file.insert(file.end(), {static_cast<std::uint8_t>(16 * (i + 1)), static_cast<std::uint8_t>(16 * (i + 1)), 0, 0});
        Put16(&file, 1);
        Put16(&file, 32);
        Put32(&file, static_cast<std::uint32_t>(images[i].size()));
        Put32(&file, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const Bytes& image : images) file.insert(file.end(), image.begin(), image.end());
    return file;
}

// A .bmp file: the 14-byte file header, then `dib` (header and rows).
Bytes BitmapFile(const Bytes& dib, char first = 'B') {
    // The first letter is a parameter so that a test can spoil the signature and leave the rest
    // intact.
    Bytes file = {static_cast<std::uint8_t>(first), 'M'};
    Put32(&file, static_cast<std::uint32_t>(14 + dib.size()));
    Put32(&file, 0);
    // The pixel rows start after the 14-byte file header and the 40-byte header of the DIB.
    Put32(&file, 54);
    file.insert(file.end(), dib.begin(), dib.end());
    return file;
}

// One pixel of 24 bits. Its 3 bytes are followed by a zero because bitmap rows are padded to a
// multiple of 4.
Bytes Dib() {
    Bytes dib;
    Put32(&dib, 40);
    Put32(&dib, 1);
    Put32(&dib, 1);
    Put16(&dib, 1);
    Put16(&dib, 24);
    // The six remaining fields, 24 bytes, complete the 40 stated as the header size.
    for (int i = 0; i < 6; ++i) Put32(&dib, 0);
    dib.insert(dib.end(), {0x11, 0x22, 0x33, 0});
    return dib;
}

std::string Hex(const std::string& text) {
    std::string hex;
    char pair[3];
    // Taken as unsigned char so that bytes from 0x80 up are not sign-extended, which would print
    // more than two digits.
    for (unsigned char c : text) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        hex += pair;
    }
    return hex;
}

class QvrcImagesTest : public ::testing::Test {
protected:
    // Replaces a file of the same name and returns the full path, ready to be used as a manifest
    // field.
    std::string Write(const std::string& name, const Bytes& bytes) {
        const fs::path path = fs::path(root_.path()) / name;
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path.string();
    }

    // Runs qvrc on manifest lines (kind and raw fields); true when it wrote
    // the container.
    bool Run(const std::vector<std::vector<std::string>>& lines, std::string* output) {
        // The kind stays plain and the fields after it are written as hex, separated by tabs:
        // {"icon", "7", ...} begins as icon, a tab, 37. Hex keeps a tab or line break inside a
        // field from splitting the line.
        std::string manifest;
        for (const auto& line : lines) {
            manifest += line[0];
            for (std::size_t i = 1; i < line.size(); ++i) manifest += "\t" + Hex(line[i]);
            manifest += "\n";
        }
        const std::string path = Write("images.qvrc", Bytes(manifest.begin(), manifest.end()));
        container_ = (fs::path(root_.path()) / "images.dll").string();
        const auto result = qv::test::RunProgram(QV_QVRC, {"container", path, container_});
        *output = result.output;
        // Any output counts as a failure, even when the container was written. A container left by
        // an earlier run would pass the existence check, so a test that runs twice has to remove
        // it first.
        return result.finished && fs::exists(container_) && result.output.empty();
    }

    qv::test::TempMachineRoot root_;
    std::string container_;
};

// Copies the bytes out, so the result outlives FreeLibrary. A missing resource gives an empty
// vector.
Bytes Resource(HMODULE module, WORD id, LPCWSTR type) {
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!found) return {};
    const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
    return {data, data + SizeofResource(module, found)};
}

TEST_F(QvrcImagesTest, SplitsIconFilesAndStripsBitmapFileHeaders) {
    // The contents are plain letters, not images: the images are expected back byte for byte.
    const Bytes small = {'s', 'm', 'a', 'l', 'l'};
    const Bytes large = {'l', 'a', 'r', 'g', 'e', '!'};
    const std::string icon = Write("two.ico", IconFile({small, large}));
    const std::string bitmap = Write("one.bmp", BitmapFile(Dib()));
    std::string output;
    ASSERT_TRUE(Run({{"file", "RT_ICON", "1", Write("taken", {'x'})}, {"icon", "7", icon}, {"bitmap", "9", bitmap}},
                    &output))
        << output;
    const HMODULE module = LoadLibraryW(qv::ToUtf16(container_).c_str());
    ASSERT_NE(module, nullptr);

    const Bytes group = Resource(module, 7, RT_GROUP_ICON);
    // A group entry has 14 bytes where the file's entry has 16, because it ends in a 2-byte
    // resource id instead of a 4-byte offset. The size is asserted before entries are read by
    // offset.
    ASSERT_EQ(group.size(), 6u + 2 * 14);
    const struct {
        std::size_t index;
        std::uint8_t size;
        WORD iconId;  // 1 is taken by the manifest's own RT_ICON
        Bytes bytes;
    } cases[] = {{0, 16, 2, small}, {1, 32, 3, large}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const std::uint8_t* entry = group.data() + 6 + 14 * c.index;
        EXPECT_EQ(entry[0], c.size);
        // Byte 8 is the low byte of the image length, enough for lengths of 5 and 6.
        EXPECT_EQ(entry[8], c.bytes.size());
        EXPECT_EQ(entry[12] | entry[13] << 8, c.iconId);
        EXPECT_EQ(Resource(module, c.iconId, RT_ICON), c.bytes);
    }
    EXPECT_EQ(Resource(module, 1, RT_ICON), Bytes{'x'});
    EXPECT_EQ(Resource(module, 9, RT_BITMAP), Dib());
    FreeLibrary(module);
}

TEST_F(QvrcImagesTest, RefusesBrokenImageFiles) {
    Bytes notIcon = IconFile({{'a'}});
    notIcon[2] = 2;  // a cursor file
    Bytes cutDirectory = IconFile({{'a'}, {'b'}});
    // Leaves 22 bytes, the header and one entry, while the header still announces two images.
    cutDirectory.resize(6 + 16);
    // Each file breaks one rule. For the image beyond the end, the file has 24 bytes with 2 image
    // bytes at 22; shifted by 1 the entry asks for 23 to 25.
    const struct {
        const char* title;
        const char* kind;
        Bytes file;
        const char* message;
    } cases[] = {
        {"not an icon file", "icon", notIcon, "not an icon file"},
        {"no images", "icon", IconFile({}), "without images"},
        {"a cut directory", "icon", cutDirectory, "without images or with a cut directory"},
        {"an image beyond the end", "icon", IconFile({{'a', 'b'}}, 1), "outside the file"},
        {"not a bitmap file", "bitmap", BitmapFile(Dib(), 'X'), "not a bitmap file"},
        {"a bitmap without its header", "bitmap", BitmapFile({}), "not a bitmap file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The cases share one root, so the previous container has to go for the check that none
        // was written to mean anything.
        fs::remove(fs::path(root_.path()) / "images.dll");
        std::string output;
        EXPECT_FALSE(Run({{c.kind, "5", Write("broken", c.file)}}, &output));
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(fs::path(root_.path()) / "images.dll"));
    }
}

}  // namespace
