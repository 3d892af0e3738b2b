/*
 * Creates and closes the Win32 objects behind a running logger and guards the remote address that
 * several threads share. CreateObjects can leave some handles null, and the destructor copes with
 * that, so a failed start is undone by destroying the object. The address setter and copier take
 * the same mutex, so a reader gets one whole address.
 */
#include "logging/log_runtime.h"

namespace qv::log {
namespace {

void CloseIfOpen(HANDLE& handle) {
    if (handle) CloseHandle(handle);
    handle = nullptr;
}

}  // namespace

// Closing the thread handle does not end the thread, so the writer must have finished before this
// runs.
LogRuntime::~LogRuntime() {
    ring.Close();
    CloseIfOpen(stop);
    CloseIfOpen(done);
    CloseIfOpen(dumpRequest);
    CloseIfOpen(dumpAck);
    CloseIfOpen(thread);
    if (dumpLockMade) DeleteCriticalSection(&dumpLock);
}

bool LogRuntime::CreateObjects() {
    InitializeCriticalSection(&dumpLock);
    dumpLockMade = true;
    stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    dumpRequest = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    dumpAck = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return ring.Create() && stop && done && dumpRequest && dumpAck;
}

void LogRuntime::SetRemoteAddress(const char16_t* address) {
    std::lock_guard<std::mutex> guard(remoteLock_);
    std::size_t i = 0;
    // Stops after 100 characters, which leaves the last element for the terminator.
    for (; i < kRemoteAddressLength && address[i]; ++i) remoteAddress_[i] = address[i];
    remoteAddress_[i] = 0;
}

void LogRuntime::CopyRemoteAddress(char16_t (&out)[kRemoteAddressLength + 1]) {
    std::lock_guard<std::mutex> guard(remoteLock_);
    for (std::size_t i = 0; i <= kRemoteAddressLength; ++i) out[i] = remoteAddress_[i];
}

}  // namespace qv::log
