// Kernel objects of the layer: events, semaphores, mutexes (also named
// across processes), waits, critical sections, threads, thread-local slots
// and interlocked operations. Every function here is thread-safe.
//
// Handles come from the layer's handle table and are closed with CloseHandle.
// Access masks and security attributes are accepted and ignored: the layer
// has one user per process.
#pragma once

#include "win/clock.h"  // tick counts, Sleep and time of day come with the kernel calls
#include "win/detail/handle_table.h"
#include "win/types.h"

// --- Access rights (accepted, not enforced) ----------------------------------

constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD STANDARD_RIGHTS_REQUIRED = 0x000F0000;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD EVENT_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3;
constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
constexpr DWORD MUTEX_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x1;
constexpr DWORD SEMAPHORE_MODIFY_STATE = 0x0002;
constexpr DWORD SEMAPHORE_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3;
constexpr DWORD THREAD_QUERY_INFORMATION = 0x0040;
constexpr DWORD THREAD_SUSPEND_RESUME = 0x0002;
constexpr DWORD THREAD_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFF;

// --- Events --------------------------------------------------------------------
//
// Named objects (events, semaphores, mutexes) share one namespace: a name
// given again returns the existing object with ERROR_ALREADY_EXISTS (and
// ignores the other arguments); a name held by an object of another type
// fails with ERROR_INVALID_HANDLE. Event and semaphore names are known within
// the process only; mutex names across processes (see CreateMutexW). A new
// object leaves GetLastError() at ERROR_SUCCESS.

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
// ERROR_FILE_NOT_FOUND when no event has the name.
HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// --- Semaphores -------------------------------------------------------------------

// ERROR_INVALID_PARAMETER unless 0 <= initialCount <= maximumCount and
// maximumCount > 0.
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCWSTR name);
// Fails with ERROR_TOO_MANY_POSTS, changing nothing, when the count would pass
// the maximum; ERROR_INVALID_PARAMETER for a releaseCount below 1.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// --- Mutexes -------------------------------------------------------------------
//
// A mutex is owned by a thread and recursive: each successful wait by the
// owner adds one level, each ReleaseMutex removes one. ReleaseMutex by a
// thread that does not own it fails with ERROR_NOT_OWNER and changes nothing.
// A thread that ends while owning a mutex abandons it: the next wait that
// takes it returns WAIT_ABANDONED (WAIT_ABANDONED_0 + index) and its thread
// becomes the owner.
//
// A named mutex is shared with other processes of the machine through a lock
// file in the run folder (objects/<escaped name>.lock, POSIX open-file-
// description locks): CreateMutexW of a name that a process already holds
// returns a handle with ERROR_ALREADY_EXISTS (initialOwner is then ignored),
// and OpenMutexW finds it. The lock is released when the last handle in the
// process is closed or the process dies, so a crashed holder never blocks
// the name; a process dying while owning it abandons it for the others.
// A wait on a mutex another process owns polls its lock every few
// milliseconds of real time; its timeout follows the clock seam.
// FIXME: all names share one namespace; "Global\" and "Local\" prefixes are
// kept as part of the name until sessions get namespaces of their own.

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
// ERROR_FILE_NOT_FOUND when no process holds the name.
HANDLE OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// --- Waits -------------------------------------------------------------------------
//
// Return WAIT_OBJECT_0 (+ index), WAIT_ABANDONED_0 (+ index), WAIT_TIMEOUT or
// WAIT_FAILED (last error: ERROR_INVALID_HANDLE for a handle that is not open
// or not waitable, ERROR_INVALID_PARAMETER for a bad count or a handle given
// twice to a wait-all). Timeouts are milliseconds of the clock seam; on the
// manual clock only an Advance ends a timed wait. Waitable: events,
// semaphores, mutexes, thread handles (signalled when the thread ends),
// GetCurrentThread() and GetCurrentProcess() (never signalled for the caller).
//
// Wait-any: the lowest index whose object is signalled wins and only that
// object is taken (auto-reset event reset, semaphore decremented, mutex
// owned). Wait-all: all objects are taken together, at one instant, and
// nothing is taken until all are signalled.

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// --- Critical sections ---------------------------------------------------------------
//
// Recursive locks within the process. The spin count is accepted and ignored.
// Leaving a section the caller does not hold, or deleting one that is held,
// is a programming error as on Windows.

struct CRITICAL_SECTION {
    alignas(16) unsigned char opaque[64];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

// --- Threads --------------------------------------------------------------------------
//
// Thread ids are the Linux thread ids: small, unique among live threads of the
// machine. Every thread has a message queue from the moment CreateThread
// returns (or from its first call into the layer, for threads made otherwise),
// see win/message.h.

using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID parameter);

constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;
constexpr DWORD STILL_ACTIVE = 259;

// The thread's id is known and its queue exists when CreateThread returns.
// stackSize 0 takes the default; others are rounded up to at least 1 MiB.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE startAddress,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
// Pseudo-handles: need no closing, name the calling thread or process.
HANDLE GetCurrentThread();
HANDLE GetCurrentProcess();
// Ends the calling thread (unwinding its stack) with `exitCode`.
[[noreturn]] void ExitThread(DWORD exitCode);
// STILL_ACTIVE while the thread runs.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// Returns the previous suspend count, (DWORD)-1 on failure.
DWORD ResumeThread(HANDLE thread);
// ERROR_INVALID_PARAMETER for a thread that ended or is unknown to the layer.
HANDLE OpenThread(DWORD desiredAccess, BOOL inheritHandle, DWORD threadId);
DWORD GetThreadId(HANDLE thread);
// Not supported: killing a thread at an arbitrary point leaves locks held and
// memory half-written. Always FALSE with ERROR_NOT_SUPPORTED.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
// Yields the processor; always TRUE (the scheduler does not say whether
// another thread ran).
BOOL SwitchToThread();

// --- Thread-local slots -------------------------------------------------------------------

constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFF;
constexpr DWORD kTlsSlotCount = 1088;

// A new slot holds null in every thread. TlsFree clears the slot in every
// thread. TlsGetValue sets the last error to ERROR_SUCCESS on success so that
// a stored null can be told from a failure.
DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);

// --- Interlocked operations (sequentially consistent) ---------------------------------------

inline LONG InterlockedIncrement(volatile LONG* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(volatile LONG* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }
// The three below return the value before the operation.
inline LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(volatile LONG* target, LONG value) {
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
