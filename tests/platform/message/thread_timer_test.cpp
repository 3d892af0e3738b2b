// Thread timers on the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "win/clock.h"
#include "win/kernel.h"
#include "win/message.h"

namespace {

using qv::clock::ManualClock;
using qv::messages::RefusedTimerCall;

// The manual clock stands still until a test advances it, so periods can be checked to the
// millisecond. The list of refused calls and the thread's queue outlast a single test, so both are
// emptied before each one.
class ThreadTimers : public ::testing::Test {
protected:
    void SetUp() override {
        qv::messages::ClearRefusedTimerCalls();
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // The number of WM_TIMER messages for `id` that can be taken now.
    static int TakeTimerMessages(UINT_PTR id) {
        int count = 0;
        MSG m;
        // The range leaves other messages alone. The loop ends because a timer message, once
        // taken, does not come again until the next period is over.
        while (PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
            EXPECT_EQ(m.wParam, id);
            ++count;
        }
        return count;
    }

    ManualClock clock_;
};

// Each step advances the clock and then counts. With a period of 1000, 999 ms give nothing and 1
// more gives one message; 500 and 500 complete the second period. After 3500 ms three periods have
// gone by, yet one message waits, and the next is due 1000 ms from there.
TEST_F(ThreadTimers, FireOncePerPeriodWhenAdvanced) {
    const UINT_PTR id = SetTimer(nullptr, 0, 1000, nullptr);
    ASSERT_NE(id, 0u);
    static const struct {
        DWORD advance;
        int expect;
    } steps[] = {
        {0, 0}, {999, 0}, {1, 1}, {0, 0}, {500, 0}, {500, 1},
        {3500, 1},  // late: still one message, and the next period starts now
        {999, 0}, {1, 1},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        clock_.Advance(steps[i].advance);
        EXPECT_EQ(TakeTimerMessages(id), steps[i].expect);
    }
    EXPECT_TRUE(KillTimer(nullptr, id));
    // Five periods' worth of time shows that a killed timer leaves nothing behind, and the second
    // kill then finds no timer.
    clock_.Advance(5000);
    EXPECT_EQ(TakeTimerMessages(id), 0);
    SetLastError(0);
    EXPECT_FALSE(KillTimer(nullptr, id));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A due timer ranks below posted messages. It came due before WM_USER was posted and is still read
// after it, unless the filter leaves the post out.
TEST_F(ThreadTimers, WaitBehindPostedMessages) {
    const UINT_PTR id = SetTimer(nullptr, 0, 100, nullptr);
    clock_.Advance(100);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER);  // not the due timer
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_TIMER);  // a filter that skips the post sees the timer
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wParam, id);
    // The clock has not moved since the timer came due, so the message's time equals the current
    // tick count.
    EXPECT_EQ(m.time, GetTickCount());
    KillTimer(nullptr, id);
}

