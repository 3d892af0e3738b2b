/*
 * Gathers log text for tests: LogsNamed picks files by name, and ReadUtf16File turns each into
 * UTF-8 before they are joined. LogFolder is worked out afresh on each call, so reading and
 * clearing both follow whatever CommonAppDataFolder returns at that moment.
 */
#include "log_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "win/machine.h"
#include "win/utf.h"

namespace qv::test {

std::filesystem::path LogFolder() {
    return std::filesystem::path(qv::machine::CommonAppDataFolder()) / "Quorvel" / "Logs";
}

std::string ReadUtf16File(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    // Bytes pair up low one first, so 41 00 becomes U+0041. The unsigned casts keep a byte such as
    // 0xE9 from sign-extending into the other half; an odd last byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return qv::ToUtf8(text);
}

std::string LogsNamed(const std::string& namePart) {
    std::vector<std::filesystem::path> files;
    std::error_code ignored;
    // With the error code, a missing folder gives an empty loop and so an empty string, not an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(LogFolder(), ignored)) {
        if (entry.path().filename().string().find(namePart) != std::string::npos) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& file : files) all += ReadUtf16File(file);
    return all;
}

void ClearLogs() {
    std::error_code ignored;
    std::filesystem::remove_all(LogFolder(), ignored);
}

}  // namespace qv::test
