// Container files for the resource tests, written into a fresh folder.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "win/detail/resource_container.h"
#include "win/utf.h"

namespace qv::test {

// One byte per character, with no terminating null added.
inline std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Truncation replaces an earlier file of the same name, so no old bytes remain behind shorter
// content.
inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteContainerFile(const std::string& path, const std::vector<qv::resource::ResourceEntry>& entries) {
    WriteBytes(path, qv::resource::WriteContainer(entries));
}

// The size is explicit, so nulls inside the data are kept; the result is a copy that does not
// depend on `data` afterwards.
inline std::string ResourceText(const void* data, std::size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

}  // namespace qv::test
