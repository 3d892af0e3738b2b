// Thread message queues: posting, reading, quitting, waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "temp_machine_root.h"
#include "win/clock.h"
#include "win/kernel.h"
#include "win/message.h"

namespace {

// Empties the calling thread's queue so each test starts clean.
void DrainQueue() {
    MSG m;
    // A null window and a 0, 0 range let every message through, and PM_REMOVE shortens the queue
    // on each pass, so the loop ends when the queue is empty. A pending quit is taken as well.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// The queue belongs to the thread, and gtest runs these tests one after another on the same
// thread, so a message left behind by one test would be read by the next. Draining on both sides
// keeps the tests independent, even when a failed assertion ends a test with messages unread.
class MessageQueue : public ::testing::Test {
protected:
    void SetUp() override { DrainQueue(); }
    void TearDown() override { DrainQueue(); }
};

// Shared between a test and its LateLoop thread: the test sets startLoop, the thread appends to
// seen. There is no lock, so the test may read seen only after the thread has ended, and the
// recorder must outlive the thread because its destructor closes the event.
struct Recorder {
    // Manual-reset and unset at first: once set it stays set, so it does not matter whether the
    // thread is already waiting at that moment.
    HANDLE startLoop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<UINT> seen;
    ~Recorder() { CloseHandle(startLoop); }
};

// Does not read its queue until told to; then records until WM_QUIT.
DWORD WINAPI LateLoop(LPVOID parameter) {
    auto* recorder = static_cast<Recorder*>(parameter);
    // The thread makes no message call before this wait ends, so earlier posts reach a thread that
    // has not yet touched its queue.
    WaitForSingleObject(recorder->startLoop, INFINITE);
    MSG m;
    // GetMessageW returns 0 for a quit and -1 for an error, so the value is kept to tell the two
    // apart after the loop.
    BOOL got;
    while ((got = GetMessageW(&m, nullptr, 0, 0)) > 0) recorder->seen.push_back(m.message);
    // The exit code carries the quit's wParam back to the test; 999 marks a loop that ended on an
    // error.
    return got == 0 ? static_cast<DWORD>(m.wParam) : 999;
}

// Three messages and a quit are posted while LateLoop is held at its event. The recorded list
// shows that they were kept in order, and exit code 17 that the quit's wParam came through.
TEST_F(MessageQueue, PostsBeforeTheLoopStartsAreKept) {
    Recorder recorder;
    DWORD id = 0;
    // The id is filled in by the time CreateThread returns, so it can be posted to although the
    // thread may not have run yet.
    HANDLE thread = CreateThread(nullptr, 0, LateLoop, &recorder, 0, &id);
    ASSERT_NE(thread, nullptr);
    for (UINT m : {WM_USER + 1, WM_USER + 2, WM_APP}) EXPECT_TRUE(PostThreadMessageW(id, m, 0, 0));
    // PostQuitMessage would not do here, because it acts on the calling thread's own queue.
    EXPECT_TRUE(PostThreadMessageW(id, WM_QUIT, 17, 0));
    SetEvent(recorder.startLoop);
    // The recorder lives on this stack frame, so the thread has to end before seen is read and
    // before the function returns.
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 17u);
    EXPECT_EQ(recorder.seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_APP}));
    CloseHandle(thread);
}

// The reader is a std::thread that has made no message call when the post arrives. Two promises
// fix the order: the id comes out, the post is made, and only then does the reader look.
TEST_F(MessageQueue, AThreadNotMadeByTheLayerGetsItsQueueOnFirstPost) {
    std::promise<DWORD> id;
    std::promise<void> posted;
    // Stays 0 if the peek finds nothing, so the final comparison fails cleanly.
    std::atomic<UINT> received{0};
    std::thread other([&] {
        id.set_value(GetCurrentThreadId());
        posted.get_future().wait();
        MSG m;
        // One peek that does not block is enough, because the post had returned before the promise
        // was set.
        if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) received = m.message;
    });
    EXPECT_TRUE(PostThreadMessageW(id.get_future().get(), WM_APP + 3, 0, 0));
    posted.set_value();
    other.join();
    EXPECT_EQ(received, WM_APP + 3);
}

