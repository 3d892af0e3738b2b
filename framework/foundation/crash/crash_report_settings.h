// The crash-report settings of the process: where reports go, how dumps are
// numbered and how many are kept, and which modules are the product's own.
// Made once, when the crash handlers are installed, so that a fault reads
// them and does not build them.
#pragma once

#include <string>
#include <vector>

#include "win/registry.h"
#include "win/types.h"

namespace qv::crash {

inline constexpr DWORD kDefaultMaxDumps = 10;
inline constexpr DWORD kDumpNumberLimit = 999999;
// A rotation deletes at most this many numbers at once.
inline constexpr DWORD kMaxDeletionsPerDump = 1000;

// The dump counters as read from the registry: a value that is missing is
// marked so and keeps its default.
struct DumpCounterValues {
    bool haveMax = false;
    DWORD maxDumps = 0;
    bool haveFirst = false;
    DWORD firstDump = 0;
    bool haveLast = false;
    DWORD lastDump = 0;
};

struct DumpCounters {
    DWORD maxDumps = kDefaultMaxDumps;
    DWORD firstDump = 1;
    DWORD lastDump = 0;
};

// The clamps: "_mdmax" below 10 gives 10, above 999999 gives 999999; "_mdfirst"
// 0 or above 999999 gives 1; "_mdlast" 0 or above 999999 gives 0 and first 1;
// then a last below the first restarts both (first 1, last 0).
DumpCounters ClampDumpCounters(const DumpCounterValues& values);

// The number after `last` (after 999999 comes 1).
DWORD NextDumpNumber(DWORD last);

// The dump numbers a new dump makes obsolete: [from, to], empty when from >
// to. Computed signed, so a numbering that wrapped (last below first) deletes
// nothing, and at most kMaxDeletionsPerDump numbers (the newest of them).
struct DumpDeletion {
    LONG from = 1;
    LONG to = 0;
};
DumpDeletion DumpsToDelete(DWORD firstDump, DWORD lastDump, DWORD maxDumps);

class CrashReportSettings {
public:
    // Reads the program's name, the folder and the registry counters.
    CrashReportSettings();

    std::vector<std::u16string> moduleNames;  // lower case, without extension
    std::u16string folder;                    // with its trailing separator
    DWORD maxDumps = kDefaultMaxDumps;
    DWORD firstDump = 1;
    DWORD lastDump = 0;
    std::u16string registryKey = u"Software\\Quorvel";
    std::u16string currentDump;
    HKEY hive = HKEY_LOCAL_MACHINE;
    std::u16string exeName;

    // Stores lastDump as exeName + "_mdlast" (a failure is ignored).
    void StoreLastDump() const;
    // The dump path of number n: "%s%s_%06d.dmp".
    std::u16string DumpPath(DWORD number) const;
};

// The product's own modules besides the running program, in lower case
// without extension.
const std::vector<std::u16string>& ProductModuleNames();

}  // namespace qv::crash
