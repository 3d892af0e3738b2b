// Reading other processes through /proc: status line, executable, environment.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace qv::process::detail {

struct ProcStat {
    pid_t pid = 0;
    pid_t parent = 0;
    unsigned threads = 0;
    bool zombie = false;  // ended, not yet reaped by its parent
    // Clock ticks after boot: with the pid, a process's identity (pids are reused).
    unsigned long long startTime = 0;
    // Where the environment ends; 0 while an exec is building the new image
    // (and when the process is not ours to read).
    unsigned long long environmentEnd = 0;
    bool kernelThread = false;
    std::string command;  // the kernel's short name (comm)
};

// Nothing when the process does not exist (or ended while being read).
std::optional<ProcStat> ReadProcStat(pid_t pid);
// The executable's path; empty when it cannot be read (another user's process, a kernel thread).
std::string ReadExecutablePath(pid_t pid);
// The environment the process started with; nothing when it cannot be read.
// A process caught inside exec is waited for (briefly) until its new
// environment is there.
std::optional<std::vector<std::string>> ReadEnvironment(pid_t pid);
// The process's arguments; empty when they cannot be read.
std::vector<std::string> ReadArguments(pid_t pid);
// Every pid of /proc, ascending.
std::vector<pid_t> ListProcesses();

// The value of NAME in "NAME=value" entries; nothing when missing.
std::optional<std::string> FindVariable(const std::vector<std::string>& environment, const std::string& name);

}  // namespace qv::process::detail