DWORD WINAPI ReturnAtOnce(LPVOID) { return 0; }

// Four targets must fail with the same code: a CreateThread thread that ended without a message
// call, a std::thread that ended after it had a queue, id 0, and a number that no running thread
// is expected to have.
TEST_F(MessageQueue, PostToAThreadThatEndedOrNeverExistedFails) {
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, ReturnAtOnce, nullptr, 0, &id);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);

    // Written by the thread and read after the join, which orders the two, so it needs no atomic.
    DWORD stdThreadId = 0;
    std::thread plain([&] {
        stdThreadId = GetCurrentThreadId();
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // gives it a queue
    });
    plain.join();

    for (DWORD target : {id, stdThreadId, DWORD(0), DWORD(0x7FFFFFF0)}) {
        // Cleared on each round, so that the code checked below comes from this call and not from
        // the one before.
        SetLastError(0);
        EXPECT_FALSE(PostThreadMessageW(target, WM_USER, 0, 0)) << target;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID) << target;
    }
}

// Here posts to the same id succeeded while the thread lived. That earlier success must not keep
// the id reachable once the thread has ended.
TEST_F(MessageQueue, PostToAThreadThatEndedAfterEarlierPostsFails) {
    Recorder recorder;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, LateLoop, &recorder, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(PostThreadMessageW(id, WM_USER, 0, 0));
    EXPECT_TRUE(PostThreadMessageW(id, WM_QUIT, 0, 0));
    SetEvent(recorder.startLoop);
    // From the moment the thread handle is signalled a post has to fail; the test allows no delay.
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageW(id, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

// Answers each WM_USER with a post back to the thread named in lParam.
DWORD WINAPI Echo(LPVOID) {
    MSG m;
    // A quit or an error ends the loop. The round number goes back in wParam, so the asker can
    // match each answer to its question.
    while (GetMessageW(&m, nullptr, 0, 0) > 0)
        PostThreadMessageW(static_cast<DWORD>(m.lParam), WM_USER, m.wParam, 0);
    return 0;
}

// Each round lets both threads go to sleep just as a post may arrive, which is the moment when a
// wake-up could be lost. The many rounds are there to hit that narrow moment.
TEST_F(MessageQueue, PostsBetweenTwoWaitingThreadsAreNeverMissed) {
    const DWORD self = GetCurrentThreadId();
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, Echo, nullptr, 0, &id);
    ASSERT_NE(thread, nullptr);
    for (WPARAM round = 0; round < 2000; ++round) {
        // The next post is made only after the answer was taken, so at most one message is under
        // way and the answer must carry this round's number.
        ASSERT_TRUE(PostThreadMessageW(id, WM_USER, round, static_cast<LPARAM>(self)));
        // Real time: a bound for a lost wake-up, not a timing.
        ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 20000, QS_POSTMESSAGE), WAIT_OBJECT_0) << round;
        MSG m;
        // With no handles in the wait above, WAIT_OBJECT_0 itself means input. Removing the
        // message lets the next round's wait start on an empty queue.
        ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) << round;
        ASSERT_EQ(m.wParam, round);
    }
    PostThreadMessageW(id, WM_QUIT, 0, 0);
    // Bounded as well, so a quit that gets lost fails the test instead of hanging it.
    EXPECT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
    CloseHandle(thread);
}

