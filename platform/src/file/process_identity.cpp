#include "process_identity.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qv::files {
namespace {

enum class StatRead { kRead, kGone, kUnknown };

// What /proc/<pid>/stat tells of a process.
struct ProcessStat {
    std::uint64_t startTime = 0;
    char state = 0;    // of its first thread
    long threads = 0;  // still counting a first thread that ended
};

// kUnknown when the entry could not be read though it may be there (out of
// descriptors).
StatRead ReadProcessStat(pid_t pid, ProcessStat* stat) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ESRCH ? StatRead::kGone : StatRead::kUnknown;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    const int readError = errno;
    ::close(fd);
    if (n == 0 || (n < 0 && readError == ESRCH)) return StatRead::kGone;
    if (n < 0) return StatRead::kUnknown;
    text[n] = '\0';
    // The command name may hold spaces and parentheses: fields restart after
    // the last ')'. Field 3 is the state, 20 the thread count, 22 the start
    // time.
    const char* p = std::strrchr(text, ')');
    if (!p) return StatRead::kUnknown;
    ++p;
    int field = 2;
    const char* token = nullptr;
    while (*p && field < 22) {
        while (*p == ' ') ++p;
        token = p;
        ++field;
        if (field == 3) stat->state = *token;
        if (field == 20) stat->threads = std::strtol(token, nullptr, 10);
        while (*p && *p != ' ') ++p;
    }
    if (field != 22 || !token) return StatRead::kUnknown;
    stat->startTime = std::strtoull(token, nullptr, 10);
    return StatRead::kRead;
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
        ProcessStat stat;
        // Not remembered when unread: a later call tries again.
        if (ReadProcessStat(pid, &stat) != StatRead::kRead) return ProcessIdentity{pid, kUnknownStart};
        g_selfPid.store(pid, std::memory_order_relaxed);
        g_selfStart.store(stat.startTime, std::memory_order_relaxed);
        g_selfKnown.store(true, std::memory_order_release);
    }
    return ProcessIdentity{g_selfPid.load(std::memory_order_relaxed), g_selfStart.load(std::memory_order_relaxed)};
}

bool IsAlive(const ProcessIdentity& process) {
    const ProcessIdentity self = OwnProcess();
    if (process.pid == self.pid && self.startTime != kUnknownStart) return process.startTime == self.startTime;
    ProcessStat stat;
    switch (ReadProcessStat(process.pid, &stat)) {
    case StatRead::kGone:
        return false;
    case StatRead::kUnknown:
        // No descriptor to spare, say: a process that exists counts as the
        // one of the record, since taking it for gone would drop a live open.
        return ::kill(process.pid, 0) == 0 || errno == EPERM;
    case StatRead::kRead:
        break;
    }
    if (stat.startTime != process.startTime || stat.state == 'X') return false;
    // A zombie has closed all its files already; a first thread that ended
    // while others run shows as one too.
    return stat.state != 'Z' || stat.threads > 1;
}

}  // namespace qv::files
