// Which minidump a report writes, by the debug-help library's version.
#pragma once

#include "win/dbghelp.h"
#include "win/types.h"

namespace qv::crash {

// The version index: the position of 10 x major + minor in the list 50, 10,
// 20, 30, 51, 40, 60, 61, 52, 62, 63, 64, 65, 66; a code not listed gives 14
// when above 50, else 0; no version at all gives 0.
int DebugHelpVersionIndex(bool haveVersion, DWORD major, DWORD minor);

// 0 for a fault the translator reports; for an unhandled one data segments
// and handles (0x5), unloaded modules above index 4 (0x20), private
// read-write memory, full memory information and thread information above
// index 7 (0x1A00).
MINIDUMP_TYPE DumpTypeFor(bool unhandled, int versionIndex);

// The index of this process's debug-help library.
int LoadedDebugHelpVersionIndex();

}  // namespace qv::crash
