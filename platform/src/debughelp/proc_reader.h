// Small readers of /proc for the dump: thread ids, a blocked thread's stack
// and instruction pointers, thread and process times, open descriptors.
// Plain system calls into fixed buffers: async-signal-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::dbghelp {

// Reads a whole small file into `buffer` (terminated); the length, -1 on error.
long ReadSmallFile(const char* path, char* buffer, std::size_t capacity);

// Calls `visit(number, context)` for each numeric entry of a /proc folder
// ("/proc/self/task", "/proc/self/fd"). False when it cannot be listed.
using NumberVisitor = void (*)(std::uint32_t number, void* context);
bool ForEachNumberedEntry(const char* folder, NumberVisitor visit, void* context);

// The stack and instruction pointers of a thread blocked in the kernel, from
// /proc/self/task/<tid>/syscall. False while it runs (or cannot be read).
bool BlockedThreadRegisters(std::uint32_t threadId, std::uint64_t& stackPointer, std::uint64_t& instructionPointer);

struct TaskTimes {
    std::uint64_t userTicks = 0;
    std::uint64_t kernelTicks = 0;
    std::uint64_t startTicks = 0;  // since boot
};
// From /proc/self/stat (threadId 0) or /proc/self/task/<tid>/stat.
bool ReadTaskTimes(std::uint32_t threadId, TaskTimes& times);
// Seconds since 1970 at boot, from /proc/stat.
std::uint64_t BootTime();
inline constexpr std::uint64_t kTicksPerSecond = 100;  // USER_HZ on Linux

// "/proc/self/<rest><number><suffix>" into `buffer`.
void ProcPath(char* buffer, std::size_t capacity, const char* rest, std::uint32_t number, const char* suffix);

}  // namespace qv::dbghelp
