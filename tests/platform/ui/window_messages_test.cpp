// Messages to windows: posts and sends across threads, WM_PAINT and WM_TIMER
// only when the queue is idle, the owner-thread rule, destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "message_recorder.h"
#include "temp_machine_root.h"
#include "win/clock.h"
#include "win/kernel.h"
#include "win/window.h"

namespace {

using qv::test::Delivery;
using qv::test::ExpectedMessage;
using qv::test::MatchesSequence;
using qv::test::MessageRecorder;

// These numbers lie in the range for which a recorder window returns its answer field, so tests
// can choose the result of a send.
constexpr UINT kA = WM_USER + 1;
constexpr UINT kB = WM_USER + 2;
constexpr UINT kC = WM_USER + 3;
constexpr UINT kD = WM_USER + 4;

ExpectedMessage Sent(UINT message, WPARAM w = 0, LPARAM l = 0) { return {message, Delivery::Sent, w, l}; }
ExpectedMessage Posted(UINT message, WPARAM w = 0, LPARAM l = 0) { return {message, Delivery::Posted, w, l}; }
// For messages such as WM_CREATE, whose lParam is a pointer that no table can know in advance.
ExpectedMessage AnySent(UINT message) { return {message, Delivery::Sent, 0, 0, false, false}; }

class WindowMessages : public ::testing::Test {
protected:
    // The lists of refused calls live outside the fixture, so entries left by an earlier test
    // would spoil the counts.
    void SetUp() override {
        MessageRecorder::Pump();
        qv::messages::ClearRefusedTimerCalls();
        qv::ui::ClearRefusedDestroyCalls();
    }
    void TearDown() override { MessageRecorder::Pump(); }
    MessageRecorder recorder;
};

// A thread that owns one recorder window and runs its loop once told to.
class WindowThread {
public:
    // Returns only after the thread has published its window and id, so both can be used at once.
    // The thread is started in the body because it uses members declared after thread_, which must
    // be initialised first.
    explicit WindowThread(MessageRecorder& recorder, bool waitForSend = false) : recorder_(recorder) {
        thread_ = std::thread([this, waitForSend] {
            window_ = recorder_.CreateRecorderWindow();
            threadId_ = GetCurrentThreadId();
            // Set last: this atomic store is what makes the plain window_ and threadId_ visible to
            // the waiting constructor.
            ready_ = true;
            // The thread does not read its queue until Go, so a test can pile up posts first.
            qv::test::WaitUntil([this] { return go_.load(); });
            // This wakes for a sent message without handling it, so the loop below starts with
            // both the posts and the send waiting.
            if (waitForSend) MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_SENDMESSAGE);
            exitCode_ = MessageRecorder::RunLoop();
        });
        EXPECT_TRUE(qv::test::WaitUntil([this] { return ready_.load(); }));
    }
    ~WindowThread() { Stop(); }
    void Go() { go_ = true; }
    // Go comes first, since a thread still waiting for it would never read WM_QUIT and the join
    // would hang. With waitForSend, a send must also have arrived beforehand. A second call finds
    // nothing to join and returns, so the destructor may follow an explicit Stop.
    void Stop() {
        if (!thread_.joinable()) return;
        Go();
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND window() const { return window_; }
    DWORD threadId() const { return threadId_; }

private:
    MessageRecorder& recorder_;
    std::thread thread_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> go_{false};
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
    int exitCode_ = 0;
};

TEST_F(WindowMessages, CreationAndDestructionSendTheirMessagesInOrder) {
    HWND parent = recorder.CreateRecorderWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND child = recorder.CreateRecorderWindow(WS_CHILD | WS_VISIBLE, parent, 5);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(MatchesSequence(recorder.Seen(parent), {AnySent(WM_NCCREATE), AnySent(WM_CREATE),
                                                         Sent(WM_SHOWWINDOW, TRUE)}));
    // Drops the creation messages, leaving the teardown alone to compare.
    recorder.Clear();
    ASSERT_TRUE(DestroyWindow(parent));
    const std::vector<ExpectedMessage> teardown{Sent(WM_DESTROY), Sent(WM_DESTROY), Sent(WM_NCDESTROY),
                                                Sent(WM_NCDESTROY)};
    EXPECT_TRUE(MatchesSequence(recorder.SeenOf({WM_DESTROY, WM_NCDESTROY}), teardown));
    // The table above holds no handles, so the first entry of each kind shows the direction:
    // WM_DESTROY starts at the parent, WM_NCDESTROY at the child.
    EXPECT_EQ(recorder.SeenOf({WM_DESTROY})[0].window, parent);
    EXPECT_EQ(recorder.SeenOf({WM_NCDESTROY})[0].window, child);
    for (HWND gone : {parent, child}) {
        EXPECT_FALSE(IsWindow(gone));
        SetLastError(0);
        // A stale handle makes a post fail with an error code, while a send just returns 0.
        EXPECT_FALSE(PostMessageW(gone, kA, 0, 0));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
        EXPECT_EQ(SendMessageW(gone, kA, 0, 0), 0);
    }
}

// The whole tree hears WM_DESTROY (parent first) before any window of it is
// freed; WM_NCDESTROY then goes children first.
TEST_F(WindowMessages, DestroyingATreeWarnsEveryWindowBeforeAnyGoes) {
    // The tree is parent with first and second below it, and grandchild below first. Two levels on
    // one side are needed to tell depth first from level by level order.
    HWND parent = recorder.CreateRecorderWindow(WS_OVERLAPPEDWINDOW);
    HWND first = recorder.CreateRecorderWindow(WS_CHILD, parent, 1);
    HWND grandchild = recorder.CreateRecorderWindow(WS_CHILD, first, 2);
    HWND second = recorder.CreateRecorderWindow(WS_CHILD, parent, 3);
    ASSERT_TRUE(parent && first && grandchild && second);
    bool neighboursAlive = false;
    recorder.onMessage = [&](HWND window, UINT message, WPARAM, LPARAM) {
        // The second child is the last to hear WM_DESTROY. If first and grandchild still exist
        // then, no window was freed during the warning pass.
        if (window == second && message == WM_DESTROY) neighboursAlive = IsWindow(first) && IsWindow(grandchild);
    };
    recorder.Clear();
    ASSERT_TRUE(DestroyWindow(parent));
    // The callback refers to locals of this test and is removed before they go.
    recorder.onMessage = nullptr;
    const std::vector<std::pair<HWND, UINT>> expected = {
        {parent, WM_DESTROY},        {first, WM_DESTROY},    {grandchild, WM_DESTROY}, {second, WM_DESTROY},
        {grandchild, WM_NCDESTROY}, {first, WM_NCDESTROY}, {second, WM_NCDESTROY},   {parent, WM_NCDESTROY},
    };
    std::vector<std::pair<HWND, UINT>> seen;
    for (const auto& message : recorder.SeenOf({WM_DESTROY, WM_NCDESTROY})) seen.emplace_back(message.window, message.message);
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(neighboursAlive);
    for (HWND gone : {parent, first, grandchild, second}) EXPECT_FALSE(IsWindow(gone));
}

TEST_F(WindowMessages, CreateFailsForBadArguments) {
    struct Case {
        const char* name;
        LPCWSTR className;
        DWORD style;
        HWND parent;
        DWORD error;
    };
    const Case cases[] = {
        {"unknown class", u"NoSuchClass", 0, nullptr, ERROR_CANNOT_FIND_WND_CLASS},
        {"child without parent", MessageRecorder::kRecorderClass, WS_CHILD, nullptr, ERROR_TLW_WITH_WSCHILD},
        {"stale parent", MessageRecorder::kRecorderClass, WS_CHILD, reinterpret_cast<HWND>(0x4444),
         ERROR_INVALID_WINDOW_HANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each row, so that an error left by the row before cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(CreateWindowExW(0, c.className, u"", c.style, 0, 0, 1, 1, c.parent, nullptr, nullptr, &recorder),
                  nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(WindowMessages, SentMessagesComeBeforePostedOnesOnTheOwnerThread) {
    WindowThread owner(recorder, true);
    // Each post carries its own number as wParam, which is why the table below expects kA with kA.
    for (UINT m : {kA, kB}) ASSERT_TRUE(PostMessageW(owner.window(), m, m, 0));
    owner.Go();
    // Set while the owner still waits for a send and handles no message, so the window procedure
    // reads it only afterwards.
    recorder.answer = 42;
    // Blocks until the owner has answered. The owner serves kC before the two older posts,
    // although they were queued first.
    EXPECT_EQ(SendMessageW(owner.window(), kC, 7, 8), 42);
    ASSERT_TRUE(PostMessageW(owner.window(), kD, 0, 0));
    // A post returns at once, so the test waits until kD has been recorded before it stops the
    // owner.
    ASSERT_TRUE(qv::test::WaitUntil([&] { return recorder.SeenOf({kD}).size() == 1; }));
    owner.Stop();
    EXPECT_TRUE(MatchesSequence(recorder.SeenOf({kA, kB, kC, kD}),
                                {Sent(kC, 7, 8), Posted(kA, kA), Posted(kB, kB), Posted(kD)}));
}

TEST_F(WindowMessages, ASenderServesSendsToItselfWhileItWaits) {
    HWND mine = recorder.CreateRecorderWindow();
    WindowThread other(recorder);
    // The other thread's window sends back to this thread's window while
    // this thread waits for its own send.
    recorder.onMessage = [mine](HWND, UINT message, WPARAM, LPARAM) {
        // Runs on the other thread while it handles kC, and blocks until this thread serves kD. If
        // the waiting sender did not serve it, the two threads would wait for each other forever.
        if (message == kC) SendMessageW(mine, kD, 1, 2);
    };
    other.Go();
    EXPECT_EQ(SendMessageW(other.window(), kC, 0, 0), 0);
    other.Stop();
    // kC comes first because a message is recorded before its callback runs.
    EXPECT_TRUE(MatchesSequence(recorder.SeenOf({kC, kD}), {Sent(kC), Sent(kD, 1, 2)}));
    EXPECT_EQ(recorder.SeenOf({kD})[0].window, mine);
    DestroyWindow(mine);
}

TEST_F(WindowMessages, ASenderWaitingOnAThreadThatEndsGetsZero) {
    auto owner = std::make_unique<WindowThread>(recorder);
    const HWND window = owner->window();
    std::atomic<bool> sending{false};
    // Starts at -1 so that a 0 at the end must have come from SendMessageW.
    LRESULT result = -1;
    std::thread sender([&] {
        sending = true;
        result = SendMessageW(window, kA, 0, 0);
    });
    // The flag is raised just before the send, so it shows that the sender is about to call, not
    // that the message is already queued.
    ASSERT_TRUE(qv::test::WaitUntil([&] { return sending.load(); }));
    // The owner quits before reading its queue: the send may be served or
    // dropped, but the sender must come back either way.
    PostThreadMessageW(owner->threadId(), WM_QUIT, 0, 0);
    owner->Go();
    // Destroying the helper joins its thread, and the window ends with that thread. The result is
    // 0 on both paths: a served send returns the recorder's answer, which is 0 here, and a dropped
    // one gives 0 as well.
    owner.reset();
    sender.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PostMessageW(window, kA, 0, 0));
}

TEST_F(WindowMessages, PaintComesOnlyWhenNothingIsPostedAndUntilValidated) {
    HWND window = recorder.CreateRecorderWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    MessageRecorder::Pump();
    recorder.Clear();
    RECT area{1, 1, 5, 5};
    InvalidateRect(window, &area, FALSE);
    // Posted after the invalidation and still seen first, since WM_PAINT is produced only once no
    // posted message is left.
    PostMessageW(window, kA, 0, 0);
    MessageRecorder::Pump();
    // The default procedure validates, so one WM_PAINT only.
    EXPECT_TRUE(MatchesSequence(recorder.Seen(window), {Posted(kA), Posted(WM_PAINT)}));
    recorder.Clear();
    InvalidateRect(window, nullptr, FALSE);
    // UpdateWindow sends WM_PAINT directly instead of leaving it to the queue. The pump that
    // follows finds the window validated and adds no second one.
    EXPECT_TRUE(UpdateWindow(window));
    MessageRecorder::Pump();
    EXPECT_TRUE(MatchesSequence(recorder.Seen(window), {Sent(WM_PAINT)}));
    recorder.Clear();
    // Two ways to get no WM_PAINT: validating the area before the queue is read, and invalidating
    // a window that is hidden. Only the message from hiding it remains.
    InvalidateRect(window, nullptr, FALSE);
    ValidateRect(window, nullptr);
    ShowWindow(window, SW_HIDE);
    InvalidateRect(window, nullptr, FALSE);
    MessageRecorder::Pump();
    EXPECT_TRUE(MatchesSequence(recorder.Seen(window), {Sent(WM_SHOWWINDOW, FALSE)}));
    DestroyWindow(window);
}

// Counts timer callbacks, which bypass the window procedure and so never appear in the capture.
std::atomic<int> g_timerProcCalls{0};
void CALLBACK CountingTimerProc(HWND, UINT, UINT_PTR, DWORD) { ++g_timerProcCalls; }

TEST_F(WindowMessages, WindowTimersFireOnTheManualClockWhenTheQueueIsIdle) {
    // Time moves only through Advance, so the due times are exact and the test does not sleep.
    qv::clock::ManualClock clock;
    HWND window = recorder.CreateRecorderWindow();
    MessageRecorder::Pump();
    recorder.Clear();
    ASSERT_EQ(SetTimer(window, 7, 100, nullptr), 7u);
    ASSERT_EQ(SetTimer(window, 8, 250, CountingTimerProc), 8u);
    g_timerProcCalls = 0;
    // No time has passed yet, so neither timer is due.
    MessageRecorder::Pump();
    EXPECT_TRUE(recorder.Seen(window).empty());
    // At 100 ms timer 7 is due, but the posted kA is taken first. At 250 ms timer 7 is due again,
    // having passed 200, and timer 8 for the first time. That makes two WM_TIMER messages for 7
    // and one callback for 8.
    clock.Advance(std::chrono::milliseconds(100));
    PostMessageW(window, kA, 0, 0);
    MessageRecorder::Pump();
    clock.Advance(std::chrono::milliseconds(150));
    MessageRecorder::Pump();
    EXPECT_TRUE(MatchesSequence(recorder.Seen(window), {Posted(kA), Posted(WM_TIMER, 7), Posted(WM_TIMER, 7)}));
    EXPECT_EQ(g_timerProcCalls.load(), 1);
    EXPECT_TRUE(KillTimer(window, 7));
    // The second call finds no timer 7 left and fails.
    EXPECT_FALSE(KillTimer(window, 7));
    DestroyWindow(window);
    // The window's timers went with it.
    clock.Advance(std::chrono::milliseconds(1000));
    MessageRecorder::Pump();
    EXPECT_EQ(g_timerProcCalls.load(), 1);
}

TEST_F(WindowMessages, AnotherThreadCannotTimeOrDestroyAWindowAndIsRecorded) {
    HWND window = recorder.CreateRecorderWindow();
    struct Call {
        const char* name;
        std::function<BOOL()> call;
    };
    const Call calls[] = {
        {"SetTimer", [&] { return SetTimer(window, 3, 100, nullptr) != 0 ? TRUE : FALSE; }},
        {"KillTimer", [&] { return KillTimer(window, 3); }},
        {"DestroyWindow", [&] { return DestroyWindow(window); }},
    };
    DWORD otherThread = 0;
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        // Starts as TRUE, so the refusal has to be returned by the call itself.
        BOOL result = TRUE;
        DWORD error = 0;
        // The error code is kept per thread and must be read on the thread that made the call.
        // Joining at once lets the lambda use the locals by reference and keeps the refused calls
        // in table order.
        std::thread([&] {
            result = c.call();
            error = GetLastError();
            otherThread = GetCurrentThreadId();
        }).join();
        EXPECT_FALSE(result);
        EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    }
    EXPECT_TRUE(IsWindow(window));
    const auto timers = qv::messages::RefusedTimerCalls();
    // Two entries, for SetTimer and KillTimer; the refused DestroyWindow goes to a list of its
    // own.
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_EQ(timers[0].kind, qv::messages::RefusedTimerCall::Kind::SetTimer);
    EXPECT_EQ(timers[1].kind, qv::messages::RefusedTimerCall::Kind::KillTimer);
    for (const auto& each : timers) {
        EXPECT_EQ(each.window, window);
        EXPECT_EQ(each.ownerThread, GetCurrentThreadId());
    }
    const auto destroys = qv::ui::RefusedDestroyCalls();
    ASSERT_EQ(destroys.size(), 1u);
    EXPECT_EQ(destroys[0].window, window);
    // otherThread is overwritten on each pass and ends as the id of the last caller, which is the
    // DestroyWindow row.
    EXPECT_EQ(destroys[0].callingThread, otherThread);
    // The same call succeeds on the owner's thread, so the refusals depended on the caller and
    // left the window usable.
    EXPECT_TRUE(DestroyWindow(window));
}

TEST_F(WindowMessages, RegisteredMessagesKeepOneNumberPerName) {
    const UINT taskbar = RegisterWindowMessageW(u"TaskbarCreated");
    const UINT tray = RegisterWindowMessageW(u"WM_TRAYICON");
    // Registered messages get numbers from 0xC000 to 0xFFFF, clear of the WM_USER and WM_APP
    // ranges.
    EXPECT_GE(taskbar, 0xC000u);
    EXPECT_LE(taskbar, 0xFFFFu);
    EXPECT_NE(taskbar, tray);
    // Names are compared without regard to case, so this spelling yields the same number; an empty
    // name gives 0.
    EXPECT_EQ(RegisterWindowMessageW(u"taskbarcreated"), taskbar);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
}

TEST_F(WindowMessages, BroadcastReachesEveryTopLevelWindow) {
    HWND first = recorder.CreateRecorderWindow();
    HWND second = recorder.CreateRecorderWindow();
    HWND child = recorder.CreateRecorderWindow(WS_CHILD, first, 1);
    MessageRecorder::Pump();
    recorder.Clear();
    const UINT taskbar = RegisterWindowMessageW(u"TaskbarCreated");
    ASSERT_TRUE(PostMessageW(HWND_BROADCAST, taskbar, 0, 0));
    MessageRecorder::Pump();
    for (HWND each : {first, second}) EXPECT_TRUE(MatchesSequence(recorder.Seen(each), {Posted(taskbar)}));
    // A broadcast goes to top-level windows, and a child is not one of them.
    EXPECT_TRUE(recorder.Seen(child).empty());
    // This takes the child along, so it needs no call of its own.
    DestroyWindow(first);
    DestroyWindow(second);
}

TEST_F(WindowMessages, AWindowFilterTakesTheWindowAndItsChildrenOnly) {
    HWND first = recorder.CreateRecorderWindow();
    HWND child = recorder.CreateRecorderWindow(WS_CHILD, first, 1);
    HWND second = recorder.CreateRecorderWindow();
    // The posting order differs from the order of creation, so the first row can show that
    // messages come out as they were posted.
    for (HWND each : {second, child, first}) PostMessageW(each, kA, 0, 0);
    // A message posted to the thread belongs to no window and is taken with a null handle.
    PostThreadMessageW(GetCurrentThreadId(), kB, 0, 0);
    struct Case {
        HWND filter;
        std::vector<HWND> expected;
    };
    // The rows share one queue and each takes its messages out. Filtering on first yields child
    // and first, the filter -1 yields the thread message alone, and the null filter then finds
    // just what is left, the post to second.
    const Case cases[] = {
        {first, {child, first}},
        {reinterpret_cast<HWND>(static_cast<INT_PTR>(-1)), {nullptr}},
        {nullptr, {second}},
    };
    for (const Case& c : cases) {
        std::vector<HWND> taken;
        MSG message;
        while (PeekMessageW(&message, c.filter, 0, 0, PM_REMOVE)) taken.push_back(message.hwnd);
        EXPECT_EQ(taken, c.expected);
    }
    DestroyWindow(first);
    MSG message;
    SetLastError(0);
    // A filter naming a destroyed window is an error, which the code read next tells apart from an
    // empty queue.
    EXPECT_FALSE(PeekMessageW(&message, first, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    DestroyWindow(second);
}

}  // namespace
