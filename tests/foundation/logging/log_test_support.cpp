/*
 * Gives the logging tests their registry access, their reading of log files and a collector of the
 * records the logger handles. The collector registers a callback that copies each record under a
 * lock and can block the thread that delivers it, so a test can let the ring fill up behind it. A
 * condition variable under the same lock wakes both the blocked thread and a test waiting for a
 * number of records.
 */
#include "log_test_support.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "logging/log_test_hooks.h"
#include "utilities/qv_utilities.h"
#include "win/machine.h"
#include "win/registry.h"
#include "win/utf.h"

namespace qv::logtest {

bool SetDword(HKEY root, const char16_t* key, const std::u16string& name, DWORD value) {
    HKEY handle = nullptr;
    // Creates the key if it is missing and opens it otherwise, so a test need not prepare it.
    if (RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) != ERROR_SUCCESS) return false;
    const LONG status =
        RegSetValueExW(handle, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

bool SetString(HKEY root, const char16_t* key, const std::u16string& name, const std::u16string& value) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) != ERROR_SUCCESS) return false;
    const LONG status = RegSetValueExW(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                       static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

bool GetDword(HKEY root, const char16_t* key, const std::u16string& name, DWORD& value) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    // Goes in as the room available, so a value longer than four bytes fails. A short value of
    // another type may still be copied before the type check rejects it, so use value only when
    // the result is true.
    DWORD size = sizeof value;
    const LONG status =
        RegQueryValueExW(handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(handle);
    return status == ERROR_SUCCESS && type == REG_DWORD;
}

std::filesystem::path LogFolder() {
    return std::filesystem::path(qv::machine::CommonAppDataFolder()) / "Quorvel" / "Logs";
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    // With an error code a missing folder yields no entries instead of an exception, so the result
    // is an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, and sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadBytes(const std::filesystem::path& file) {
    // Binary mode keeps carriage returns visible to the tests. A file that cannot be opened reads
    // as an empty string, just like an empty file.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string ReadUtf16(const std::filesystem::path& file) {
    const std::string bytes = ReadBytes(file);
    // An odd last byte is dropped. The low byte comes first, so AC 20 gives U+20AC, and the
    // unsigned casts keep bytes from 80 up from spreading their sign into the high half.
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return text;
}

std::vector<std::u16string> SplitLines(const std::u16string& text) {
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(u"\r\n", start);
        if (end == std::u16string::npos) {
            // Text after the last line end counts as a line only if there is some: "a\r\n" gives
            // one line, and "a\r\nb" gives two.
            if (start < text.size()) lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
}

std::string ProgramFileName() {
    std::u16string name;
    CQVUtilities::GetProgramFileName(name);
    return qv::ToUtf8(name);
}

RecordCollector::RecordCollector() {
    // The observer keeps this pointer, so the collector must stay at its address until its
    // destructor unregisters it.
    qv::log::testing::SetRecordObserver(&RecordCollector::Observe, this);
}

RecordCollector::~RecordCollector() {
    // Comes first so that a thread held in Observe can leave before the observer is removed.
    Release();
    qv::log::testing::SetRecordObserver(nullptr, nullptr);
}

void RecordCollector::Observe(const qv::log::LogRecord& record, void* context) {
    auto* self = static_cast<RecordCollector*>(context);
    std::unique_lock<std::mutex> guard(self->lock_);
    SeenRecord seen;
    seen.level = record.level;
    seen.categories = record.categories;
    seen.threadId = record.threadId;
    seen.functionName = record.functionName;
    seen.message = record.message;
    // Stored before any hold, so the record that blocks the writer is already counted.
    self->records_.push_back(std::move(seen));
    if (self->hold_) {
        self->writerHeld_ = true;
        self->changed_.notify_all();
        // A diagnostic bound: a test that forgets to release fails instead of hanging.
        self->changed_.wait_for(guard, std::chrono::seconds(30), [self] { return !self->hold_; });
        self->writerHeld_ = false;
    }
    self->changed_.notify_all();
}

std::vector<SeenRecord> RecordCollector::Records() {
    // The copy is made under the lock, so the caller can walk it while more records arrive.
    std::lock_guard<std::mutex> guard(lock_);
    return records_;
}

std::size_t RecordCollector::Count() {
    std::lock_guard<std::mutex> guard(lock_);
    return records_.size();
}

bool RecordCollector::WaitForCount(std::size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    // Counts all records since construction, not just new ones, and returns false after 20
    // seconds.
    return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return records_.size() >= count; });
}

bool RecordCollector::WriterHeld() {
    std::lock_guard<std::mutex> guard(lock_);
    return writerHeld_;
}

void RecordCollector::Hold() {
    std::lock_guard<std::mutex> guard(lock_);
    // Blocks nothing yet: the next record to arrive is the one that stops the writer, so log one
    // and wait for WriterHeld.
    hold_ = true;
}

void RecordCollector::Release() {
    std::lock_guard<std::mutex> guard(lock_);
    // Does not wait for the writer to leave, so WriterHeld can stay true for a moment afterwards.
    hold_ = false;
    changed_.notify_all();
}

}  // namespace qv::logtest
