#include "process_identity.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qv::files {
namespace {

// Start time and state of a process, from /proc/<pid>/stat. False when the
// process does not exist.
bool ReadProcessStat(pid_t pid, std::uint64_t* startTime, char* state) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    // The command name may hold spaces and parentheses: fields restart after
    // the last ')'. Field 3 is the state, field 22 the start time.
    const char* p = std::strrchr(text, ')');
    if (!p) return false;
    ++p;
    int field = 2;
    const char* token = nullptr;
    while (*p && field < 22) {
        while (*p == ' ') ++p;
        token = p;
        ++field;
        if (field == 3) *state = *token;
        while (*p && *p != ' ') ++p;
    }
    if (field != 22 || !token) return false;
    *startTime = std::strtoull(token, nullptr, 10);
    return true;
}

// Threads racing to fill these in store the same values.
std::atomic<bool> g_selfKnown{false};
std::atomic<pid_t> g_selfPid{0};
std::atomic<std::uint64_t> g_selfStart{0};

void ForgetSelf() { g_selfKnown.store(false, std::memory_order_release); }

}  // namespace

ProcessIdentity OwnProcess() {
    if (!g_selfKnown.load(std::memory_order_acquire)) {
        static std::once_flag atFork;
        std::call_once(atFork, [] { ::pthread_atfork(nullptr, nullptr, &ForgetSelf); });
        const pid_t pid = ::getpid();
        std::uint64_t start = 0;
        char state = 0;
        ReadProcessStat(pid, &start, &state);
        g_selfPid.store(pid, std::memory_order_relaxed);
        g_selfStart.store(start, std::memory_order_relaxed);
        g_selfKnown.store(true, std::memory_order_release);
    }
    return ProcessIdentity{g_selfPid.load(std::memory_order_relaxed), g_selfStart.load(std::memory_order_relaxed)};
}

bool IsAlive(const ProcessIdentity& process) {
    const ProcessIdentity self = OwnProcess();
    if (process.pid == self.pid) return process.startTime == self.startTime;
    std::uint64_t start = 0;
    char state = 0;
    if (!ReadProcessStat(process.pid, &start, &state)) return false;
    // A zombie has closed all its files already.
    return start == process.startTime && state != 'Z' && state != 'X';
}

}  // namespace qv::files
