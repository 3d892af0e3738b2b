// WaitOnAddress / WakeByAddressSingle / WakeByAddressAll: every width, the
// futex word itself and the hashed path (an unaligned 4-byte value).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>
#include <sys/syscall.h>

#include "win/synchapi.h"

namespace {

// Offset plus size must stay within Watched's 24-byte buffer, and size within its 8-byte copy; the
// largest case ends at byte 16.
struct Width {
    const char* name;
    SIZE_T size;
    std::size_t offset;  // within an 8-aligned buffer
};
// The two 4-byte cases differ in alignment alone: offset 4 is a multiple of four, offset 1 is not.
const Width kWidths[] = {
    {"1 byte", 1, 3}, {"2 bytes", 2, 2}, {"4 bytes", 4, 4}, {"4 bytes unaligned", 4, 1}, {"8 bytes", 8, 8},
};

// A value in memory that the test changes while other threads wait on it.
class Watched {
public:
    // Fills the buffer with one byte value and copies the watched part to seen_, so value and
    // comparand start equal and a wait would block.
    explicit Watched(const Width& width) : width_(width) {
        std::memset(bytes_, 0x11, sizeof bytes_);
        std::memcpy(seen_, Address(), width.size);
    }
    void* Address() { return bytes_ + width_.offset; }
    void* Seen() { return seen_; }
    // Changes only the value's last byte, so a comparison of fewer bytes misses it.
    void Change() { __atomic_store_n(bytes_ + width_.offset + width_.size - 1, 0x22, __ATOMIC_SEQ_CST); }

private:
    // Held by reference, so the Width must outlive this object; the tests pass elements of
    // kWidths.
    const Width& width_;
    alignas(8) unsigned char bytes_[24];
    unsigned char seen_[8];
};

// Gives the state letter the system reports for a thread of this process, or '?' if the entry
// cannot be read or parsed.
char ThreadState(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
    FILE* file = std::fopen(path, "r");
    if (!file) return '?';
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    // The thread's name stands in parentheses before the state and may itself contain ')', so the
    // last one is searched for: "12 (a) b) S 1" gives 'S'.
    const char* close = read ? std::strrchr(line, ')') : nullptr;
    return close && close[1] == ' ' ? close[2] : '?';
}

// Until every thread sleeps in the kernel; false after a diagnostic limit.
bool AllAsleep(const std::vector<std::atomic<pid_t>>& tids) {
    // One deadline for the whole list, not one for each thread.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (const auto& tid : tids) {
        // An id of 0 means the thread has not stored its own yet; 'S' is a sleeping thread.
        while (tid.load() == 0 || ThreadState(tid.load()) != 'S') {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::yield();
        }
    }
    return true;
}

TEST(WaitOnAddress, ReturnsAtOnceOrTimesOut) {
    for (const Width& width : kWidths) {
        SCOPED_TRACE(width.name);
        Watched value(width);
        SetLastError(0);
        EXPECT_FALSE(WaitOnAddress(value.Address(), value.Seen(), width.size, 0));
        EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
        SetLastError(0);
        EXPECT_FALSE(WaitOnAddress(value.Address(), value.Seen(), width.size, 5));
        EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
        value.Change();
        // The values differ now, so even an endless wait must return at once, with no wake call.
        EXPECT_TRUE(WaitOnAddress(value.Address(), value.Seen(), width.size, INFINITE));
    }
}

TEST(WaitOnAddress, RefusesBadArguments) {
    alignas(8) unsigned char bytes[16] = {};
    unsigned char seen[16] = {};
    const struct {
        const char* name;
        void* address;
        void* compare;
        SIZE_T size;
    } cases[] = {
        {"size 0", bytes, seen, 0},   {"size 3", bytes, seen, 3},          {"size 16", bytes, seen, 16},
        {"null address", nullptr, seen, 4}, {"null comparand", bytes, nullptr, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        // With INFINITE the arguments must be refused before any waiting starts; otherwise the
        // equal zero bytes would hang the test.
        EXPECT_FALSE(WaitOnAddress(c.address, c.compare, c.size, INFINITE));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

// Waiters asleep on the value; the test changes it and wakes them. A lost
// wake shows as a waiter that timed out.
TEST(WaitOnAddress, WakesSleepingWaiters) {
    // The single wake is tried with one waiter, because it promises to wake no more than that;
    // waking all is tried with three.
    const struct {
        const char* name;
        int waiters;
        void (*wake)(void*);
    } modes[] = {
        {"single", 1, &WakeByAddressSingle},
        {"all", 3, &WakeByAddressAll},
    };
    for (const Width& width : kWidths) {
        for (const auto& mode : modes) {
            SCOPED_TRACE(std::string(width.name) + ", wake " + mode.name);
            Watched value(width);
            // The ids start at 0, which AllAsleep takes as not yet started.
            std::vector<std::atomic<pid_t>> tids(mode.waiters);
            std::atomic<int> timedOut{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < mode.waiters; ++i) {
                threads.emplace_back([&, i] {
                    tids[i] = static_cast<pid_t>(::syscall(SYS_gettid));
                    unsigned char current[8];
                    for (;;) {
                        // Read with atomic loads because the test changes a byte at the same time.
                        // Going byte by byte cannot give a mixed value, as just one byte ever
                        // changes.
                        for (SIZE_T b = 0; b < width.size; ++b)
                            current[b] = __atomic_load_n(static_cast<unsigned char*>(value.Address()) + b,
                                                         __ATOMIC_SEQ_CST);
                        if (std::memcmp(current, value.Seen(), width.size) != 0) return;
                        // A true return does not prove a change, so the loop compares again and
                        // waits once more if the value is still the old one.
                        if (!WaitOnAddress(value.Address(), value.Seen(), width.size, 20000)) {
                            ++timedOut;
                            return;
                        }
                    }
                });
            }
            // An EXPECT, not an ASSERT: returning here would destroy joinable threads, which ends
            // the program. The sleep check also makes sure the wake meets real sleepers.
            EXPECT_TRUE(AllAsleep(tids));
            // The change has to come before the wake, or a woken thread could find the old value
            // and go back to sleep.
            value.Change();
            mode.wake(value.Address());
            for (auto& thread : threads) thread.join();
            EXPECT_EQ(timedOut.load(), 0);
        }
    }
}

}  // namespace
