// Semaphores and events taken and changed without the kernel lock while other
// threads wait on them with it: no count is lost or made up, no wake-up is
// missed, and a closed handle is refused although a thread remembered it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "win/kernel.h"

namespace {

// Long enough never to end a healthy wait; a lost wake-up fails instead of
// hanging.
constexpr DWORD kLimitMs = 30000;

TEST(StateObjectRace, SemaphoreCountsHoldAcrossThreads) {
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, kThreads * kEach, nullptr);
    HANDLE open = CreateEventW(nullptr, TRUE, TRUE, nullptr);  // always signalled
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                if (!ReleaseSemaphore(semaphore, 1, nullptr)) ++failures;
        });
        // Half the takers go through the locked wait-all path.
        threads.emplace_back([&, t] {
            const HANDLE both[] = {open, semaphore};
            for (int i = 0; i < kEach; ++i) {
                const DWORD got = t % 2 ? WaitForMultipleObjects(2, both, TRUE, kLimitMs)
                                        : WaitForSingleObject(semaphore, kLimitMs);
                if (got != WAIT_OBJECT_0) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "a count was made up";
    CloseHandle(open);
    CloseHandle(semaphore);
}

TEST(StateObjectRace, EventPingPongMissesNoWakeUp) {
    constexpr int kRounds = 3000;
    HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> failures{0};
    std::thread partner([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (WaitForSingleObject(ping, kLimitMs) != WAIT_OBJECT_0) ++failures;
            SetEvent(pong);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        SetEvent(ping);
        if (WaitForSingleObject(pong, kLimitMs) != WAIT_OBJECT_0) ++failures;
    }
    partner.join();
    EXPECT_EQ(failures.load(), 0);
    CloseHandle(ping);
    CloseHandle(pong);
}

TEST(StateObjectRace, ClosedHandlesAreRefusedAfterUse) {
    HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 2, nullptr);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));
    ASSERT_TRUE(SetEvent(event));
    ASSERT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(semaphore);
    CloseHandle(event);

    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
}

}  // namespace

namespace {

// Uses kernel objects from its destructor at thread exit, one of them new to
// the thread.
struct LateUser {
    HANDLE event = nullptr;
    HANDLE semaphore = nullptr;
    HANDLE unseen = nullptr;
    std::atomic<bool>* worked = nullptr;
    ~LateUser() {
        if (worked == nullptr) return;
        *worked = SetEvent(unseen) && SetEvent(event) && ReleaseSemaphore(semaphore, 1, nullptr) &&
                  WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0;
    }
};

// A thread-local made before the thread first used a kernel object ends
// after the thread's memory of objects is gone: its calls still work, and
// nothing the memory held is released twice (the logger's ring closes its
// semaphore from such a destructor).
TEST(StateObjectRace, CallsFromAThreadLocalDestructorAtThreadExitStillWork) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    HANDLE unseen = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> worked{false};
    std::thread([&] {
        thread_local LateUser late;
        late.event = event;
        late.semaphore = semaphore;
        late.unseen = unseen;
        late.worked = &worked;
        // Now the thread remembers both objects.
        ReleaseSemaphore(semaphore, 1, nullptr);
        WaitForSingleObject(semaphore, 0);
        ResetEvent(event);
    }).join();
    EXPECT_TRUE(worked.load());
    // The objects the thread had remembered are still whole.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, nullptr));
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    for (HANDLE handle : {event, semaphore, unseen}) EXPECT_TRUE(CloseHandle(handle));
}

}  // namespace
