/*
 * Walks a snapshot of the running processes until a name matches; if no snapshot can be taken, the
 * answer is "not running".
 */
#include "process_lookup.h"

#include "win/casefold.h"
#include "win/kernel.h"
#include "win/tlhelp32.h"
#include "win/utf.h"

namespace qv::installhelper {

bool IsProcessRunning(std::u16string_view executableName) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    bool running = false;
    PROCESSENTRY32W entry;
    // After a match the step still fetches one more entry before `!running` ends the loop.
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !running; more = Process32NextW(snapshot, &entry)) {
        running = qv::EqualsNoCase(qv::WideView(entry.szExeFile), executableName);
    }
    CloseHandle(snapshot);
    return running;
}

}  // namespace qv::installhelper
