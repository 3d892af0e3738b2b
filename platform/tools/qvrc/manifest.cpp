/*
 * Turns a tab-separated manifest into a list of resource entries. ReadManifest reads it line by
 * line, decodes the hex fields and handles each line by its kind. File, text and bitmap entries
 * are added at once, while icons, strings and version data are collected and added after the last
 * line, because they depend on the whole manifest. The first problem stops the run with a message
 * in `error`; entries added before it stay in the caller's list.
 */
#include "manifest.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

#include "win/resource.h"
#include "win/utf.h"

namespace qvrc {
namespace {

using qv::resource::ResourceEntry;
using qv::resource::ResourceKey;

std::optional<std::string> FromHex(const std::string& hex) {
    // Two digits make one byte, so an odd length cannot be valid. "4142" decodes to "AB", and an
    // empty field to an empty string.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const std::string pair = hex.substr(i, 2);
        char* end = nullptr;
        const long value = std::strtol(pair.c_str(), &end, 16);
        // strtol stops at the first character it cannot use: for "4g" the end lies after one
        // character, not two, and the field is refused.
        if (end != pair.c_str() + 2) return std::nullopt;
        text.push_back(static_cast<char>(value));
    }
    return text;
}

std::optional<WORD> Number(const std::string& text) {
    // Five digits are enough for 65535 and keep stoul far from overflow. What still exceeds the
    // WORD range, such as 70000, is refused below.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long value = std::stoul(text);
    if (value > 0xFFFF) return std::nullopt;
    return static_cast<WORD>(value);
}

// Text that Number accepts becomes a numeric id, everything else a name: "101" is id 101, while
// "70000" and "MAIN" are names.
ResourceKey Key(const std::string& text) {
    if (const auto number = Number(text)) return ResourceKey::Number(*number);
    return ResourceKey::Text(qv::ToUtf16(text));
}

// The standard RT_ names are matched exactly, including case. Other text falls back to Key, so
// custom types may be numbers or names.
ResourceKey TypeKey(const std::string& text) {
    static const struct {
        const char* name;
        WORD id;
    } kTypes[] = {{"RT_CURSOR", RT_CURSOR_ID},   {"RT_BITMAP", RT_BITMAP_ID},
                  {"RT_ICON", RT_ICON_ID},       {"RT_MENU", RT_MENU_ID},
                  {"RT_DIALOG", RT_DIALOG_ID},   {"RT_STRING", RT_STRING_ID},
                  {"RT_ACCELERATOR", RT_ACCELERATOR_ID}, {"RT_RCDATA", RT_RCDATA_ID},
                  {"RT_GROUP_CURSOR", RT_GROUP_CURSOR_ID}, {"RT_GROUP_ICON", RT_GROUP_ICON_ID},
                  {"RT_VERSION", RT_VERSION_ID}, {"RT_MANIFEST", RT_MANIFEST_ID}};
    for (const auto& type : kTypes)
        if (text == type.name) return ResourceKey::Number(type.id);
    return Key(text);
}

bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Little-endian and without a bounds check: the caller must make sure that at + 1 lies inside the
// vector.
std::uint16_t Read16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t Read32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    // The high half is widened to unsigned before the shift, since shifting a promoted int by 16
    // could run into the sign bit.
    return static_cast<std::uint32_t>(Read16(bytes, at)) | static_cast<std::uint32_t>(Read16(bytes, at + 2)) << 16;
}

void Append16(std::vector<std::uint8_t>* bytes, std::uint16_t value) {
    bytes->push_back(static_cast<std::uint8_t>(value));
    bytes->push_back(static_cast<std::uint8_t>(value >> 8));
}

// An .ico file's images, each still to get its RT_ICON id, and the directory
// entries that will point at them.
struct IconFile {
    std::vector<std::vector<std::uint8_t>> images;
    std::vector<std::vector<std::uint8_t>> entries;  // 12 bytes, the id follows
};

