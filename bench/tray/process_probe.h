// What a running program costs, read from /proc: its resident memory and
// where it lies, its threads' wake-ups, and what each thread runs.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace qv::bench {

// VmRSS in kB; 0 when the process is gone.
long ResidentKb(pid_t pid);

// Resident kB by mapping (a file's name, or "[heap]", "[anon]", "[stack]"),
// largest first.
std::vector<std::pair<std::string, long>> ResidentParts(pid_t pid);

// The shared libraries mapped, by file name (the loader and the vDSO aside).
std::vector<std::string> MappedLibraries(pid_t pid);

// Context switches (voluntary and not) of each thread so far.
std::map<pid_t, long> ThreadSwitches(pid_t pid);

// Processor time its live threads have run so far, in ms: unlike the time to
// the icon, it does not grow when other programs load the machine.
double CpuMilliseconds(pid_t pid);

// For each thread, the program's own functions on its stack, innermost
// first ("A < B < C"), read once with gdb; empty when gdb cannot attach.
std::map<pid_t, std::string> ThreadNames(pid_t pid);

}  // namespace qv::bench