// The steps run in order on one queue, and each depends on what the earlier ones left. Step 0 only
// looks at WM_USER + 1, so step 5 can still take it.
TEST_F(MessageQueue, PeekFiltersByRangeAndRemovesOnRequest) {
    const DWORD self = GetCurrentThreadId();
    // The message number is sent as wParam too, so each record read back can be checked in two
    // fields.
    for (UINT m : {WM_USER + 1, WM_APP + 1, WM_USER + 2}) PostThreadMessageW(self, m, m, 0);
    static const struct {
        // Both ends belong to the range, and 0, 0 means no filter. A min above max matches
        // nothing, even with messages waiting.
        UINT min, max, flags;
        UINT expect;  // WM_NULL: nothing
    } steps[] = {
        {0, 0, PM_NOREMOVE, WM_USER + 1},
        {WM_APP, WM_APP + 10, PM_REMOVE, WM_APP + 1},
        {WM_APP, WM_APP + 10, PM_REMOVE, WM_NULL},
        {WM_USER + 2, WM_USER + 2, PM_NOREMOVE, WM_USER + 2},
        {WM_USER + 5, WM_USER + 1, PM_REMOVE, WM_NULL},  // empty range
        {0, 0, PM_REMOVE, WM_USER + 1},
        {0, 0, PM_REMOVE | PM_NOYIELD, WM_USER + 2},
        {0, 0, PM_REMOVE, WM_NULL},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto& s = steps[i];
        SCOPED_TRACE(i);
        MSG m;
        const BOOL got = PeekMessageW(&m, nullptr, s.min, s.max, s.flags);
        EXPECT_EQ(got != FALSE, s.expect != WM_NULL);
        if (got) {
            EXPECT_EQ(m.message, s.expect);
            EXPECT_EQ(m.wParam, s.expect);
            EXPECT_EQ(m.hwnd, nullptr);
        }
    }
}

// The quit is asked for between two posts, yet an unfiltered read hands it out last: WM_USER + 1,
// WM_USER + 2, then the quit with code 3.
TEST_F(MessageQueue, QuitComesAfterEverythingPosted) {
    const DWORD self = GetCurrentThreadId();
    PostThreadMessageW(self, WM_USER + 1, 0, 0);
    PostQuitMessage(3);
    PostThreadMessageW(self, WM_USER + 2, 0, 0);

    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));  // passes any range
    EXPECT_EQ(m.message, WM_QUIT);
    std::vector<UINT> order;
    BOOL got;
    while ((got = GetMessageW(&m, nullptr, 0, 0)) > 0) order.push_back(m.message);
    EXPECT_EQ(got, 0);
    // The record still holds the quit that ended the loop, so its wParam is the code given to
    // PostQuitMessage.
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));  // quit taken once
}

// A WM_QUIT put in with PostThreadMessageW keeps its place in the line, unlike one from
// PostQuitMessage. It is read before the later WM_USER, and reading goes on normally after the 0.
TEST_F(MessageQueue, QuitFromAnotherThreadIsAnOrdinaryPost) {
    const DWORD self = GetCurrentThreadId();
    PostThreadMessageW(self, WM_QUIT, 8, 0);
    PostThreadMessageW(self, WM_USER, 0, 0);
    MSG m;
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.wParam, 8u);
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_USER);
}

