#include "utilities/qv_utilities.h"

namespace {

constexpr std::u16string_view kDevicePrefix = u"\\??\\";

// Left to right from the second character; a mismatch restarts the match
// without looking back. Returns the index just past the match, or npos.
std::size_t FindDevicePrefixEnd(std::u16string_view path) {
    std::size_t matched = 0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i] == kDevicePrefix[matched]) {
            if (++matched == kDevicePrefix.size()) return i + 1;
        } else {
            matched = 0;
        }
    }
    return std::u16string_view::npos;
}

}  // namespace

std::u16string CQVUtilities::NormalizeFolder(std::u16string_view path) {
    std::u16string folder(path);
    if (folder.empty()) return folder;
    const bool drive = folder.back() == u':' && folder.size() >= 3;
    if (folder.back() != u'\\' && !drive) folder.push_back(u'\\');
    if (const std::size_t end = FindDevicePrefixEnd(folder); end != std::u16string_view::npos) folder.erase(0, end);
    return folder;
}
