// The floor for the crash path: a tracer outside the faulting process stops
// it with ptrace and writes the same streams (system, every thread's
// registers and the used part of its stack, the exception, modules, the
// modules' writable segments, resident private memory, memory ranges) to a
// file, without the minidump layout. What no dump writer does in less.
#pragma once

#include <string>

namespace qv::bench {

struct FloorResult {
    bool ok = false;
    double faultToClosedNs = 0;  // from the child's fault to the closed file
    double bytes = 0;            // size of the file
};

// Starts `child` ("<threads> --traced", see crash_bench_child.cpp), dumps it
// when it faults, then ends it.
FloorResult RunPtraceFloor(const std::string& child, int threads, const std::string& dumpPath);

}  // namespace qv::bench
