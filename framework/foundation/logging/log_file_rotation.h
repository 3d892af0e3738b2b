// Numbering of the rotating log files: the clamps applied to the registry
// counters, the number after the current one, and the range of old files to
// delete when a new file is started. All arithmetic is signed 64-bit, so a
// counter that wrapped or a range near 1 never turns into a huge range.
#pragma once

#include <cstdint>
#include <optional>

#include "win/types.h"

namespace qv::log {

inline constexpr DWORD kLowestMaxFiles = 34;
inline constexpr DWORD kHighestFileNumber = 999999;
inline constexpr DWORD kDefaultMaxSize = 0x1E00000;
inline constexpr DWORD kHighestMaxSize = 0x40000000;
// At most this many numbers are tried per rotation.
inline constexpr std::int64_t kDeleteWindow = 1000;

constexpr DWORD ClampMaxFiles(DWORD value) {
    return value < kLowestMaxFiles ? kLowestMaxFiles : value > kHighestFileNumber ? kHighestFileNumber : value;
}
constexpr DWORD ClampFirst(DWORD value) { return value == 0 || value > kHighestFileNumber ? 1 : value; }
constexpr DWORD ClampLast(DWORD value) { return value == 0 || value > kHighestFileNumber ? 1 : value; }
constexpr DWORD ClampMaxSize(DWORD value) {
    return value == 0 ? kDefaultMaxSize : value > kHighestMaxSize ? kHighestMaxSize : value;
}

// After 999999 comes 1.
constexpr DWORD NextFileNumber(DWORD last) { return last >= kHighestFileNumber ? 1 : last + 1; }

struct FileNumberRange {
    DWORD from = 0;  // inclusive
    DWORD to = 0;    // inclusive
    bool operator==(const FileNumberRange&) const = default;
};

// The files to delete once file `last` was started, keeping `maxFiles`.
constexpr std::optional<FileNumberRange> FilesToDelete(DWORD first, DWORD last, DWORD maxFiles) {
    const std::int64_t kept = static_cast<std::int64_t>(last) - first + 1;
    if (kept <= static_cast<std::int64_t>(maxFiles)) return std::nullopt;
    const std::int64_t end = static_cast<std::int64_t>(first) + (kept - maxFiles);
    const std::int64_t from = end - kDeleteWindow > first ? end - kDeleteWindow : first;
    if (from > end - 1) return std::nullopt;
    return FileNumberRange{static_cast<DWORD>(from), static_cast<DWORD>(end - 1)};
}

}  // namespace qv::log
