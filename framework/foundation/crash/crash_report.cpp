#include "crash/crash_report.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "crash/bug_report.h"
#include "crash/call_stack_hash_walker.h"
#include "crash/crash_dump_file.h"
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
#include "win/utf.h"

namespace qv::crash {
namespace {

std::once_flag gSettingsOnce;
CrashReportSettings* gSettings = nullptr;
// Made with the settings, so that a fault only formats a number into them.
PreparedDumpPaths gDumpPaths;
int gDebugHelpVersionIndex = 0;
std::atomic<DWORD> gBugReportCounter{1};

// Takes the next dump number without a lock: two faults at once get two numbers.
DWORD TakeDumpNumber(CrashReportSettings& settings) {
    std::atomic_ref<DWORD> last(settings.lastDump);
    DWORD current = last.load(std::memory_order_acquire);
    while (!last.compare_exchange_weak(current, NextDumpNumber(current), std::memory_order_acq_rel)) {
    }
    return NextDumpNumber(current);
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
    std::call_once(gSettingsOnce, [] {
        gSettings = new CrashReportSettings();
        gDumpPaths = PrepareDumpPaths(CQVUtilities::NormalizeFolder(gSettings->folder).c_str(),
                                      gSettings->exeName.c_str());
        gDebugHelpVersionIndex = LoadedDebugHelpVersionIndex();
    });
}

CrashReportSettings& Settings() {
    MakeSettings();
    return *gSettings;
}

}  // namespace qv::crash

using namespace qv::crash;

bool WriteMinidump(EXCEPTION_POINTERS* pointers, const std::u16string& dumpPath, bool unhandled) {
    MakeSettings();
    std::string dump = qv::ToUtf8(dumpPath);
    for (char& c : dump)
        if (c == '\\') c = '/';
    const std::string notes = dump + ".dmpdebugger";
    return WriteDumpWithNotes(dump.c_str(), notes.c_str(), pointers, unhandled,
                              DumpTypeFor(unhandled, gDebugHelpVersionIndex));
}

void WriteBugReport(const std::u16string& dumpPath, EXCEPTION_POINTERS* pointers) {
    CCallStackHashWalker walker(Settings().moduleNames);
    walker.ShowCallstack(GetCurrentThread(), pointers ? pointers->ContextRecord : nullptr);
    WriteBugReportWithTexts(dumpPath, pointers, walker.Signature(), walker.StackText());
}

bool WriteCrashReport(EXCEPTION_POINTERS* pointers, bool unhandled, std::u16string* dumpPath) {
    CrashReportSettings& settings = Settings();
    // From the fault to the closed dump: no heap, no lock, no logger (see
    // crash_dump_file.h). The fault's thread may hold any of them.
    const DWORD number = TakeDumpNumber(settings);
    char dump[kCrashPathCapacity];
    char notes[kCrashPathCapacity];
    const bool havePath = FormatDumpPaths(gDumpPaths, number, dump, notes);
    const bool written = havePath && WriteDumpWithNotes(dump, notes, pointers, unhandled,
                                                        DumpTypeFor(unhandled, gDebugHelpVersionIndex));

    // The rest allocates, reads the registry and asks the logger's writer
    // thread for its ring; the crash filter's deadline bounds it.
    settings.StoreLastDump();
    settings.currentDump = havePath ? settings.DumpPath(number) : std::u16string();
    if (dumpPath && havePath) *dumpPath = settings.currentDump;
    if (written) {
        const DumpDeletion deletion = DumpsToDelete(settings.firstDump, number, settings.maxDumps);
        for (LONG old = deletion.from; old <= deletion.to; ++old) DeleteReport(settings, static_cast<DWORD>(old));
    }
    // The faulting thread's stack is left as it was (a fault's report runs on
    // the alternate signal stack), so the walk may come after the dump.
    CCallStackHashWalker walker(settings.moduleNames);
    walker.ShowCallstack(GetCurrentThread(), pointers ? pointers->ContextRecord : nullptr);
    const std::u16string signature(walker.Signature());
    // Handed over only when the ring has room: the writer thread may be the
    // thread that faulted, or stuck, and the report must not wait for it.
    CQVLog::WriteWithoutWaiting(
        QV_LOG_EXCEPTION, QV_LOGCAT_GENRL, "WriteCrashReport", u"%s exception 0x%08X at 0x%016I64X, signature \"%s\"",
        unhandled ? u"Unhandled" : u"Structured",
        pointers && pointers->ExceptionRecord ? pointers->ExceptionRecord->ExceptionCode : 0,
        pointers && pointers->ExceptionRecord ? reinterpret_cast<ULONGLONG>(pointers->ExceptionRecord->ExceptionAddress)
                                              : 0ull,
        signature.c_str());
    CQVLog::DumpLogBuffer(settings.currentDump.c_str());
    WriteBugReportWithTexts(settings.currentDump, pointers, walker.Signature(), walker.StackText());
    return written;
}