// A period of 1 is raised to USER_TIMER_MINIMUM: nothing comes one millisecond before that, and
// one message comes on it.
TEST_F(ThreadTimers, PeriodIsClampedAndReplaceable) {
    const UINT_PTR id = SetTimer(nullptr, 0, 1, nullptr);
    clock_.Advance(USER_TIMER_MINIMUM - 1);
    EXPECT_EQ(TakeTimerMessages(id), 0);
    clock_.Advance(1);
    EXPECT_EQ(TakeTimerMessages(id), 1);

    EXPECT_EQ(SetTimer(nullptr, id, 300, nullptr), id);  // same thread, same id: replaced
    // The new period counts from the replacing call, so 299 ms give nothing and the 300th brings
    // the message.
    clock_.Advance(299);
    EXPECT_EQ(TakeTimerMessages(id), 0);
    clock_.Advance(1);
    EXPECT_EQ(TakeTimerMessages(id), 1);

    const UINT_PTR fresh = SetTimer(nullptr, 12345, 300, nullptr);  // unknown id: a new timer
    EXPECT_NE(fresh, 0u);
    EXPECT_NE(fresh, id);
    KillTimer(nullptr, fresh);
    KillTimer(nullptr, id);

    SetLastError(0);
    EXPECT_EQ(SetTimer(reinterpret_cast<HWND>(0x10), 1, 100, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

std::atomic<UINT_PTR> g_procTimer{0};
std::atomic<int> g_procCalls{0};
// Counts only calls with a null window and WM_TIMER, so wrong arguments show up as a missing call.
void CALLBACK CountCall(HWND window, UINT message, UINT_PTR id, DWORD) {
    if (window == nullptr && message == WM_TIMER) {
        g_procTimer = id;
        ++g_procCalls;
    }
}

// The procedure's address travels in lParam and is called by DispatchMessageW, not by the peek.
// The same record is dispatched twice to show that the address counts only while the timer lives.
TEST_F(ThreadTimers, DispatchCallsTheTimerProcedure) {
    g_procCalls = 0;  // counted from here, so the test can run again in one process
    const UINT_PTR id = SetTimer(nullptr, 0, 50, CountCall);
    clock_.Advance(50);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.lParam, reinterpret_cast<LPARAM>(&CountCall));
    DispatchMessageW(&m);
    EXPECT_EQ(g_procCalls, 1);
    EXPECT_EQ(g_procTimer, id);
    KillTimer(nullptr, id);
    DispatchMessageW(&m);  // the timer is gone: nothing is called
    EXPECT_EQ(g_procCalls, 1);
}

// The loop thread sleeps in GetMessageW while this thread moves the shared clock. After 59999 ms
// it must still be asleep; one more millisecond brings the message.
TEST_F(ThreadTimers, GetMessageSleepsUntilTheTimerIsDue) {
    std::promise<UINT_PTR> id;
    MSG received{};
    std::thread loop([&] {
        // The id is handed out after SetTimer, so the deadline is fixed before the test can
        // advance the clock.
        id.set_value(SetTimer(nullptr, 0, 60000, nullptr));
        GetMessageW(&received, nullptr, 0, 0);
        KillTimer(nullptr, received.wParam);
    });
    const UINT_PTR timer = id.get_future().get();
    ASSERT_TRUE(clock_.WaitForWaiters(1));
    clock_.Advance(59999);
    ASSERT_TRUE(clock_.WaitForWaiters(1));
    clock_.Advance(1);
    loop.join();
    EXPECT_EQ(received.message, WM_TIMER);
    EXPECT_EQ(received.wParam, timer);
}

// A due timer counts as input and is reported one past the only handle. The mask decides: the same
// timer does not satisfy a wait for posts.
TEST_F(ThreadTimers, MsgWaitWakesForADueTimer) {
    const UINT_PTR id = SetTimer(nullptr, 0, 200, nullptr);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_TIMER), WAIT_TIMEOUT);
    clock_.Advance(200);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_TIMER), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_POSTMESSAGE), WAIT_TIMEOUT);
    KillTimer(nullptr, id);
    CloseHandle(event);
}

// A timer belongs to the thread that set it. This thread tries to kill and then to replace the
// owner's timer; both calls fail and are recorded in that order, with caller, owner and timer id.
TEST_F(ThreadTimers, AnotherThreadsTimerIsRefusedAndRecorded) {
    std::promise<UINT_PTR> id;
    std::promise<void> done;
    DWORD ownerId = 0;
    std::thread owner([&] {
        ownerId = GetCurrentThreadId();
        id.set_value(SetTimer(nullptr, 0, 100, nullptr));
        // Keeps the owner alive, and its timer with it, until both attempts have been made.
        done.get_future().wait();
        EXPECT_TRUE(KillTimer(nullptr, 0) == FALSE);  // never a timer
    });
    const UINT_PTR foreign = id.get_future().get();
    SetLastError(0);
    EXPECT_FALSE(KillTimer(nullptr, foreign));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetTimer(nullptr, foreign, 100, nullptr), 0u);
    done.set_value();
    owner.join();

    const auto refused = qv::messages::RefusedTimerCalls();
    // Two entries, though three calls failed so far: the owner's own kill of id 0 names no timer
    // and is not recorded.
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].kind, RefusedTimerCall::Kind::KillTimer);
    EXPECT_EQ(refused[1].kind, RefusedTimerCall::Kind::SetTimer);
    for (const auto& r : refused) {
        EXPECT_EQ(r.callingThread, GetCurrentThreadId());
        EXPECT_EQ(r.ownerThread, ownerId);
        EXPECT_EQ(r.timerId, foreign);
    }
    // The owner ended: its timer went with it, and a kill is no refusal.
    EXPECT_FALSE(KillTimer(nullptr, foreign));
    EXPECT_EQ(qv::messages::RefusedTimerCalls().size(), 2u);
    qv::messages::ClearRefusedTimerCalls();
    EXPECT_TRUE(qv::messages::RefusedTimerCalls().empty());
}

}  // namespace
