// The crash hooks: a process-wide unhandled-exception filter and a
// per-thread structured-exception translator, both handing the fault to
// WriteCrashReport on the faulting thread. A fault inside a report on the
// same thread makes no second report (a per-thread re-entry counter).
#pragma once

#include <string>

#include "win/errhandlingapi.h"
#include "win/types.h"

// Called at the start of every thread that runs framework code. The first
// call in the process makes the crash-report settings, allocates the
// thread-local slot and installs the filter; every call gives the thread its
// re-entry record, its alternate signal stack and the translator.
// Thread-safe; not async-signal-safe.
void InstallCrashHandlers();

namespace qv::crash {

// A report that hangs (a fault inside the allocator or a lock the report
// needs) ends the process after this long instead of keeping it forever. The
// filter gives the process its own SIGALRM handler and alarm back on return.
inline constexpr unsigned kReportDeadlineSeconds = 120;

struct ReentryRecord {
    DWORD depth = 0;
    DWORD reserved = 0;
};

// The hooks themselves (the filter runs inside the fault signal's handler).
LONG WINAPI CrashFilter(EXCEPTION_POINTERS* exceptionPointers);
void CrashTranslator(unsigned int code, EXCEPTION_POINTERS* exceptionPointers);

// For tests: the report writer the hooks call (WriteCrashReport by default).
using ReportWriter = bool (*)(EXCEPTION_POINTERS*, bool unhandled, std::u16string* dumpPath);
ReportWriter SetReportWriter(ReportWriter writer);

// The calling thread's re-entry record.
ReentryRecord& CurrentReentryRecord();

}  // namespace qv::crash
