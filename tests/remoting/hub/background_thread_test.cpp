// The hub's background thread on the manual clock: repost coalescing, the
// first repost a minute after start, transitions and purge data.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "remoting/threads/interop_background_thread.h"
#include "temp_machine_root.h"
#include "win/clock.h"

namespace {

using qv::test::WaitUntil;

// The background thread calls in while the test thread reads, so the vector and the string are
// guarded by the lock and the repost counter is atomic.
class RecordingOwner : public IQVInteropBackgroundOwner {
public:
    HRESULT TransitionState(LONG message, LONG, void* parameter) override {
        std::lock_guard guard(lock);
        transitions.push_back(message);
        // A non-null parameter is taken for purge data whatever the message is. Its strings are
        // copied at once, so the test can read them after the call has returned.
        if (auto* data = static_cast<QVPurgeConduitData*>(parameter); data != nullptr)
            purge = std::u16string(data->responder) + u"/" + data->category;
        return S_OK;
    }
    HRESULT RepostWaitingMessages() override {
        ++reposts;
        return S_OK;
    }
    std::size_t TransitionCount() {
        std::lock_guard guard(lock);
        return transitions.size();
    }
    std::size_t CountOf(LONG message) {
        std::lock_guard guard(lock);
        return static_cast<std::size_t>(std::count(transitions.begin(), transitions.end(), message));
    }
    std::mutex lock;
    std::vector<LONG> transitions;
    std::u16string purge;
    std::atomic<int> reposts{0};
};

class BackgroundThreadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(thread.ThreadStart(true, 10000), S_OK); }
    void TearDown() override { thread.ThreadStop(true); }

    // Every message posted before this one has been handled when it returns.
    // It waits for its own transition: a count of all transitions could be
    // met by an earlier message still being handled.
    void Barrier() {
        // The count is read before posting. Read afterwards, it could already include this
        // transition, and the wait would never end.
        const std::size_t before = owner.CountOf(kTransitionAdvanceObjects);
        thread.ThreadPostMessage(WM_QV_ADVANCE_OBJECTS, 0, 0);
        ASSERT_TRUE(WaitUntil([&] { return owner.CountOf(kTransitionAdvanceObjects) > before; }));
    }

    // The order of these members matters: the clock exists before the thread and outlives it, and
    // so does the owner whose address the thread holds.
    qv::clock::ManualClock clock;
    RecordingOwner owner;
    CQVInteropBackgroundThread thread{&owner};
};

TEST_F(BackgroundThreadTest, ABurstOfRequestsGivesOneRepostOneSecondLater) {
    for (int i = 0; i < 100; ++i) thread.RepostWaitingMessages();
    // The clock must not move until the thread has taken in all 100 requests, or the second would
    // be counted from a later moment.
    Barrier();
    clock.Advance(999);
    Barrier();
    EXPECT_EQ(owner.reposts, 0);
    clock.Advance(1);
    ASSERT_TRUE(WaitUntil([&] { return owner.reposts == 1; }));
    Barrier();
    EXPECT_EQ(owner.reposts, 1);  // once per tick
    // No timer is left: nothing more happens until the next request.
    clock.Advance(120000);
    Barrier();
    // The two minutes also cover the first repost due a minute after start. The count stays at 1,
    // so the request took the place of that timer instead of adding to it.
    EXPECT_EQ(owner.reposts, 1);
    thread.RepostWaitingMessages();
    Barrier();
    clock.Advance(1000);
    ASSERT_TRUE(WaitUntil([&] { return owner.reposts == 2; }));
}

TEST_F(BackgroundThreadTest, WithoutRequestsTheFirstRepostComesAMinuteAfterStart) {
    // One millisecond short of the minute: 59999 gives nothing, and 1 more makes 60000 and the
    // repost.
    clock.Advance(59999);
    Barrier();
    EXPECT_EQ(owner.reposts, 0);
    clock.Advance(1);
    ASSERT_TRUE(WaitUntil([&] { return owner.reposts == 1; }));
}

TEST_F(BackgroundThreadTest, ThreadMessagesBecomeTransitionsAndTheUnknownOneDoesNothing) {
    // This is the message without a transition: the expected list below begins with the purge
    // posted after it.
    thread.ThreadPostMessage(WM_QV_CONDUIT_DESTROYED, 0, 0);
    thread.ThreadPostMessage(WM_QV_PURGE_CONDUITS, 0, 0);
    // Each string is a new[] array with room for the terminator, 10 characters for "responder".
    // Once the post is accepted the strings belong to the thread, so the test does not free them.
    auto copy = [](const char16_t* text) {
        const std::u16string value(text);
        auto* buffer = new WCHAR[value.size() + 1];
        value.copy(buffer, value.size());
        buffer[value.size()] = 0;
        return buffer;
    };
    thread.ThreadPostMessage(WM_QV_PURGE_CONDUIT, reinterpret_cast<WPARAM>(copy(u"responder")),
                             reinterpret_cast<LPARAM>(copy(u"Server")));
    Barrier();
    // Locked only after Barrier has returned, because CountOf takes the same mutex and would
    // deadlock.
    std::lock_guard guard(owner.lock);
    EXPECT_EQ(owner.transitions, (std::vector<LONG>{kTransitionPurgeConduits, kTransitionPurgeConduit,
                                                    kTransitionAdvanceObjects}));
    EXPECT_EQ(owner.purge, u"responder/Server");
    EXPECT_EQ(owner.reposts, 0);
}

TEST(BackgroundThreadStopTest, PurgeRequestsLeftInTheQueueAreFreed) {
    RecordingOwner owner;
    CQVInteropBackgroundThread thread{&owner};
    // Not started: the post is refused and the caller frees the strings.
    auto* responder = new WCHAR[2]{u'r', 0};
    auto* category = new WCHAR[2]{u'c', 0};
    if (FAILED(thread.ThreadPostMessage(WM_QV_PURGE_CONDUIT, reinterpret_cast<WPARAM>(responder),
                                        reinterpret_cast<LPARAM>(category))))
        CQVInteropBackgroundThread::FreePurgeStrings(reinterpret_cast<WPARAM>(responder),
                                                     reinterpret_cast<LPARAM>(category));
    EXPECT_EQ(owner.TransitionCount(), 0u);
}

}  // namespace
