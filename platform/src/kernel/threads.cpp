// Threads: creation, identity, exit codes, suspension.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>

#include "thread_internal.h"
#include "win/kernel.h"

namespace qv::detail {
namespace {

// Smallest stack for a request that names a size: 65536 bytes becomes 1048576, while size 0 keeps
// the pthread default.
constexpr SIZE_T kMinimumStack = 1 << 20;

// Handed from CreateThread to the new thread.
struct StartBlock {
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
    std::shared_ptr<ThreadObject> object;
    std::mutex lock;
    std::condition_variable registered;
    DWORD threadId = 0;
};

// Runs the exit clean-up when the start routine returns or ExitThread
// unwinds the stack.
struct ExitOnScopeEnd {
    DWORD exitCode = 0;
    ~ExitOnScopeEnd();
};

thread_local ExitOnScopeEnd* t_exitScope = nullptr;

ExitOnScopeEnd::~ExitOnScopeEnd() {
    // Cleared first, so an ExitThread call made during the clean-up does not write into an object
    // being destroyed.
    t_exitScope = nullptr;
    // This marks the thread as exited, so the thread-local guard that calls RunThreadExit later
    // finds nothing to do.
    RunThreadExit(exitCode);
}

void* ThreadMain(void* argument) {
    // The heap cell only carries the shared pointer through pthread's void argument. From here
    // this thread holds its own reference, so the block lasts until both sides are done with it.
    std::shared_ptr<StartBlock> block = std::move(*static_cast<std::shared_ptr<StartBlock>*>(argument));
    delete static_cast<std::shared_ptr<StartBlock>*>(argument);

    std::shared_ptr<clock::detail::Parker> parker;
    {
        std::lock_guard<std::mutex> guard(KernelLock());
        // Claimed before the id is published, so once CreateThread returns, the id already leads
        // to a record.
        ThreadRecord* self = ClaimCurrentThreadLocked(block->object);
        parker = self->parker;
    }
    {
        std::lock_guard<std::mutex> guard(block->lock);
        block->threadId = CurrentThreadId();
    }
    block->registered.notify_one();

    {
        std::unique_lock<std::mutex> guard(KernelLock());
        auto never = clock::detail::Deadline::Never();
        // The lock is dropped around the park because ResumeThread needs it to lower the count.
        // The count is checked again after each wake, so a wake for another reason does not start
        // the routine.
        while (block->object->suspendCount > 0) {
            guard.unlock();
            parker->Park(never);
            guard.lock();
        }
    }

    ExitOnScopeEnd exitScope;
    t_exitScope = &exitScope;
    // When the routine calls ExitThread this assignment never happens, and the code stored by
    // ExitThread stands.
    exitScope.exitCode = block->start(block->parameter);
    return nullptr;
}

// Call without KernelLock held: resolving the current-thread pseudo handle locks that
// non-recursive mutex. The cast turns a handle to another kind of object into
// ERROR_INVALID_HANDLE.
std::shared_ptr<ThreadObject> LookupThread(HANDLE handle) {
    auto object = std::dynamic_pointer_cast<ThreadObject>(LookupWaitable(handle));
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

}  // namespace

}  // namespace qv::detail

using namespace qv::detail;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE startAddress, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
    if (!startAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto block = std::make_shared<StartBlock>();
    block->start = startAddress;
    block->parameter = parameter;
    block->object = std::make_shared<ThreadObject>();
    block->object->suspendCount = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;

    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stackSize != 0) ::pthread_attr_setstacksize(&attributes, std::max(stackSize, kMinimumStack));
    auto* argument = new std::shared_ptr<StartBlock>(block);
    pthread_t thread;
    const int error = ::pthread_create(&thread, &attributes, ThreadMain, argument);
    ::pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete argument;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }

    // The id and the queue exist before the caller can post to the thread.
    DWORD id = 0;
    {
        std::unique_lock<std::mutex> guard(block->lock);
        // The predicate covers a notify that came before this wait. A thread created suspended
        // registers before it parks, so the wait ends for it too.
        block->registered.wait(guard, [&] { return block->threadId != 0; });
        id = block->threadId;
    }
    if (threadId) *threadId = id;
    return InsertHandle(block->object);
}

DWORD GetCurrentThreadId() { return CurrentThreadId(); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

HANDLE GetCurrentThread() { return kCurrentThreadPseudoHandle; }

HANDLE GetCurrentProcess() { return kCurrentProcessPseudoHandle; }

void ExitThread(DWORD exitCode) {
    // The clean-up takes its code from the scope object in a thread CreateThread started and from
    // the thread-local value in others, so both are set before the stack unwinds.
    SetExitCodeOfCurrentThread(exitCode);
    if (t_exitScope) t_exitScope->exitCode = exitCode;
    ::pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto object = LookupThread(thread);
    if (!object) return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A thread that ended with STILL_ACTIVE as its code cannot be told from a running one.
    std::lock_guard<std::mutex> guard(KernelLock());
    *exitCode = object->IsCompleteLocked() ? object->ExitCodeLocked() : STILL_ACTIVE;
    return TRUE;
}

// Returns the count before the call: a thread created suspended gives 1 and starts, a second call
// gives 0 and changes nothing. A bad handle gives 0xFFFFFFFF.
DWORD ResumeThread(HANDLE thread) {
    auto object = LookupThread(thread);
    if (!object) return static_cast<DWORD>(-1);
    std::lock_guard<std::mutex> guard(KernelLock());
    const DWORD previous = object->suspendCount;
    if (previous > 0 && --object->suspendCount == 0 && object->parker) object->parker->Unpark();
    return previous;
}

HANDLE OpenThread(DWORD, BOOL, DWORD threadId) {
    std::shared_ptr<ThreadObject> object;
    {
        std::lock_guard<std::mutex> guard(KernelLock());
        // The caller's own id makes its record if needed; for another thread, false means only an
        // existing record is found.
        ThreadRecord* record =
            threadId == CurrentThreadId() ? CurrentThreadLocked() : FindThreadLocked(threadId, false);
        if (record) object = record->object;
    }
    if (!object) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return InsertHandle(object);
}

DWORD GetThreadId(HANDLE thread) {
    auto object = LookupThread(thread);
    if (!object) return 0;
    std::lock_guard<std::mutex> guard(KernelLock());
    return object->threadId;
}

BOOL TerminateThread(HANDLE, DWORD) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL SwitchToThread() {
    ::sched_yield();
    return TRUE;
}