// Checks the directory and every image range before copying. On failure `icon` may hold the images
// split so far, so the caller must drop it.
bool SplitIconFile(const std::vector<std::uint8_t>& file, IconFile* icon, std::string* why) {
    constexpr std::size_t kHeader = 6;
    constexpr std::size_t kEntry = 16;
    // The size test comes first so that the reads stay in bounds. The header is a zero word, type
    // 1 for icons, then the image count.
    if (file.size() < kHeader || Read16(file, 0) != 0 || Read16(file, 2) != 1) {
        *why = "not an icon file";
        return false;
    }
    const std::size_t count = Read16(file, 4);
    if (count == 0 || file.size() < kHeader + count * kEntry) {
        *why = "an icon file without images or with a cut directory";
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kHeader + i * kEntry;
        const std::uint32_t size = Read32(file, at + 8);
        const std::uint32_t offset = Read32(file, at + 12);
        // The offset is tested first so that the subtraction cannot wrap. With a 100-byte file and
        // offset 90, a size of 20 fails because only 10 bytes remain.
        if (size == 0 || offset > file.size() || size > file.size() - offset) {
            *why = "an icon image lies outside the file";
            return false;
        }
        // Keeps the first 12 bytes of the 16-byte entry. The last 4 are the file offset, which a
        // group directory replaces with a 2-byte icon id.
        icon->entries.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                                   file.begin() + static_cast<std::ptrdiff_t>(at + 12));
        icon->images.emplace_back(file.begin() + offset, file.begin() + offset + size);
    }
    return true;
}

// A packed DIB is a .bmp file without its 14-byte file header.
bool StripBitmapFileHeader(std::vector<std::uint8_t>* bytes, std::string* why) {
    constexpr std::size_t kFileHeader = 14;
    constexpr std::size_t kInfoHeader = 40;
    // The DIB's own header size follows the file header. Requiring at least 40 refuses the older
    // 12-byte core header.
    if (bytes->size() < kFileHeader + kInfoHeader || (*bytes)[0] != 'B' || (*bytes)[1] != 'M' ||
        Read32(*bytes, kFileHeader) < kInfoHeader) {
        *why = "not a bitmap file";
        return false;
    }
    bytes->erase(bytes->begin(), bytes->begin() + kFileHeader);
    return true;
}

bool ParseVersion(const std::string& text, qv::resource::VersionResource* version) {
    std::istringstream in(text);
    std::string part;
    int index = 0;
    while (std::getline(in, part, '.')) {
        const auto number = Number(part);
        // The index test refuses a fifth part before it could be written past the four version
        // numbers.
        if (!number || index == 4) return false;
        version->version[index++] = *number;
    }
    // Empty text yields no parts at all and is refused here.
    return index > 0;
}

// Gives every image of the icon files an RT_ICON id that no other RT_ICON
// entry uses, and adds the images and their group directories.
bool AddIcons(const std::vector<std::pair<ResourceKey, IconFile>>& icons, std::vector<ResourceEntry>* entries) {
    // Collects numeric RT_ICON ids that file and text lines have claimed, so all such lines must
    // be read before this runs.
    std::set<WORD> used;
    for (const auto& entry : *entries)
        if (!entry.type.named && entry.type.id == RT_ICON_ID && !entry.name.named) used.insert(entry.name.id);
    // Shared by all the icons and never reset, so ids stay unique across groups. With 1 and 3
    // taken, two images get 2 and 4.
    WORD next = 1;
    for (const auto& [name, icon] : icons) {
        std::vector<std::uint8_t> directory;
        Append16(&directory, 0);
        Append16(&directory, 1);
        Append16(&directory, static_cast<std::uint16_t>(icon.images.size()));
        for (std::size_t i = 0; i < icon.images.size(); ++i) {
            while (used.count(next) != 0) {
                // Stops before the WORD wraps to 0, which would make the search endless once every
                // id is taken.
                if (next == 0xFFFF) return false;
                ++next;
            }
            used.insert(next);
            entries->push_back({ResourceKey::Number(RT_ICON_ID), ResourceKey::Number(next), icon.images[i]});
            directory.insert(directory.end(), icon.entries[i].begin(), icon.entries[i].end());
            // Completes the 12 bytes kept by SplitIconFile into a 14-byte group entry that points
            // at the image just added.
            Append16(&directory, next);
        }
        entries->push_back({ResourceKey::Number(RT_GROUP_ICON_ID), name, std::move(directory)});
    }
    return true;
}

}  // namespace

