// Waits on an address over the Linux futex call. A naturally aligned 4-byte
// value is the futex word itself; other sizes sleep on the sequence word of a
// bucket their address hashes to, which every wake of an address in that
// bucket moves (so they may wake for a neighbour: allowed, callers look again).
#include "win/synchapi.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace {

struct alignas(64) Bucket {
    std::atomic<std::uint32_t> sequence{0};       // the futex word of hashed waits
    std::atomic<std::uint32_t> hashedWaiters{0};  // asleep, or about to be, on sequence
    std::atomic<std::uint32_t> directWaiters{0};  // asleep on their own 4-byte word
};
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

constexpr unsigned kBucketBits = 6;
Bucket g_buckets[1u << kBucketBits];

Bucket& BucketOf(const volatile void* address) {
    const auto key = reinterpret_cast<std::uintptr_t>(address);
    return g_buckets[(key * 0x9E3779B97F4A7C15ull) >> (64 - kBucketBits)];
}

bool IsFutexWord(const volatile void* address, SIZE_T size) {
    return size == 4 && reinterpret_cast<std::uintptr_t>(address) % 4 == 0;
}

long Futex(const volatile void* word, int operation, std::uint32_t value, const timespec* timeout) {
    return ::syscall(SYS_futex, const_cast<void*>(word), operation, value, timeout, nullptr, 0);
}

// Byte by byte and atomic, so any alignment works and the writer's stores
// race with nothing.
bool SameBytes(const volatile void* address, const void* compare, SIZE_T size) {
    const auto* live = static_cast<const volatile unsigned char*>(address);
    const auto* seen = static_cast<const unsigned char*>(compare);
    for (SIZE_T i = 0; i < size; ++i)
        if (__atomic_load_n(const_cast<const unsigned char*>(live + i), __ATOMIC_SEQ_CST) != seen[i]) return false;
    return true;
}

void Wake(void* address, int count) {
    Bucket& bucket = BucketOf(address);
    // A full barrier between the caller's change of the value and the look
    // at the waiter counts: a waiter either is counted here or sees the change.
    bucket.sequence.fetch_add(1, std::memory_order_seq_cst);
    if (bucket.hashedWaiters.load(std::memory_order_seq_cst) > 0)
        Futex(&bucket.sequence, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
    if (IsFutexWord(address, 4) && bucket.directWaiters.load(std::memory_order_seq_cst) > 0)
        Futex(address, FUTEX_WAKE_PRIVATE, static_cast<std::uint32_t>(count), nullptr);
}

}  // namespace

BOOL WaitOnAddress(volatile void* address, void* compareAddress, SIZE_T size, DWORD milliseconds) {
    if (!address || !compareAddress || (size != 1 && size != 2 && size != 4 && size != 8)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    timespec limit{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1'000'000};
    const timespec* timeout = milliseconds == INFINITE ? nullptr : &limit;
    Bucket& bucket = BucketOf(address);
    long result = 0;
    if (IsFutexWord(address, size)) {
        std::uint32_t expected = 0;
        std::memcpy(&expected, compareAddress, sizeof expected);
        bucket.directWaiters.fetch_add(1, std::memory_order_seq_cst);
        // The kernel compares the word and queues this thread in one step.
        result = Futex(address, FUTEX_WAIT_PRIVATE, expected, timeout);
        bucket.directWaiters.fetch_sub(1, std::memory_order_relaxed);
    } else {
        bucket.hashedWaiters.fetch_add(1, std::memory_order_seq_cst);
        const std::uint32_t seen = bucket.sequence.load(std::memory_order_seq_cst);
        // A wake after this look moves the sequence, so the sleep below ends.
        if (SameBytes(address, compareAddress, size)) result = Futex(&bucket.sequence, FUTEX_WAIT_PRIVATE, seen, timeout);
        bucket.hashedWaiters.fetch_sub(1, std::memory_order_relaxed);
    }
    if (result != 0 && errno == ETIMEDOUT) {
        SetLastError(ERROR_TIMEOUT);
        return FALSE;
    }
    return TRUE;
}

void WakeByAddressSingle(void* address) { Wake(address, 1); }

void WakeByAddressAll(void* address) { Wake(address, INT_MAX); }
