/*
 * Finds, awaits and ends processes by executable name. GetProcessIdFromName takes a new snapshot
 * at each call, and the waiting and killing loops call it again after every step instead of
 * keeping a list, so they also notice instances started meanwhile. ShutDownProcess reports its
 * outcome only to the log; KillAllProcessesWithName judges success by looking again.
 */
#include "logging/qv_function_trace.h"
#include "logging/qv_log.h"
#include "utilities/qv_utilities.h"
#include "win/casefold.h"
#include "win/clock.h"
#include "win/kernel.h"
#include "win/process.h"
#include "win/qv_status.h"
#include "win/tlhelp32.h"
#include "win/utf.h"

namespace {

constexpr DWORD kPollMs = 500;
constexpr DWORD kKillWaitMs = 10000;
constexpr int kKillRounds = 10;

}  // namespace

// Returns the first match in snapshot order. 0 stands for no match and also for a failed snapshot,
// which is logged.
DWORD CQVUtilities::GetProcessIdFromName(std::u16string_view name) {
    QVTRACE(QV_LOGCAT_GENRL, "CQVUtilities::GetProcessIdFromName");
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_GENRL, "CQVUtilities::GetProcessIdFromName",
              u"CreateToolhelp32Snapshot FAILED, GetLastError: %d", static_cast<int>(GetLastError()));
        return 0;
    }
    DWORD found = 0;
    PROCESSENTRY32W entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        // The entry holds the file name without its folder, so the name asked for must have that
        // form too, extension included.
        if (!qv::EqualsNoCase(qv::WideView(entry.szExeFile), name)) continue;
        found = entry.th32ProcessID;
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_GENRL, "CQVUtilities::GetProcessIdFromName",
              u"Found an instance of [%s] is currently running with PID: %d", entry.szExeFile,
              static_cast<int>(found));
        break;
    }
    CloseHandle(snapshot);
    return found;
}

HRESULT CQVUtilities::WaitForProcessNotRunning(std::u16string_view name, DWORD seconds) {
    QVTRACE(QV_LOGCAT_GENRL, "CQVUtilities::WaitForProcessNotRunning");
    // A view need not end in a null character, which %s relies on; the copy does.
    const std::u16string text(name);
    // Widened before multiplying: from 4294968 seconds on, the product no longer fits in 32 bits.
    const ULONGLONG limit = static_cast<ULONGLONG>(seconds) * 1000;
    ULONGLONG waited = 0;
    for (;;) {
        const DWORD processId = GetProcessIdFromName(name);
        if (processId == 0) return S_OK;
        // Tested after the look, so 0 seconds still means one look. With 1 second there are looks
        // at 0, 500 and 1000 ms and two sleeps between them.
        if (waited >= limit) return QV_E_PROCESS_STILL_RUNNING;
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_GENRL, "CQVUtilities::WaitForProcessNotRunning",
              u"Process [%s] is still running. ID: %d", text.c_str(), static_cast<int>(processId));
        Sleep(kPollMs);
        // Counts the sleeps alone; the time spent on snapshots comes on top, so the real wait can
        // be longer than asked.
        waited += kPollMs;
    }
}

void CQVUtilities::ShutDownProcess(DWORD processId) {
    QVTRACE(QV_LOGCAT_GENRL, "CQVUtilities::ShutDownProcess");
    const HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
    // The process may have ended since its id was found, or may refuse the access; either way
    // there is nothing to close.
    if (process == nullptr) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_GENRL, "CQVUtilities::ShutDownProcess",
              u"Unable to kill.  Failed to open process [%d] Error: %d.", static_cast<int>(processId),
              static_cast<int>(GetLastError()));
        return;
    }
    QVLOG(QV_LOG_ERROR, QV_LOGCAT_GENRL, "CQVUtilities::ShutDownProcess", u"Attempting to Kill unresponsive process %d...",
          static_cast<int>(processId));
    // The code it would read now is STILL_ACTIVE; ending with that would make
    // it look alive to everyone who reads its exit code afterwards.
    TerminateProcess(process, kKilledExitCode);
    // TerminateProcess only starts the ending, so the handle is waited on before success is
    // logged. A refused termination also shows up here, as a timeout.
    if (WaitForSingleObject(process, kKillWaitMs) == WAIT_OBJECT_0) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_GENRL, "CQVUtilities::ShutDownProcess", u"Process Killed successfully %d.",
              static_cast<int>(processId));
    } else {
        QVLOG(QV_LOG_CRITICAL, QV_LOGCAT_GENRL, "CQVUtilities::ShutDownProcess", u"Unable to kill process %d.",
              static_cast<int>(processId));
    }
    CloseHandle(process);
}

HRESULT CQVUtilities::KillAllProcessesWithName(std::u16string_view name) {
    QVTRACE(QV_LOGCAT_GENRL, "CQVUtilities::KillAllProcessesWithName");
    const std::u16string text(name);
    int killed = 0;
    DWORD processId = GetProcessIdFromName(name);
    // Limits the work when a process cannot be ended or keeps coming back: at most 10 rounds, each
    // waiting up to 10 seconds in ShutDownProcess, so about 100 seconds in the worst case.
    while (processId != 0 && killed < kKillRounds) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_GENRL, "CQVUtilities::KillAllProcessesWithName", u"Process %s is running. ID: %d",
              text.c_str(), static_cast<int>(processId));
        ShutDownProcess(processId);
        // Counts attempts, whether or not the process ended.
        ++killed;
        processId = GetProcessIdFromName(name);
    }
    // Judged by a last look, so ten processes that are all gone are a success.
    if (processId != 0) {
        QVLOG(QV_LOG_CRITICAL, QV_LOGCAT_GENRL, "CQVUtilities::KillAllProcessesWithName",
              u"Process %s is still hanging around despite all my best efforts.", text.c_str());
        return E_FAIL;
    }
    if (killed == 0) {
        QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "CQVUtilities::KillAllProcessesWithName",
              u"No processes named %s are running.", text.c_str());
    } else if (killed == 1) {
        QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "CQVUtilities::KillAllProcessesWithName",
              u"Killed 1 instance of %s.  I think there are no more running.", text.c_str());
    } else {
        QVLOG(QV_LOG_INFO, QV_LOGCAT_GENRL, "CQVUtilities::KillAllProcessesWithName",
              u"Multiple processes named %s have been killed.  I think I got them all.", text.c_str());
    }
    return S_OK;
}
