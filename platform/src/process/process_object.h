// The kernel object behind a process handle, and the table that gives every
// handle to one process (same pid, same start time) the same object.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "win/detail/waitable.h"

namespace qv::process::detail {

class ProcessObject : public qv::detail::CompletionObject {
public:
    // Takes `pidfd`. `child`: started by this process and reaped by the reaper.
    ProcessObject(pid_t pid, int pidfd, unsigned long long startTime, bool child);
    ~ProcessObject() override;
    ProcessObject(const ProcessObject&) = delete;
    ProcessObject& operator=(const ProcessObject&) = delete;

    bool IsReadyLocked(const qv::detail::WaitContext& waiter) override;
    // Another process's end wakes nobody here: waits poll its pidfd.
    bool NeedsPolling() const override { return !child_; }

    pid_t Pid() const { return pid_; }
    int Pidfd() const { return pidfd_; }
    unsigned long long StartTime() const { return startTime_; }
    // Fixed when the object is made: the machine root of the process that
    // opened it, which tests may switch while the reaper thread reads.
    const std::string& TerminationRecord() const { return terminationRecord_; }
    bool IsChild() const { return child_; }

    // With KernelLock held: completes a process that is not a child once its
    // pidfd reports the end. True when it has ended.
    bool RefreshLocked();
    // With KernelLock held: the code TerminateProcess asked for, if any.
    void SetTerminationCodeLocked(DWORD code) { terminationCode_ = code; }
    std::optional<DWORD> TerminationCodeLocked() const { return terminationCode_; }

private:
    pid_t pid_;
    int pidfd_;
    unsigned long long startTime_;
    std::string terminationRecord_;
    bool child_;
    std::optional<DWORD> terminationCode_;
};

// The object of a child just started (pidfd already open): registered with
// the reaper, which completes it with the child's exit code.
std::shared_ptr<ProcessObject> AdoptChild(pid_t pid, int pidfd);
// The object of a running process: the known one, or a new one. Null with
// ERROR_INVALID_PARAMETER when no process has the pid.
std::shared_ptr<ProcessObject> FindOrOpenProcess(pid_t pid);

// The Windows exit code of a process that ended with `status` (its exit
// status, or its signal when `signalled`), given what TerminateProcess recorded.
DWORD ExitCodeFromStatus(int status, bool signalled, std::optional<DWORD> recorded);

// Termination records in the run folder, so that every process of the machine
// reads the code TerminateProcess gave.
std::string TerminationRecordPath(pid_t pid, unsigned long long startTime);
void WriteTerminationRecord(const std::string& path, DWORD code);
std::optional<DWORD> ReadTerminationRecord(const std::string& path);

int OpenPidfd(pid_t pid);

}  // namespace qv::process::detail
