// The log files our programs write under the machine root, read as text.
#pragma once

#include <filesystem>
#include <string>

namespace qv::test {

// <common application data>/Quorvel/Logs of the current machine root.
std::filesystem::path LogFolder();
// A UTF-16LE file as UTF-8 (a byte-order mark is kept as read).
std::string ReadUtf16File(const std::filesystem::path& file);
// Every log file whose name holds `namePart`, joined in name order.
std::string LogsNamed(const std::string& namePart);
void ClearLogs();

}  // namespace qv::test
