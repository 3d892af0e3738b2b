// Events and semaphores.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "temp_machine_root.h"
#include "win/clock.h"
#include "win/kernel.h"

namespace {

// Checks after each test that it closed the handles it opened. The starting count is taken when
// the fixture is built, before the test body, so handles opened earlier do not matter.
class KernelObjects : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(qv::detail::OpenHandleCount(), handlesAtStart_) << "a handle leaked"; }
    std::size_t handlesAtStart_ = qv::detail::OpenHandleCount();
};

// Steps: 'S' SetEvent, 'R' ResetEvent, 'W' a wait that succeeds at once,
// 'T' a wait that times out at once.
void RunEventScript(HANDLE event, const std::string& script) {
    for (std::size_t i = 0; i < script.size(); ++i) {
        // Shows the steps up to and including the current one, so a failure tells how the event
        // got into its state.
        SCOPED_TRACE(script.substr(0, i + 1));
        switch (script[i]) {
            case 'S': EXPECT_TRUE(SetEvent(event)); break;
            case 'R': EXPECT_TRUE(ResetEvent(event)); break;
            case 'W': EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0); break;
            case 'T': EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT); break;
        }
    }
}

TEST_F(KernelObjects, EventsFollowTheirResetMode) {
    static const struct {
        bool manualReset;
        bool initiallySet;
        const char* script;
    } cases[] = {
        {true, true, "WWRTSWWW"},
        {true, false, "TSWWRTRT"},
        {false, true, "WTSWTT"},
        {false, false, "TSSWTRTSRT"},
    };
    // A manual-reset event stays set through waits until ResetEvent, so "WWRT" succeeds twice and
    // then times out. An auto-reset event is cleared by the wait that succeeds. Sets do not add up
    // either: in "TSSWT" two sets let only one wait through.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.manualReset ? "manual " : "auto ") + (c.initiallySet ? "set" : "clear"));
        HANDLE event = CreateEventW(nullptr, c.manualReset, c.initiallySet, nullptr);
        ASSERT_NE(event, nullptr);
        RunEventScript(event, c.script);
        EXPECT_TRUE(CloseHandle(event));
    }
}

TEST_F(KernelObjects, AutoResetEventReleasesOneWaiterPerSet) {
    // The test never advances this clock, so the 60-second waits can end only through the event.
    qv::clock::ManualClock clock;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> woken{0};
    auto waiter = [&] {
        if (WaitForSingleObject(event, 60000) == WAIT_OBJECT_0) ++woken;
    };
    std::thread first(waiter), second(waiter);
    // Both threads must be waiting before the event is set, or the check for a single release
    // would prove little.
    ASSERT_TRUE(clock.WaitForWaiters(2));
    SetEvent(event);
    ASSERT_TRUE(qv::test::WaitUntil([&] { return woken == 1; }));
    ASSERT_TRUE(clock.WaitForWaiters(1));  // the other went back to waiting
    EXPECT_EQ(woken, 1);
    SetEvent(event);
    first.join();
    second.join();
    EXPECT_EQ(woken, 2);
    // The second waiter used up the last set, so the event must be clear again.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST_F(KernelObjects, ManualResetEventReleasesEveryWaiter) {
    qv::clock::ManualClock clock;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(event, 60000) == WAIT_OBJECT_0) ++woken;
        });
    // All three must be waiting first, so that one SetEvent is seen to release them together.
    ASSERT_TRUE(clock.WaitForWaiters(3));
    SetEvent(event);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken, 3);
    CloseHandle(event);
}