bool ReadManifest(const std::string& path, std::vector<ResourceEntry>* entries, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::vector<qv::resource::StringResource> strings;
    std::optional<qv::resource::VersionResource> version;
    std::vector<std::pair<ResourceKey, IconFile>> icons;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // The loop header still counts skipped blank lines, so the numbers in error messages match
        // the file.
        if (line.empty()) continue;
        std::istringstream fields(line);
        std::string kind;
        std::getline(fields, kind, '\t');
        std::vector<std::string> values;
        // Only the kind is plain text. The other fields are hex, so their values may contain tabs
        // and line breaks without upsetting the split.
        for (std::string field; std::getline(fields, field, '\t');) {
            const auto text = FromHex(field);
            if (!text) {
                *error = path + ":" + std::to_string(number) + ": a field is not hex";
                return false;
            }
            values.push_back(*text);
        }
        // Always returns false, so a branch can set the message and leave in one statement.
        const auto bad = [&](const std::string& why) {
            *error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        // Each branch also checks the number of fields, so a known kind with a wrong count ends up
        // as an unknown entry.
        if ((kind == "file" || kind == "text") && values.size() == 3) {
            ResourceEntry entry{TypeKey(values[0]), Key(values[1]), {}};
            if (kind == "text")
                entry.data.assign(values[2].begin(), values[2].end());
            else if (!ReadFileBytes(values[2], &entry.data))
                return bad("cannot read " + values[2]);
            entries->push_back(std::move(entry));
        } else if (kind == "bitmap" && values.size() == 2) {
            ResourceEntry entry{ResourceKey::Number(RT_BITMAP_ID), Key(values[0]), {}};
            std::string why;
            if (!ReadFileBytes(values[1], &entry.data)) return bad("cannot read " + values[1]);
            if (!StripBitmapFileHeader(&entry.data, &why)) return bad(values[1] + ": " + why);
            entries->push_back(std::move(entry));
        } else if (kind == "icon" && values.size() == 2) {
            std::vector<std::uint8_t> file;
            IconFile icon;
            std::string why;
            if (!ReadFileBytes(values[1], &file)) return bad("cannot read " + values[1]);
            if (!SplitIconFile(file, &icon, &why)) return bad(values[1] + ": " + why);
            // Held back because a later line may still claim an RT_ICON id.
            icons.emplace_back(Key(values[0]), std::move(icon));
        } else if (kind == "string" && values.size() == 2) {
            const auto id = Number(values[0]);
            if (!id) return bad("a string id is not a number");
            strings.push_back({*id, qv::ToUtf16(values[1])});
        } else if (kind == "version" && values.size() == 2) {
            // A second version line starts afresh and drops the strings gathered for the first.
            version.emplace();
            if (!ParseVersion(values[0], &*version)) return bad("a version is up to four numbers: " + values[0]);
            // Only the exact text "dll" selects a DLL; any other value means an application.
            version->fileType = values[1] == "dll" ? VFT_DLL : VFT_APP;
        } else if (kind == "versionstring" && values.size() == 2) {
            if (!version) return bad("a version string before its version");
            version->strings.emplace_back(qv::ToUtf16(values[0]), qv::ToUtf16(values[1]));
        } else {
            return bad("unknown entry " + kind);
        }
    }
    if (!AddIcons(icons, entries)) {
        *error = path + ": more icon images than free RT_ICON ids";
        return false;
    }
    // Built once from all the strings, since the string table groups them by id and not by
    // manifest line.
    const auto table = qv::resource::StringTableEntries(strings);
    entries->insert(entries->end(), table.begin(), table.end());
    if (version) entries->push_back(qv::resource::VersionEntry(*version));
    return true;
}

}  // namespace qvrc
