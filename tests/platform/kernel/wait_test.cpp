// WaitForSingleObject / WaitForMultipleObjects: codes, order, consumption.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "temp_machine_root.h"
#include "win/clock.h"
#include "win/kernel.h"

namespace {

// Checks each test for leaked handles: the count is taken when the fixture object is built, before
// the test body, and compared after it. A test must therefore close every handle it creates,
// whatever its waits did to the object.
class Waits : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(qv::detail::OpenHandleCount(), handlesAtStart_) << "a handle leaked"; }
    std::size_t handlesAtStart_ = qv::detail::OpenHandleCount();
};

TEST_F(Waits, BadArgumentsFail) {
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    // A handle value that was good once. Nothing is created after the close in this test, so the
    // value cannot be given out again for another object.
    HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    // One more than the limit, with the same event in each place. A wait-any accepts repeats, as
    // the end of this test shows, so only the count can make the call fail.
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event);
    HANDLE twice[] = {event, event};
    HANDLE withClosed[] = {event, closed};

    static const DWORD kInvalidHandle = ERROR_INVALID_HANDLE;
    static const DWORD kInvalidParameter = ERROR_INVALID_PARAMETER;
    const struct {
        const char* name;
        DWORD count;
        const HANDLE* handles;
        BOOL waitAll;
        DWORD error;
    } cases[] = {
        {"closed handle among others", 2, withClosed, FALSE, kInvalidHandle},
        {"no handles", 0, twice, FALSE, kInvalidParameter},
        {"too many handles", MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, kInvalidParameter},
        {"null array", 2, nullptr, FALSE, kInvalidParameter},
        {"same object twice in wait-all", 2, twice, TRUE, kInvalidParameter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        // The event is signalled and the timeout is zero, so a call that accepted its arguments
        // would return at once with another code.
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), c.error);
    }
    for (HANDLE bad : {HANDLE(nullptr), closed, reinterpret_cast<HANDLE>(0x12345)}) {
        SetLastError(0);
        EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);  // wait-any may repeat
    CloseHandle(event);
}

// Objects of one wait-any: an auto-reset event, a semaphore, a manual-reset
// event, in this order.
struct AnyCase {
    bool autoSet;
    LONG semaphoreCount;
    bool manualSet;
    DWORD expect;
    // State afterwards.
    bool autoSetAfter;
    LONG semaphoreAfter;
    bool manualSetAfter;
};

// With all three signalled (second row) the wait returns index 0 and resets the auto-reset event,
// but the semaphore still holds 2 and the manual-reset event stays set. In the third row the
// semaphore is the lowest, so its count drops from 2 to 1.
TEST_F(Waits, WaitAnyTakesOnlyTheLowestSignalledObject) {
    static const AnyCase cases[] = {
        {false, 0, false, WAIT_TIMEOUT, false, 0, false},
        {true, 2, true, WAIT_OBJECT_0 + 0, false, 2, true},
        {false, 2, true, WAIT_OBJECT_0 + 1, false, 1, true},
        {false, 0, true, WAIT_OBJECT_0 + 2, false, 0, true},
        {true, 0, false, WAIT_OBJECT_0 + 0, false, 0, false},
        {false, 1, false, WAIT_OBJECT_0 + 1, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.autoSet << " " << c.semaphoreCount << " " << c.manualSet);
        HANDLE objects[] = {CreateEventW(nullptr, FALSE, c.autoSet, nullptr),
                            CreateSemaphoreW(nullptr, c.semaphoreCount, 10, nullptr),
                            CreateEventW(nullptr, TRUE, c.manualSet, nullptr)};
        EXPECT_EQ(WaitForMultipleObjects(3, objects, FALSE, 0), c.expect);
        // Probing consumes as well, so the states are read only after the wait under test, the
        // semaphore by draining it.
        EXPECT_EQ(WaitForSingleObject(objects[0], 0) == WAIT_OBJECT_0, c.autoSetAfter);
        LONG count = 0;
        while (WaitForSingleObject(objects[1], 0) == WAIT_OBJECT_0) ++count;
        EXPECT_EQ(count, c.semaphoreAfter);
        EXPECT_EQ(WaitForSingleObject(objects[2], 0) == WAIT_OBJECT_0, c.manualSetAfter);
        for (HANDLE h : objects) CloseHandle(h);
    }
}

TEST_F(Waits, WaitAllTakesNothingUntilEverythingIsSignalled) {
    HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 5, nullptr);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    HANDLE all[] = {event, semaphore, mutex};

    // Only the semaphore is missing. If this wait had reset the event on its way to the timeout,
    // the next one would time out too, since nothing sets the event in between.
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT);
    ReleaseSemaphore(semaphore, 1, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_OBJECT_0);
    // All three taken: event reset, count used, mutex owned (recursively again below).
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    // The release succeeds just once, so the completed wait took one level of ownership and the
    // one that timed out took none.
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));

    // Only part of the set: the signalled ones stay as they are.
    SetEvent(event);
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    for (HANDLE h : all) CloseHandle(h);
}

TEST_F(Waits, WaitAllCompletesWhenTheLastObjectArrives) {
    // Nothing advances this clock, so the timeout of 60000 cannot run out and only the two signals
    // can end the wait.
    qv::clock::ManualClock clock;
    HANDLE first = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE second = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE both[] = {first, second};
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] { result = WaitForMultipleObjects(2, both, TRUE, 60000); });
    ASSERT_TRUE(clock.WaitForWaiters(1));
    SetEvent(first);
    ASSERT_TRUE(clock.WaitForWaiters(1));  // woke, saw one of two, waits again
    SetEvent(second);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);  // both consumed
    CloseHandle(first);
    CloseHandle(second);
}

TEST_F(Waits, TimeoutsFollowTheManualClock) {
    qv::clock::ManualClock clock;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (DWORD timeout : {1u, 500u, 60000u}) {
        SCOPED_TRACE(timeout);
        DWORD result = WAIT_FAILED;
        std::atomic<bool> done{false};
        std::thread waiter([&] {
            result = WaitForSingleObject(event, timeout);
            done = true;
        });
        // The wait has to be under way before time moves, or its timeout would start from the
        // later time. For 500 the clock goes forward 499, which must not end the wait, then 1
        // more, which must.
        ASSERT_TRUE(clock.WaitForWaiters(1));
        clock.Advance(timeout - 1);
        EXPECT_EQ(clock.WaiterCount(), 1u);
        EXPECT_FALSE(done);
        clock.Advance(1);
        waiter.join();
        EXPECT_EQ(result, WAIT_TIMEOUT);
    }
    CloseHandle(event);
}

TEST_F(Waits, AnInfiniteWaitEndsOnlyBySignal) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> result{WAIT_FAILED};
    // SetEvent may come before or after the wait begins. The event is manual-reset and stays set,
    // so both orders end the wait.
    std::thread waiter([&] { result = WaitForSingleObject(event, INFINITE); });
    SetEvent(event);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    CloseHandle(event);
}

TEST_F(Waits, PseudoHandlesOfTheCallerNeverSignal) {
    // A timeout, not a failure: pseudo-handles are accepted, and a thread or process that is still
    // running is not signalled.
    EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 0), WAIT_TIMEOUT);
}

}  // namespace