TEST_F(KernelObjects, NamedEventsAreSharedWithinTheProcess) {
    // A leftover error would look like a result. Creating a new event must overwrite it with
    // ERROR_SUCCESS, since callers tell new from existing by the last error.
    SetLastError(12345);
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, u"qv.test.event");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    HANDLE second = CreateEventW(nullptr, FALSE, TRUE, u"qv.test.event");  // arguments ignored
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_NE(first, second);
    // The second call asked for an auto-reset event that starts set. The timeout shows that the
    // existing one kept its clear state.
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
    SetEvent(first);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);  // still manual-reset

    HANDLE opened = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"qv.test.event");
    ASSERT_NE(opened, nullptr);
    // All three handles lead to one event, so a reset through one is seen through another.
    ResetEvent(opened);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);

    // Events and semaphores share their names, so a name held by one kind cannot be used to create
    // the other.
    EXPECT_EQ(CreateSemaphoreW(nullptr, 1, 1, u"qv.test.event"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // The name lasts only as long as an open handle. Once the three are closed, opening fails, and
    // creating starts afresh without ERROR_ALREADY_EXISTS.
    for (HANDLE h : {first, second, opened}) CloseHandle(h);
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"qv.test.event"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    HANDLE again = CreateEventW(nullptr, TRUE, FALSE, u"qv.test.event");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(again);
}

TEST_F(KernelObjects, EventCallsRefuseOtherHandles) {
    HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, nullptr);
    // Covers a null handle, the invalid value and a live handle of the wrong kind. After the loop
    // the closed semaphore stands for a stale handle.
    for (HANDLE h : {HANDLE(nullptr), INVALID_HANDLE_VALUE, semaphore}) {
        SetLastError(0);
        EXPECT_FALSE(SetEvent(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(ResetEvent(h));
    }
    CloseHandle(semaphore);
    EXPECT_FALSE(SetEvent(semaphore));  // closed
}

TEST_F(KernelObjects, SemaphoreCreationChecksItsCounts) {
    static const struct {
        LONG initial, maximum;
        bool valid;
    } cases[] = {
        {0, 1, true}, {1, 1, true}, {12, 12, true}, {300, 300, true},
        {0, 0, false}, {2, 1, false}, {-1, 1, false}, {0, -5, false},
    };
    // Valid counts have a maximum of at least 1 and an initial count from 0 up to that maximum. So
    // 0/1 passes, while 0/0 and 2/1 fail.
    for (const auto& c : cases) {
        SetLastError(0);
        HANDLE semaphore = CreateSemaphoreW(nullptr, c.initial, c.maximum, nullptr);
        EXPECT_EQ(semaphore != nullptr, c.valid) << c.initial << "/" << c.maximum;
        if (semaphore)
            CloseHandle(semaphore);
        else
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

// Counts by taking every count, then gives them back.
LONG CountOf(HANDLE semaphore) {
    // The count is drained for a moment, so no other thread may use the semaphore meanwhile. An
    // empty one is not given back, because releasing 0 is an error.
    LONG count = 0;
    while (WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0) ++count;
    if (count > 0) ReleaseSemaphore(semaphore, count, nullptr);
    return count;
}

TEST_F(KernelObjects, SemaphoreReleaseStopsAtTheMaximum) {
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 3, nullptr);
    static const struct {
        LONG release;
        bool ok;
        DWORD error;
        LONG previous;  // when ok
        LONG countAfter;
    } steps[] = {
        {1, true, 0, 0, 1},
        {2, true, 0, 1, 3},
        {1, false, ERROR_TOO_MANY_POSTS, 0, 3},
        {0, false, ERROR_INVALID_PARAMETER, 0, 3},
        {-1, false, ERROR_INVALID_PARAMETER, 0, 3},
    };
    // The steps build on each other: the count goes from 0 to 1 and then to 3. The refused
    // releases must leave it at 3, since a release that would pass the maximum adds nothing at
    // all.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.release);
        LONG previous = -7;
        SetLastError(0);
        EXPECT_EQ(ReleaseSemaphore(semaphore, s.release, &previous) != FALSE, s.ok);
        if (s.ok)
            EXPECT_EQ(previous, s.previous);
        else
            EXPECT_EQ(GetLastError(), s.error);
        EXPECT_EQ(CountOf(semaphore), s.countAfter);
    }
    // The count is 3 here, and 3 + 0x7FFFFFFF does not fit in a LONG, so a plain sum compared with
    // the maximum could wrap.
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 0x7FFFFFFF, nullptr) == FALSE);  // no overflow
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    CloseHandle(semaphore);
}

TEST_F(KernelObjects, SemaphoreAdmitsAsManyAsItsCount) {
    HANDLE semaphore = CreateSemaphoreW(nullptr, 300, 300, nullptr);
    // A semaphore has no owner, so a single thread can take all 300 counts, and its next wait
    // times out.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0) << i;
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 300, &previous));
    // The previous count is the one before the release, which is 0 because every count was taken.
    EXPECT_EQ(previous, 0);
    CloseHandle(semaphore);
}

TEST_F(KernelObjects, SemaphoreReleaseWakesAWaiter) {
    qv::clock::ManualClock clock;
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    // Starts as a failure so that only a real wait result passes. The main thread reads it after
    // the join, so it needs no lock.
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] { result = WaitForSingleObject(semaphore, 60000); });
    ASSERT_TRUE(clock.WaitForWaiters(1));
    ReleaseSemaphore(semaphore, 1, nullptr);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    // The waiter consumed the released count, so nothing is left to take.
    EXPECT_EQ(CountOf(semaphore), 0);
    CloseHandle(semaphore);
}

}  // namespace
