// What a running logger owns: made by Initialize, torn down by Shutdown once
// no caller and no writer thread can reach it any more. One object, so that a
// later owner (a library loaded more than once) can make and drop it per load.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

#include "logging/log_record_text.h"
#include "logging/log_ring.h"
#include "logging/log_settings.h"
#include "logging/qv_log_file_settings.h"
#include "win/kernel.h"
#include "win/types.h"

namespace qv::log {

// At most this many callers are inside the logger at once; more are turned away.
inline constexpr LONG kAdmissionCount = 300;
inline constexpr std::size_t kDumpPathCapacity = 1024;

// The masks Initialize fixes for the whole run.
struct FixedMasks {
    DWORD forcedDestinations = 0;
    DWORD forcedLevels = 0;
    DWORD forcedCategories = 0;
    DWORD defaultDestinations = 0;
    DWORD defaultLevels = 0;
    DWORD defaultCategories = 0;
    DWORD suppressedDestinations = 0;
    DWORD excludedLevels = 0;
    DWORD forcedExclusions = 0;
    DWORD requiredCategories = 0;
    DWORD defaultExclusions = 0;
};

struct LogRuntime {
    LogRuntime() = default;
    ~LogRuntime();
    LogRuntime(const LogRuntime&) = delete;
    LogRuntime& operator=(const LogRuntime&) = delete;

    // Creates the ring, the events and the critical section;
    // false (all closed again) when one fails.
    bool CreateObjects();

    FixedMasks fixed;
    bool periodicReload = false;
    std::u16string moduleName = u"module";

    LogRing ring;
    HANDLE stop = nullptr;         // manual reset: once set, the logger is ending
    HANDLE done = nullptr;         // auto reset: the writer thread has drained
    HANDLE dumpRequest = nullptr;  // manual reset
    HANDLE dumpAck = nullptr;      // manual reset
    HANDLE thread = nullptr;
    std::atomic<DWORD> writerThreadId{0};
    // Read once: every line carries it, and getpid is a system call.
    DWORD processId = GetCurrentProcessId();

    CRITICAL_SECTION dumpLock;
    bool dumpLockMade = false;
    char16_t dumpPath[kDumpPathCapacity] = {};

    // Written by settings reloads on any thread, read by the writer thread.
    void SetRemoteAddress(const char16_t* address);
    void CopyRemoteAddress(char16_t (&out)[kRemoteAddressLength + 1]);

    CQVLogFileSettings mainLog;
    CQVLogFileSettings qaLog;
    // The writer thread's alone.
    RecordTextCache textCache;

private:
    std::mutex remoteLock_;
    char16_t remoteAddress_[kRemoteAddressLength + 1] = u"127.0.0.1";
};

}  // namespace qv::log
