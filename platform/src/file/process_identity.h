// Who holds an open in the share table: a process id with the process's start
// time, so a reused pid is told apart from the process that made the record.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace qv::files {

struct ProcessIdentity {
    pid_t pid = 0;
    std::uint64_t startTime = 0;  // clock ticks since boot, from /proc/<pid>/stat
};

// The start time of a process whose /proc entry could not be read.
constexpr std::uint64_t kUnknownStart = 0;

// This process, read once (and again in a forked child). Its start time is
// kUnknownStart while /proc cannot be read (no descriptor to spare): a record
// made with it would look like one of a gone process. Thread-safe.
ProcessIdentity OwnProcess();

// Whether the process still runs and may hold files: false when it is gone,
// a zombie (its files are closed already; not one whose first thread alone
// ended) or its pid now names another
// process. Reads /proc unless it is this process; when that fails for want of
// descriptors, a process with the pid counts as alive. Thread-safe.
bool IsAlive(const ProcessIdentity& process);

}  // namespace qv::files
