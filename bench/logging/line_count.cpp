#include <filesystem>
#include <fstream>
#include <vector>

#include "logger_sinks.h"

namespace qv::bench {
namespace {

template <class CountBuffer>
std::uint64_t CountInFiles(const std::string& folder, CountBuffer count) {
    std::uint64_t lines = 0;
    std::vector<char> buffer(1 << 20);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // glog also leaves a symbolic link to its file: count each file once.
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        char carry = 0;
        bool haveCarry = false;
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            lines += count(buffer.data(), static_cast<std::size_t>(in.gcount()), carry, haveCarry);
        }
    }
    return lines;
}

}  // namespace

std::uint64_t CountNarrowLines(const std::string& folder) {
    return CountInFiles(folder, [](const char* p, std::size_t n, char&, bool&) {
        std::uint64_t lines = 0;
        for (std::size_t i = 0; i < n; ++i) lines += p[i] == '\n';
        return lines;
    });
}

std::uint64_t CountWideLines(const std::string& folder) {
    // A UTF-16LE line end is the unit 0x000A; the reads are 1 MiB, so units
    // never straddle a buffer boundary.
    return CountInFiles(folder, [](const char* p, std::size_t n, char&, bool&) {
        std::uint64_t lines = 0;
        for (std::size_t i = 0; i + 1 < n; i += 2) lines += p[i] == '\n' && p[i + 1] == 0;
        return lines;
    });
}

}  // namespace qv::bench
