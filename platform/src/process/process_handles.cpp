// OpenProcess, TerminateProcess, GetExitCodeProcess, GetProcessId.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "proc_files.h"
#include "process_object.h"
#include "win/process.h"

using qv::process::detail::ProcessObject;

namespace {

// The shared pointer keeps the object alive even if another thread closes the handle meanwhile.
// Callers deal with the GetCurrentProcess value before they come here.
std::shared_ptr<ProcessObject> LookupProcess(HANDLE process) {
    auto object = qv::detail::LookupHandleAs<ProcessObject>(process);
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

// An exit status carries only eight bits: code 0x1234 would arrive as 0x34. The record written
// first keeps the full code. _exit skips exit handlers and static destructors.
[[noreturn]] void TerminateSelf(UINT exitCode) {
    if (const auto stat = qv::process::detail::ReadProcStat(::getpid()))
        qv::process::detail::WriteTerminationRecord(
            qv::process::detail::TerminationRecordPath(::getpid(), stat->startTime), exitCode);
    ::_exit(static_cast<int>(exitCode & 0xFF));
}

}  // namespace

// The requested access and the inherit flag are ignored. On failure the last error is the one
// FindOrOpenProcess set.
HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
    auto object = qv::process::detail::FindOrOpenProcess(static_cast<pid_t>(processId));
    if (!object) return nullptr;
    SetLastError(ERROR_SUCCESS);
    return qv::detail::InsertHandle(std::move(object));
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
    if (process == GetCurrentProcess()) TerminateSelf(exitCode);
    auto object = LookupProcess(process);
    if (!object) return FALSE;
    {
        std::lock_guard<std::mutex> guard(qv::detail::KernelLock());
        // A process known to have ended is refused. The lock covers only this test, so the record
        // file is written and the signal sent without holding up other users of the lock.
        if (object->RefreshLocked()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    if (object->Pid() == ::getpid()) TerminateSelf(exitCode);
    // Recorded first: whoever sees the end reads the code.
    qv::process::detail::WriteTerminationRecord(object->TerminationRecord(), exitCode);
    {
        std::lock_guard<std::mutex> guard(qv::detail::KernelLock());
        // A code from an earlier call is kept. When the object completes, this value is preferred
        // to the one in the record file.
        if (!object->TerminationCodeLocked()) object->SetTerminationCodeLocked(exitCode);
    }
    // The signal goes through the pidfd, so it cannot hit a stranger that has since been given the
    // same pid.
    if (::syscall(SYS_pidfd_send_signal, object->Pidfd(), SIGKILL, nullptr, 0) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (process == GetCurrentProcess()) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto object = LookupProcess(process);
    if (!object) return FALSE;
    // Needed because RefreshLocked may complete the object on the spot when the process is not a
    // child.
    std::lock_guard<std::mutex> guard(qv::detail::KernelLock());
    *exitCode = object->RefreshLocked() ? object->ExitCodeLocked() : STILL_ACTIVE;
    return TRUE;
}

// Also works after the process has ended, since the object remembers its pid. An unknown handle
// gives 0 with ERROR_INVALID_HANDLE.
DWORD GetProcessId(HANDLE process) {
    if (process == GetCurrentProcess()) return GetCurrentProcessId();
    auto object = LookupProcess(process);
    return object ? static_cast<DWORD>(object->Pid()) : 0;
}
