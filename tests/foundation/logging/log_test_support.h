// Helpers shared by the logger's tests: registry values, the log folder,
// UTF-16 files, and a collector of the records the writer thread outputs.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "logging/log_ring.h"
#include "win/types.h"

namespace qv::logtest {

inline constexpr const char16_t* kLogKey = u"SOFTWARE\\Quorvel\\Log";
inline constexpr const char16_t* kCounterKey = u"Software\\Quorvel\\Log";

bool SetDword(HKEY root, const char16_t* key, const std::u16string& name, DWORD value);
bool SetString(HKEY root, const char16_t* key, const std::u16string& name, const std::u16string& value);
// False when the value is missing.
bool GetDword(HKEY root, const char16_t* key, const std::u16string& name, DWORD& value);

// <machine root>/ProgramData/Quorvel/Logs
std::filesystem::path LogFolder();
// The file names in the folder, sorted.
std::vector<std::string> FilesIn(const std::filesystem::path& folder);
std::string ReadBytes(const std::filesystem::path& file);
// The file's UTF-16 text (a leading byte-order mark is kept).
std::u16string ReadUtf16(const std::filesystem::path& file);
// The text cut at each "\r\n" (the line ends dropped; a last piece without one is kept).
std::vector<std::u16string> SplitLines(const std::u16string& text);
// This program's file name (as the log file names use it).
std::string ProgramFileName();

struct SeenRecord {
    DWORD level = 0;
    DWORD categories = 0;
    DWORD threadId = 0;
    std::string functionName;
    std::u16string message;
};

// Collects what the writer thread outputs (installed as the record observer
// for its lifetime, which must end after the logger's Shutdown). Can hold the
// writer thread until Release().
class RecordCollector {
public:
    RecordCollector();
    ~RecordCollector();
    RecordCollector(const RecordCollector&) = delete;
    RecordCollector& operator=(const RecordCollector&) = delete;

    std::vector<SeenRecord> Records();
    std::size_t Count();
    // Waits (with a diagnostic limit) until at least `count` records came.
    bool WaitForCount(std::size_t count);
    // Whether the writer thread is held in the observer right now.
    bool WriterHeld();
    // Holds the writer thread in the observer from its next record on.
    void Hold();
    void Release();

private:
    static void Observe(const qv::log::LogRecord& record, void* context);

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<SeenRecord> records_;
    bool hold_ = false;
    bool writerHeld_ = false;
};

}  // namespace qv::logtest
