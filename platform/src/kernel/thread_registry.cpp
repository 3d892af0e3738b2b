// The records of the threads that use the layer.
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <unordered_map>

#include "thread_internal.h"
#include "win/detail/thread_record.h"

namespace qv::detail {
namespace {

using Registry = std::unordered_map<DWORD, std::shared_ptr<ThreadRecord>>;

// Guarded by KernelLock.
Registry& Threads() {
    static Registry* registry = new Registry;  // never destroyed: threads end during exit
    return *registry;
}

// A forked child is a new process: its one thread must not reuse the
// parent's cached id or record.
std::atomic<unsigned> g_forkGeneration{0};
[[maybe_unused]] const int g_atForkRegistered =
    ::pthread_atfork(nullptr, nullptr, [] { g_forkGeneration.fetch_add(1, std::memory_order_relaxed); });

// Trivially destructible, so they stay readable from late thread-local
// destructors of other code.
thread_local DWORD t_threadId = 0;
thread_local unsigned t_idGeneration = 0;
thread_local ThreadRecord* t_record = nullptr;
thread_local unsigned t_recordGeneration = 0;
thread_local bool t_exited = false;
thread_local DWORD t_exitCode = 0;

// Runs the exit clean-up of a thread the layer did not start.
struct ExitGuard {
    bool armed = false;
    ~ExitGuard() {
        if (armed) RunThreadExit(t_exitCode);
    }
};
thread_local ExitGuard t_exitGuard;

bool IsLiveThread(DWORD threadId) {
    if (threadId == 0) return false;
    return ::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(threadId), 0) == 0;
}

// Drops records of ended threads that are gone for good.
void PruneLocked() {
    Registry& threads = Threads();
    for (auto it = threads.begin(); it != threads.end();) {
        if (it->second->ended && !IsLiveThread(it->first))
            it = threads.erase(it);
        else
            ++it;
    }
}

}  // namespace

DWORD CurrentThreadId() {
    const unsigned generation = g_forkGeneration.load(std::memory_order_relaxed);
    if (t_threadId == 0 || t_idGeneration != generation) {
        t_threadId = static_cast<DWORD>(::gettid());
        t_idGeneration = generation;
    }
    return t_threadId;
}

ThreadRecord* ClaimCurrentThreadLocked(const std::shared_ptr<ThreadObject>& object) {
    const unsigned generation = g_forkGeneration.load(std::memory_order_relaxed);
    if (t_recordGeneration == generation) {
        if (t_exited) return nullptr;
        if (t_record) return t_record;
    }
    const DWORD threadId = CurrentThreadId();
    Registry& threads = Threads();
    std::shared_ptr<ThreadRecord> record;
    auto it = threads.find(threadId);
    if (it != threads.end() && !it->second->claimed && !it->second->ended) {
        record = it->second;  // made by a post that came first
    } else {
        // A record left by an ended thread whose id is reused is replaced.
        record = std::make_shared<ThreadRecord>();
        record->threadId = threadId;
        threads[threadId] = record;
    }
    record->claimed = true;
    record->object = object ? object : std::make_shared<ThreadObject>();
    record->object->threadId = threadId;
    record->object->parker = record->parker;
    t_record = record.get();
    t_recordGeneration = generation;
    t_exited = false;
    t_exitGuard.armed = true;
    return t_record;
}

ThreadRecord* CurrentThreadLocked() { return ClaimCurrentThreadLocked(nullptr); }

ThreadRecord* CurrentThreadIfKnown() {
    // All thread-local: the record cannot go while its own thread runs.
    if (t_exited || t_recordGeneration != g_forkGeneration.load(std::memory_order_relaxed)) return nullptr;
    return t_record;
}

ThreadRecord* FindThreadLocked(DWORD threadId, bool createForLiveThread) {
    Registry& threads = Threads();
    auto it = threads.find(threadId);
    if (it != threads.end()) {
        ThreadRecord& record = *it->second;
        if (!record.ended && (record.claimed || IsLiveThread(threadId))) return &record;
        if (!IsLiveThread(threadId)) threads.erase(it);
        return nullptr;
    }
    if (!createForLiveThread || !IsLiveThread(threadId)) return nullptr;
    auto record = std::make_shared<ThreadRecord>();
    record->threadId = threadId;
    threads[threadId] = record;
    return record.get();
}

void SetExitCodeOfCurrentThread(DWORD exitCode) { t_exitCode = exitCode; }

void RunThreadExit(DWORD exitCode) {
    std::vector<std::shared_ptr<OwnedByThread>> owned;
    {
        std::lock_guard<std::mutex> guard(KernelLock());
        if (t_exited || !t_record || t_recordGeneration != g_forkGeneration.load(std::memory_order_relaxed)) return;
        ThreadRecord& record = *t_record;
        record.ended = true;
        owned.swap(record.owned);
        for (const auto& object : owned) object->AbandonLocked();
        ClearQueueLocked(record);
        record.object->CompleteLocked(exitCode);
        t_exited = true;
        PruneLocked();
    }
    // Released outside the lock: the last reference may close files.
    owned.clear();
}

}  // namespace qv::detail
