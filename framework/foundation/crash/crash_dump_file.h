// The part of a crash report from the fault to the closed dump. Everything
// here is async-signal-safe: no heap, no lock of the process, only system
// calls on paths prepared when the handlers were installed, so that a fault
// inside the allocator, SQLite or the logger still leaves its dump.
#pragma once

#include <cstddef>

#include "win/errhandlingapi.h"
#include "win/dbghelp.h"
#include "win/types.h"

namespace qv::crash {

inline constexpr std::size_t kCrashPathCapacity = 4096;

// "<folder>/<exe>_" as a POSIX path, made once (not async-signal-safe).
struct PreparedDumpPaths {
    char prefix[kCrashPathCapacity] = {};
    std::size_t prefixLength = 0;
    bool ready = false;
};
PreparedDumpPaths PrepareDumpPaths(const char16_t* normalizedFolder, const char16_t* exeName);

// "<prefix>NNNNNN.dmp" (six digits or more) and the notes path beside it.
// False when a path would not fit.
bool FormatDumpPaths(const PreparedDumpPaths& paths, DWORD number, char (&dumpPath)[kCrashPathCapacity],
                     char (&notesPath)[kCrashPathCapacity]);

// Writes the dump (replacing any file) with its trail of notes. False, with
// the dump removed, when the dump could not be written whole.
bool WriteDumpWithNotes(const char* dumpPath, const char* notesPath, EXCEPTION_POINTERS* pointers, bool unhandled,
                        MINIDUMP_TYPE type);

}  // namespace qv::crash
