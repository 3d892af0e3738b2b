/*
 * Keeps the dump numbering within its limits and works out which old dumps a new one pushes out.
 * It is plain arithmetic on its arguments and touches neither registry nor files.
 */
#include "crash/crash_report_settings.h"

namespace qv::crash {

DumpCounters ClampDumpCounters(const DumpCounterValues& values) {
    DumpCounters counters;
    if (values.haveMax)
        counters.maxDumps = values.maxDumps < kDefaultMaxDumps   ? kDefaultMaxDumps
                            : values.maxDumps > kDumpNumberLimit ? kDumpNumberLimit
                                                                 : values.maxDumps;
    if (values.haveFirst)
        counters.firstDump = values.firstDump == 0 || values.firstDump > kDumpNumberLimit ? 1 : values.firstDump;
    if (values.haveLast) {
        if (values.lastDump == 0 || values.lastDump > kDumpNumberLimit) {
            counters.lastDump = 0;
            counters.firstDump = 1;
        } else {
            counters.lastDump = values.lastDump;
        }
    }
    // A missing last number is still 0 here, so a first number stored without it also falls back
    // to 1.
    if (counters.lastDump < counters.firstDump) {
        counters.firstDump = 1;
        counters.lastDump = 0;
    }
    return counters;
}

DWORD NextDumpNumber(DWORD last) { return last >= kDumpNumberLimit ? 1 : last + 1; }

DumpDeletion DumpsToDelete(DWORD firstDump, DWORD lastDump, DWORD maxDumps) {
    const LONG first = static_cast<LONG>(firstDump);
    const LONG kept = static_cast<LONG>(lastDump) - first + 1;
    DumpDeletion deletion;
    if (kept <= static_cast<LONG>(maxDumps)) return deletion;
    // First 1, last 15 and maximum 10 give kept 15 and end 6, so 1 to 5 go.
    const LONG end = first + (kept - static_cast<LONG>(maxDumps));  // one past the last to delete
    // First 1, last 2000 and maximum 10 give end 1991; the cap then moves the start from 1 to 991.
    deletion.from = end - first > static_cast<LONG>(kMaxDeletionsPerDump) ? end - static_cast<LONG>(kMaxDeletionsPerDump)
                                                                          : first;
    deletion.to = end - 1;
    return deletion;
}

}  // namespace qv::crash
