/*
 * Finds the parent's executable name with two passes over the process list: the first reads the
 * parent's id from this process's own entry, the second looks that id up. A parent that has
 * already ended leaves the name empty, and the result is still S_OK.
 */
#include "logging/qv_log.h"
#include "utilities/qv_utilities.h"
#include "win/kernel.h"
#include "win/tlhelp32.h"
#include "win/utf.h"

namespace {

// Calls `visit` for each process of one snapshot until it answers true.
template <typename Visit>
void ForEachProcess(Visit visit) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        // Leaves the loop but not the function, so the snapshot is closed on this path too.
        if (visit(entry)) break;
    }
    CloseHandle(snapshot);
}

}  // namespace

HRESULT CQVUtilities::GetParentProcessName(std::u16string& name) {
    name.clear();
    const DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    ForEachProcess([&](const PROCESSENTRY32W& entry) {
        if (entry.th32ProcessID != self) return false;
        parent = entry.th32ParentProcessID;
        return true;
    });
    // Stays 0 when the snapshot failed or held no entry for this process.
    if (parent != 0) {
        ForEachProcess([&](const PROCESSENTRY32W& entry) {
            if (entry.th32ProcessID != parent) return false;
            name = qv::WideView(entry.szExeFile);
            return true;
        });
    }
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_GENRL, "CQVUtilities::GetParentProcessName", u"Parent is %s", name.c_str());
    return S_OK;
}
