#include "manifest.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "win/resource.h"
#include "win/utf.h"

namespace qvrc {
namespace {

using qv::resource::ResourceEntry;
using qv::resource::ResourceKey;

std::optional<std::string> FromHex(const std::string& hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const std::string pair = hex.substr(i, 2);
        char* end = nullptr;
        const long value = std::strtol(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2) return std::nullopt;
        text.push_back(static_cast<char>(value));
    }
    return text;
}

std::optional<WORD> Number(const std::string& text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long value = std::stoul(text);
    if (value > 0xFFFF) return std::nullopt;
    return static_cast<WORD>(value);
}

ResourceKey Key(const std::string& text) {
    if (const auto number = Number(text)) return ResourceKey::Number(*number);
    return ResourceKey::Text(qv::ToUtf16(text));
}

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

bool ParseVersion(const std::string& text, qv::resource::VersionResource* version) {
    std::istringstream in(text);
    std::string part;
    int index = 0;
    while (std::getline(in, part, '.')) {
        const auto number = Number(part);
        if (!number || index == 4) return false;
        version->version[index++] = *number;
    }
    return index > 0;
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
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        std::string kind;
        std::getline(fields, kind, '\t');
        std::vector<std::string> values;
        for (std::string field; std::getline(fields, field, '\t');) {
            const auto text = FromHex(field);
            if (!text) {
                *error = path + ":" + std::to_string(number) + ": a field is not hex";
                return false;
            }
            values.push_back(*text);
        }
        const auto bad = [&](const std::string& why) {
            *error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        };
        if ((kind == "file" || kind == "text") && values.size() == 3) {
            ResourceEntry entry{TypeKey(values[0]), Key(values[1]), {}};
            if (kind == "text")
                entry.data.assign(values[2].begin(), values[2].end());
            else if (!ReadFileBytes(values[2], &entry.data))
                return bad("cannot read " + values[2]);
            entries->push_back(std::move(entry));
        } else if (kind == "string" && values.size() == 2) {
            const auto id = Number(values[0]);
            if (!id) return bad("a string id is not a number");
            strings.push_back({*id, qv::ToUtf16(values[1])});
        } else if (kind == "version" && values.size() == 2) {
            version.emplace();
            if (!ParseVersion(values[0], &*version)) return bad("a version is up to four numbers: " + values[0]);
            version->fileType = values[1] == "dll" ? VFT_DLL : VFT_APP;
        } else if (kind == "versionstring" && values.size() == 2) {
            if (!version) return bad("a version string before its version");
            version->strings.emplace_back(qv::ToUtf16(values[0]), qv::ToUtf16(values[1]));
        } else {
            return bad("unknown entry " + kind);
        }
    }
    const auto table = qv::resource::StringTableEntries(strings);
    entries->insert(entries->end(), table.begin(), table.end());
    if (version) entries->push_back(qv::resource::VersionEntry(*version));
    return true;
}

}  // namespace qvrc