// GetMessageW reports an error as -1, apart from the 0 of a quit, which is why the loops here test
// for more than 0. PeekMessageW can only answer FALSE.
TEST_F(MessageQueue, BadReadsFail) {
    MSG m;
    SetLastError(0);
    EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    HWND bogus = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(GetMessageW(&m, bogus, 0, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PeekMessageW(&m, bogus, 0, 0, PM_REMOVE));

    PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
    // The value -1 is a filter of its own for messages without a window, so it is accepted where
    // the made-up handle above was refused.
    HWND threadMessagesOnly = reinterpret_cast<HWND>(-1);
    EXPECT_TRUE(PeekMessageW(&m, threadMessagesOnly, 0, 0, PM_REMOVE));
}

// The queue holds 10000 waiting messages. The next post is refused, and taking one message out
// makes room for one more.
TEST_F(MessageQueue, PostsStopAtTheQueueLimit) {
    const DWORD self = GetCurrentThreadId();
    for (int i = 0; i < 10000; ++i) ASSERT_TRUE(PostThreadMessageW(self, WM_USER, i, 0)) << i;
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageW(self, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    MSG m;
    // The posts are numbered from 0, so finding 0 at the front also shows that the refused post
    // did not push out the oldest.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 0u);  // first in, first out
    EXPECT_TRUE(PostThreadMessageW(self, WM_USER, 0, 0));
}

// A timeout of 0 turns each wait into a poll. Input is reported at the index after the last
// handle: WAIT_OBJECT_0 + 1 with one handle, WAIT_OBJECT_0 with none.
TEST_F(MessageQueue, MsgWaitReturnsForObjectsOrInput) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    // The post has not been read, so a second wait reports it again.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_TIMER), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    SetEvent(event);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);  // objects first
    // Input takes up one index itself, so one handle fewer than MAXIMUM_WAIT_OBJECTS is the most a
    // call may pass.
    std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS, event);
    EXPECT_EQ(MsgWaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, tooMany.data(), FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(event);
}

// Two blocking calls on one thread must each be ended by a post. The test never advances the
// manual clock, so the 60000 ms timeout cannot be what ends the first.
TEST_F(MessageQueue, APostWakesABlockedWait) {
    qv::clock::ManualClock clock;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::promise<DWORD> id;
    // WAIT_FAILED stands for a wait that has not returned yet, which the main thread polls for
    // below.
    std::atomic<DWORD> msgWait{WAIT_FAILED};
    BOOL waited = FALSE;
    std::thread reader([&] {
        id.set_value(GetCurrentThreadId());
        msgWait = MsgWaitForMultipleObjects(1, &event, FALSE, 60000, QS_ALLINPUT);
        MSG m;
        // Takes the first post out, so that WaitMessage has nothing old to return for.
        PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
        waited = WaitMessage();  // returns at the next post
    });
    const DWORD readerId = id.get_future().get();
    // Holds the post back until the reader is asleep, so that it meets a blocked wait.
    ASSERT_TRUE(clock.WaitForWaiters(1));
    PostThreadMessageW(readerId, WM_USER, 0, 0);
    // The second post is meant for WaitMessage, so it must not be made before the first wait has
    // returned.
    ASSERT_TRUE(qv::test::WaitUntil([&] { return msgWait != WAIT_FAILED; }));
    PostThreadMessageW(readerId, WM_USER, 0, 0);
    reader.join();
    EXPECT_EQ(msgWait, WAIT_OBJECT_0 + 1);
    EXPECT_TRUE(waited);
    CloseHandle(event);
}

// A message the read's filter leaves out must not keep the read awake: it
// sleeps (on the manual clock, until its timer) like a read of an empty queue.
TEST_F(MessageQueue, AFilteredReadSleepsPastMessagesItLeavesOut) {
    qv::clock::ManualClock clock;
    std::promise<DWORD> id;
    MSG got{};
    std::thread reader([&] {
        SetTimer(nullptr, 0, 60000, nullptr);  // gives the read a deadline the clock counts
        // WM_APP lies above WM_USER and so outside the read's range. It stays in the queue during
        // the whole read.
        PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
        // Handed out only now, so the test's own post cannot come before the left-out message.
        id.set_value(GetCurrentThreadId());
        GetMessageW(&got, nullptr, WM_TIMER, WM_USER);
        MSG left{};
        EXPECT_TRUE(PeekMessageW(&left, nullptr, WM_APP, WM_APP, PM_REMOVE));
    });
    const DWORD readerId = id.get_future().get();
    // A read kept awake by WM_APP would not show up as a waiter within the ten seconds. This is an
    // EXPECT because the reader must still get its post and be joined.
    EXPECT_TRUE(clock.WaitForWaiters(1, std::chrono::seconds(10))) << "the read never went to sleep";
    PostThreadMessageW(readerId, WM_USER, 7, 0);
    reader.join();
    EXPECT_EQ(got.message, static_cast<UINT>(WM_USER));
    EXPECT_EQ(got.wParam, 7u);
}

std::atomic<int> g_forgedCalls{0};
void CALLBACK CountForgedCall(HWND, UINT, UINT_PTR, DWORD) { ++g_forgedCalls; }

// A WM_TIMER message can carry a procedure address in lParam, but DispatchMessageW calls it only
// for a timer that exists. No timer 77 was set here, so the counter stays 0. A null message gives
// 0 as well.
TEST_F(MessageQueue, DispatchIgnoresAForgedTimerProcedure) {
    MSG forged;
    forged.message = WM_TIMER;
    forged.wParam = 77;
    forged.lParam = reinterpret_cast<LPARAM>(&CountForgedCall);
    EXPECT_EQ(DispatchMessageW(&forged), 0);
    EXPECT_EQ(g_forgedCalls, 0);
    EXPECT_EQ(DispatchMessageW(nullptr), 0);
}

}  // namespace
