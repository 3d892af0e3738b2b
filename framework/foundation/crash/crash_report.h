// The report writer the crash hooks call: for one fault a numbered minidump,
// its trail of progress notes, the logger's ring and a bug report, in
// "Quorvel\BugReports" under the common application-data folder.
//
// It runs on the faulting thread (on its alternate signal stack for a real
// fault). The way from the fault to the closed dump is async-signal-safe (no
// heap, no lock, no logger: crash_dump_file.h); only then does the report
// allocate, write the registry counter, hand its line to the logger without
// waiting, ask the writer thread for its ring and write the bug report.
#pragma once

#include <string>

#include "crash/crash_report_settings.h"
#include "win/errhandlingapi.h"

// Writes one report; true when the minidump was written. `dumpPath` (may be
// null) receives the dump's path.
bool WriteCrashReport(EXCEPTION_POINTERS* exceptionPointers, bool unhandled, std::u16string* dumpPath);

// The minidump alone, with its notes file (dump path + ".dmpdebugger").
bool WriteMinidump(EXCEPTION_POINTERS* exceptionPointers, const std::u16string& dumpPath, bool unhandled);

// The bug report of a dump (or, with an empty path, "BR_<program>_<time><n>.xml").
void WriteBugReport(const std::u16string& dumpPath, EXCEPTION_POINTERS* exceptionPointers);

namespace qv::crash {

// The settings of the process: made by InstallCrashHandlers (or by the first
// report of a process that never installed them).
CrashReportSettings& Settings();
void MakeSettings();

}  // namespace qv::crash
