#include "crash/crash_report.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "crash/bug_report.h"
#include "crash/call_stack_hash_walker.h"
#include "crash/dump_type.h"
#include "logging/qv_log.h"
#include "utilities/qv_file_version.h"
#include "utilities/qv_utilities.h"
#include "win/clock.h"
#include "win/dbghelp.h"
#include "win/file.h"
#include "win/format.h"
#include "win/kernel.h"
#include "win/module.h"
#include "win/stringconv.h"

namespace qv::crash {
namespace {

std::once_flag gSettingsOnce;
CrashReportSettings* gSettings = nullptr;
std::atomic<DWORD> gBugReportCounter{1};

// Appends one note (UTF-16, line feed, no byte-order mark) to the notes file.
void Note(const std::u16string& notesPath, const std::u16string& note) {
    HANDLE file = CreateFileW(notesPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::u16string line = note + u"\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size() * sizeof(char16_t)), &written, nullptr);
    CloseHandle(file);
}

BOOL CALLBACK DumpCallback(PVOID, PMINIDUMP_CALLBACK_INPUT input, PMINIDUMP_CALLBACK_OUTPUT output) {
    if (!input || !output) return FALSE;
    switch (input->CallbackType) {
    case ModuleCallback:
    case ThreadCallback:
    case ThreadExCallback:
    case IncludeThreadCallback:
    case IncludeModuleCallback:
        return TRUE;
    default:
        return FALSE;
    }
}

DWORD SecondsSince1970() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG units = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<DWORD>(units / 10'000'000ull - 11'644'473'600ull);
}

// Every file of the report numbered `number`.
void DeleteReport(const CrashReportSettings& settings, DWORD number) {
    const std::u16string dump = settings.DumpPath(number);
    DeleteFileW(dump.c_str());
    DeleteFileW((dump + u".dmpdebugger").c_str());
    DeleteFileW((dump + u".log").c_str());
    DeleteFileW(BugReportPathForDump(dump).c_str());
}

// The four numbers of the program file's version resource; zeros without one.
void ReadProgramVersion(BugReportFields& fields) {
    WCHAR program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    const CQVFileVersion version(program, false);
    fields.version[0] = version.major;
    fields.version[1] = version.minor;
    fields.version[2] = version.release;
    fields.version[3] = version.build;
}

void WriteBugReportWithTexts(const std::u16string& dumpPath, EXCEPTION_POINTERS* pointers, std::u16string_view hash,
                             std::u16string_view stack) {
    CrashReportSettings& settings = Settings();
    BugReportFields fields;
    DescribeException(pointers, fields);
    fields.hash = hash;
    fields.stack = stack;
    fields.time = SecondsSince1970();
    CQVUtilities::GetProgramFileName(fields.programName);
    ReadProgramVersion(fields);
    const std::u16string path =
        dumpPath.empty() ? qv::FormatWide(u"%s\\BR_%s_%u%i.xml", settings.folder.c_str(), fields.programName.c_str(),
                                          fields.time, static_cast<int>(gBugReportCounter.fetch_add(1)))
                         : BugReportPathForDump(dumpPath);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string content = ToAnsi(BugReportXml(fields));
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

void MakeSettings() {
    std::call_once(gSettingsOnce, [] { gSettings = new CrashReportSettings(); });
}

CrashReportSettings& Settings() {
    MakeSettings();
    return *gSettings;
}

}  // namespace qv::crash

using namespace qv::crash;

bool WriteMinidump(EXCEPTION_POINTERS* pointers, const std::u16string& dumpPath, bool unhandled) {
    const std::u16string notes = dumpPath + u".dmpdebugger";
    Note(notes, u"About to create file...");
    HANDLE file = CreateFileW(dumpPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    Note(notes, u"File Created!");
    Note(notes, u"About to zero mdei memory...");
    MINIDUMP_EXCEPTION_INFORMATION exception{};
    Note(notes, u"Memory mdei zeroed.");
    exception.ThreadId = GetCurrentThreadId();
    exception.ExceptionPointers = pointers;
    exception.ClientPointers = FALSE;
    Note(notes, u"About to zero musi memory...");
    MINIDUMP_USER_STREAM_INFORMATION userStreams{};
    Note(notes, u"Memory mdei zeroed.");
    Note(notes, u"About to zero mci memory...");
    MINIDUMP_CALLBACK_INFORMATION callback{};
    Note(notes, u"Memory mci zeroed.");
    Note(notes, u"About to set callback...");
    callback.CallbackRoutine = &DumpCallback;
    callback.CallbackParam = nullptr;
    Note(notes, u"Callback set.");
    if (unhandled) Note(notes, u"Larger dump is set.");
    const MINIDUMP_TYPE type = DumpTypeFor(unhandled, LoadedDebugHelpVersionIndex());

    Note(notes, u"About to call MiniDumpWriteDump.");
    // Handles at full width: the build is 64-bit.
    Note(notes, qv::FormatWide(u"ProcessHandle: 0x%I64X ProcessId: %d HFile: 0x%I64X MINIDUMP_TYPE: 0x%X",
                               reinterpret_cast<ULONGLONG>(GetCurrentProcess()), GetCurrentProcessId(),
                               reinterpret_cast<ULONGLONG>(file), static_cast<DWORD>(type)));
    const BOOL result = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, type,
                                          pointers ? &exception : nullptr, &userStreams, unhandled ? &callback : nullptr);
    const DWORD error = GetLastError();
    Note(notes, u"MiniDumpWriteDump finished.");
    Note(notes, u"about to close handle...");
    CloseHandle(file);
    Note(notes, u"Handle closed.");
    if (!result) {
        Note(notes, u"DELETING dump file because the return value was 0!!!!");
        Note(notes, qv::FormatWide(u"0x%X", error));
        DeleteFileW(dumpPath.c_str());
    }
    return result != FALSE;
}

void WriteBugReport(const std::u16string& dumpPath, EXCEPTION_POINTERS* pointers) {
    CCallStackHashWalker walker(Settings().moduleNames);
    walker.ShowCallstack(GetCurrentThread(), pointers ? pointers->ContextRecord : nullptr);
    WriteBugReportWithTexts(dumpPath, pointers, walker.Signature(), walker.StackText());
}

bool WriteCrashReport(EXCEPTION_POINTERS* pointers, bool unhandled, std::u16string* dumpPath) {
    CrashReportSettings& settings = Settings();
    // The walk comes first, while nothing of the report has touched the stack
    // it reads; its texts go to the log and to the bug report.
    CCallStackHashWalker walker(settings.moduleNames);
    walker.ShowCallstack(GetCurrentThread(), pointers ? pointers->ContextRecord : nullptr);
    const std::u16string signature(walker.Signature());
    QVLOG(QV_LOG_EXCEPTION, QV_LOGCAT_GENRL, "WriteCrashReport",
          u"%s exception 0x%08X at 0x%016I64X, signature \"%s\"", unhandled ? u"Unhandled" : u"Structured",
          pointers && pointers->ExceptionRecord ? pointers->ExceptionRecord->ExceptionCode : 0,
          pointers && pointers->ExceptionRecord ? reinterpret_cast<ULONGLONG>(pointers->ExceptionRecord->ExceptionAddress)
                                                : 0ull,
          signature.c_str());

    bool written = false;
    std::u16string path;
    for (int attempt = 0; attempt < 10 && path.empty(); ++attempt) {
        settings.lastDump = NextDumpNumber(settings.lastDump);
        settings.StoreLastDump();
        path = settings.DumpPath(settings.lastDump);
        if (!path.empty()) DeleteFileW(path.c_str());
        settings.currentDump = path;
    }
    if (!path.empty()) {
        written = WriteMinidump(pointers, path, unhandled);
        if (dumpPath) *dumpPath = path;
    }
    if (written) {
        const DumpDeletion deletion = DumpsToDelete(settings.firstDump, settings.lastDump, settings.maxDumps);
        for (LONG number = deletion.from; number <= deletion.to; ++number)
            DeleteReport(settings, static_cast<DWORD>(number));
    }
    CQVLog::DumpLogBuffer(settings.currentDump.c_str());
    WriteBugReportWithTexts(settings.currentDump, pointers, walker.Signature(), walker.StackText());
    return written;
}
