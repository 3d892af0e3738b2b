/*
 * Turns the debug-help library's version into an index and the index into minidump flags.
 */
#include "crash/dump_type.h"

namespace qv::crash {

int DebugHelpVersionIndex(bool haveVersion, DWORD major, DWORD minor) {
    if (!haveVersion) return 0;
    // The order matters and is not numeric: DumpTypeFor compares positions, so sorting this table
    // would change the flags. Version 6.1 makes code 61 and index 7; 5.2 makes 52 and index 8;
    // 10.0 makes 100, is not listed and gives 14.
    static const DWORD kCodes[] = {50, 10, 20, 30, 51, 40, 60, 61, 52, 62, 63, 64, 65, 66};
    const DWORD code = 10 * major + minor;
    for (int i = 0; i < static_cast<int>(sizeof(kCodes) / sizeof(kCodes[0])); ++i)
        if (kCodes[i] == code) return i;
    return code > 50 ? 14 : 0;
}

MINIDUMP_TYPE DumpTypeFor(bool unhandled, int versionIndex) {
    if (!unhandled) return MiniDumpNormal;
    DWORD type = MiniDumpWithDataSegs | MiniDumpWithHandleData;
    if (versionIndex > 4) type |= MiniDumpWithUnloadedModules;
    if (versionIndex > 7)
        type |= MiniDumpWithPrivateReadWriteMemory | MiniDumpWithFullMemoryInfo | MiniDumpWithThreadInfo;
    return static_cast<MINIDUMP_TYPE>(type);
}

int LoadedDebugHelpVersionIndex() {
    DLLVERSIONINFO info;
    const bool have = SUCCEEDED(qv::dbghelp::DllGetVersion(&info));
    return DebugHelpVersionIndex(have, info.dwMajorVersion, info.dwMinorVersion);
}

}  // namespace qv::crash
