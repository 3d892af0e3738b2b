/*
 * Appends finished lines either to a series of numbered files or to one fixed file. AppendLine
 * picks the route. On the numbered one, the first line starts a new file and later lines go
 * through OpenCurrentFile, which keeps one handle during a batch and opens a fresh one otherwise.
 * A file that has grown too large, or cannot be opened for a reason other than sharing, leads to
 * StartNewFile, which advances and stores the counter, creates the file and deletes old numbers.
 */
#include "logging/qv_log_file_settings.h"

#include "logging/log_file_rotation.h"
#include "logging/log_settings.h"
#include "utilities/qv_utilities.h"
#include "win/file.h"
#include "win/clock.h"
#include "win/format.h"
#include "win/kernel.h"
#include "win/registry.h"
#include "win/utf.h"

namespace {

using namespace qv::log;

constexpr BYTE kByteOrderMark[2] = {0xFF, 0xFE};
constexpr int kNameAttempts = 10;
constexpr int kExplicitOpenAttempts = 10;
constexpr DWORD kExplicitOpenPauseMs = 200;
// Another process (a reader, a second writer) may hold the current file for a
// moment: such a failure is waited out instead of starting a new file.
constexpr int kSharedOpenAttempts = 5;
constexpr DWORD kSharedOpenPauseMs = 20;
constexpr DWORD kSizeCheckEvery = 100;
constexpr DWORD kWriteCountWrap = 999;

// `value` counts only when this returns true; on a missing key or value the caller keeps its
// default.
bool ReadDword(HKEY root, const std::u16string& keyName, const std::u16string& valueName, DWORD& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    const bool read = QueryDwordValue(key, valueName.c_str(), value);
    RegCloseKey(key);
    return read;
}

bool IsSharingFailure(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// The result is dropped, so a failed write loses the text silently. WriteFile needs the byte-count
// pointer because no OVERLAPPED is passed.
void WriteWhole(HANDLE file, const void* data, DWORD bytes) {
    DWORD written = 0;
    WriteFile(file, data, bytes, &written, nullptr);
}

}  // namespace

CQVLogFileSettings::CQVLogFileSettings() : maxSize_(kDefaultMaxSize), maxFiles_(kLowestMaxFiles) {
    CQVUtilities::GetCommonDataFolder(folder_, u"Quorvel\\Logs");
    CQVUtilities::GetProgramFileName(exeName_);
    // exeName_ must be filled by now, since CounterName builds each value name from it.
    DWORD value = 0;
    if (ReadDword(HKEY_LOCAL_MACHINE, registryKey_, CounterName(u"_lfmax"), value)) maxFiles_ = ClampMaxFiles(value);
    if (ReadDword(HKEY_LOCAL_MACHINE, registryKey_, CounterName(u"_lffirst"), value)) first_ = ClampFirst(value);
    if (ReadDword(HKEY_CURRENT_USER, registryKey_, CounterName(u"_lflast"), value)) last_ = ClampLast(value);
    if (ReadDword(HKEY_LOCAL_MACHINE, registryKey_, CounterName(u"_lfmaxsize"), value)) maxSize_ = ClampMaxSize(value);
    // Counters that contradict each other are restarted: first_ 5 with last_ 3 becomes 1 and 0,
    // the state of an empty series.
    if (last_ < first_) {
        first_ = 1;
        last_ = 0;
    }
}

HRESULT CQVLogFileSettings::SetExplicitPath(const WCHAR* path) {
    // started_ is set by the first numbered line only, so lines sent to a fixed path do not block
    // a later change.
    if (started_) return S_FALSE;
    explicitPath_ = path ? 1 : 0;
    fixedPath_ = path ? path : u"";
    return S_OK;
}

HRESULT CQVLogFileSettings::SetModuleName(const WCHAR* name) {
    // An open series keeps currentFile_; the new name takes effect at the next StartNewFile.
    moduleName_ = name ? name : u"";
    return S_OK;
}

HRESULT CQVLogFileSettings::AppendLine(const WCHAR* text) {
    if (explicitPath_)
        AppendExplicit(text);
    else
        AppendNumbered(text);
    return S_OK;
}

std::u16string CQVLogFileSettings::CounterName(const char16_t* suffix) const { return exeName_ + suffix; }

std::u16string CQVLogFileSettings::FileName(DWORD number) const {
    const std::u16string folder = CQVUtilities::NormalizeFolder(folder_);
    // No separator stands between folder and program name, so the normalized folder has to end
    // with one. Number 42 gives "000042".
    return qv::FormatWide(u"%s%s_%s_%06d.log", folder.c_str(), exeName_.c_str(), moduleName_.c_str(), number);
}

void CQVLogFileSettings::StoreLast() {
    HKEY key = nullptr;
    // If the key cannot be opened, only last_ holds the new number, and a later run continues from
    // the older stored one.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, registryKey_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    const DWORD value = last_;
    RegSetValueExW(key, CounterName(u"_lflast").c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
    RegCloseKey(key);
}

void CQVLogFileSettings::StartNewFile() {
    std::u16string name;
    // The number is stored before the file exists, so it stays used up even if creation fails. A
    // further pass happens only when FileName returned an empty string.
    for (int attempt = 0; attempt < kNameAttempts && name.empty(); ++attempt) {
        last_ = NextFileNumber(last_);
        StoreLast();
        name = FileName(last_);
        if (!name.empty()) DeleteFileW(name.c_str());
    }
    currentFile_ = name;
    // Opened without sharing, so this handle must be closed before OpenCurrentFile can reopen the
    // file for appending.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    WriteWhole(file, kByteOrderMark, sizeof kByteOrderMark);
    CloseHandle(file);
    // Both ends of the range are deleted. This is reached only once the new file exists, so a
    // failed creation removes no old numbers.
    if (const auto range = FilesToDelete(first_, last_, maxFiles_))
        for (DWORD number = range->from; number <= range->to; ++number) DeleteFileW(FileName(number).c_str());
}

HANDLE CQVLogFileSettings::OpenCurrentFile(DWORD& error) {
    error = ERROR_SUCCESS;
    if (batchFile_ != INVALID_HANDLE_VALUE) return batchFile_;
    // Five attempts with four pauses of 20 ms wait at most about 80 ms; an error other than a
    // sharing failure ends the loop at once.
    for (int attempt = 0; attempt < kSharedOpenAttempts; ++attempt) {
        if (attempt > 0) Sleep(kSharedOpenPauseMs);
        HANDLE file = CreateFileW(currentFile_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            // From here the batch owns the handle, and callers must not close it after a line.
            if (batching_) batchFile_ = file;
            return file;
        }
        error = GetLastError();
        if (!IsSharingFailure(error)) break;
    }
    return INVALID_HANDLE_VALUE;
}

void CQVLogFileSettings::BeginBatch() { batching_ = true; }

void CQVLogFileSettings::FlushBatch() {
    // Text is collected only after a successful open, so pending text implies an open batchFile_.
    if (batchFile_ != INVALID_HANDLE_VALUE && !batchText_.empty())
        WriteWhole(batchFile_, batchText_.data(), static_cast<DWORD>(batchText_.size() * sizeof(WCHAR)));
    batchText_.clear();
}

void CQVLogFileSettings::EndBatch() {
    // Flushing comes first because it needs the handle that is closed below. Without a batch
    // nothing happens, so the destructor may call this at any time.
    FlushBatch();
    batching_ = false;
    if (batchFile_ != INVALID_HANDLE_VALUE) CloseHandle(batchFile_);
    batchFile_ = INVALID_HANDLE_VALUE;
}

void CQVLogFileSettings::AppendNumbered(const WCHAR* text) {
    if (!started_) {
        // Every object starts its own file at its first numbered line, whatever size the previous
        // one had.
        started_ = 1;
        StartNewFile();
    }
    DWORD error = ERROR_SUCCESS;
    HANDLE file = OpenCurrentFile(error);
    ++writeCount_;
    if (file != INVALID_HANDLE_VALUE && writeCount_ % kSizeCheckEvery == 0) {
        FlushBatch();  // the size test counts every line before this one
        if (GetFileSize(file, nullptr) > maxSize_) {
            CloseHandle(file);
            // Without this reset OpenCurrentFile would hand back the handle just closed.
            batchFile_ = INVALID_HANDLE_VALUE;
            StartNewFile();
            file = OpenCurrentFile(error);
        }
    } else if (file == INVALID_HANDLE_VALUE && !IsSharingFailure(error)) {
        // For example, the current file was deleted. After a lasting sharing failure no new file
        // is started, and this line is lost.
        StartNewFile();
        file = OpenCurrentFile(error);
    }
    if (file != INVALID_HANDLE_VALUE) {
        if (batching_) {
            batchText_.append(text);
        } else {
            WriteWhole(file, text, static_cast<DWORD>(qv::WideLength(text) * sizeof(WCHAR)));
            CloseHandle(file);
        }
    }
    // The count reaches 1000, gets its size test above and returns to 0, so tests stay exactly 100
    // lines apart.
    if (writeCount_ > kWriteCountWrap) writeCount_ = 0;
}

void CQVLogFileSettings::AppendExplicit(const WCHAR* text) {
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < kExplicitOpenAttempts; ++attempt) {
        if (attempt > 0) Sleep(kExplicitOpenPauseMs);
        // Opened without sharing and retried on any error: ten attempts with nine pauses of 200 ms
        // can hold the caller for about 1.8 seconds before the line is dropped.
        file = CreateFileW(fixedPath_.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file != INVALID_HANDLE_VALUE) break;
    }
    if (file == INVALID_HANDLE_VALUE) return;
    WriteWhole(file, text, static_cast<DWORD>(qv::WideLength(text) * sizeof(WCHAR)));
    CloseHandle(file);
}
