// One log file series of the writer thread: either the module's numbered,
// rotating UTF-16 files "<folder><exe>_<module>_<nnnnnn>.log", or a fixed file
// that is appended to and never rotated (the QA log).
//
// Counters live in the registry under Software\Quorvel\Log, named after the
// running program's file name: "<exe>_lfmax", "<exe>_lffirst" and
// "<exe>_lfmaxsize" in HKLM, "<exe>_lflast" in HKCU (written at every new file).
//
// Only the logger's writer thread calls these operations, and nothing here
// logs.
#pragma once

#include <string>

#include "win/types.h"

class CQVLogFileSettings {
public:
    // Reads the registry counters and makes the log folder
    // ("Quorvel\Logs" under the common application-data folder).
    CQVLogFileSettings();
    ~CQVLogFileSettings() { EndBatch(); }
    CQVLogFileSettings(const CQVLogFileSettings&) = delete;
    CQVLogFileSettings& operator=(const CQVLogFileSettings&) = delete;

    // Refused (returns 1) once a numbered line was written; a path makes the
    // settings append to that file, null returns to numbered files.
    HRESULT SetExplicitPath(const WCHAR* path);
    HRESULT SetModuleName(const WCHAR* name);
    // Writes one finished line; returns S_OK (a line that cannot be written
    // is lost).
    HRESULT AppendLine(const WCHAR* text);

    // Between these two, the lines of numbered mode go through one opening of
    // the current file instead of one each, and are written together: before
    // every size test (every 100th line, which therefore sees each line
    // before it), before a rotation and at EndBatch. Texts, order, the size
    // test and rotation stay as line by line. The writer thread ends a batch
    // before it waits (and after at most a ring's worth of lines), so readers
    // see every line before the writer sleeps. The fixed file (the QA log) is
    // opened per line as ever.
    void BeginBatch();
    void EndBatch();

    // The full path of a numbered file.
    std::u16string FileName(DWORD number) const;

    const std::u16string& folder() const { return folder_; }
    const std::u16string& currentFile() const { return currentFile_; }
    const std::u16string& exeName() const { return exeName_; }
    DWORD maxSize() const { return maxSize_; }
    DWORD maxFiles() const { return maxFiles_; }
    DWORD first() const { return first_; }
    DWORD last() const { return last_; }

private:
    void AppendNumbered(const WCHAR* text);
    void AppendExplicit(const WCHAR* text);
    void StartNewFile();
    HANDLE OpenCurrentFile(DWORD& error);
    void FlushBatch();
    void StoreLast();
    std::u16string CounterName(const char16_t* suffix) const;

    DWORD explicitPath_ = 0;
    std::u16string folder_;
    DWORD maxSize_;
    DWORD maxFiles_;
    DWORD first_ = 1;
    DWORD last_ = 0;
    std::u16string registryKey_ = u"Software\\Quorvel\\Log";
    std::u16string currentFile_;
    std::u16string moduleName_ = u"module";
    std::u16string fixedPath_;
    std::u16string exeName_;
    DWORD started_ = 0;
    DWORD writeCount_ = 0;
    bool batching_ = false;
    HANDLE batchFile_ = INVALID_HANDLE_VALUE;  // the current file, open for the batch
    std::u16string batchText_;                 // lines of the batch not yet written
};
