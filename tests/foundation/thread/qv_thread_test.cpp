// CQVThread on the manual clock: start, post, stop, stop twice, and the edge
// cases of its life. Nothing sleeps: the test waits for recorded events with
// a diagnostic limit.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "temp_machine_root.h"
#include "thread/qv_thread.h"
#include "win/clock.h"
#include "win/qv_status.h"

namespace {

// An upper bound for a failing run only: the waits return as soon as their condition holds.
constexpr auto kLimit = std::chrono::seconds(20);

// What the hooks saw, in order, for the test thread to wait on.
class EventLog {
public:
    void Add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }
    // True once at least count events are recorded, false after kLimit. The predicate is tested
    // before sleeping, so an event added before the call is not missed.
    bool WaitForCount(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kLimit, [&] { return events_.size() >= count; });
    }
    // Returns a copy made under the lock, so the caller can compare it while the worker goes on
    // adding.
    std::vector<std::string> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

class RecordingThread : public CQVThread {
public:
    explicit RecordingThread(EventLog& log) : log_(log) {}

    // While set, OnThreadMessage holds the worker until Release().
    void HoldInMessages() { hold_ = true; }
    // released_ is never set back, so after this call later messages pass through the hook without
    // being held.
    void Release() {
        {
            std::lock_guard lock(holdMutex_);
            released_ = true;
        }
        holdChanged_.notify_all();
    }

protected:
    HRESULT OnThreadBegin() override {
        log_.Add("begin");
        return S_OK;
    }
    HRESULT OnThreadMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, DWORD, LONG, LONG, bool& handled) override {
        // Recorded before the hold, so a test that sees this entry knows the worker is inside the
        // hook. WM_USER + 1 with 2 and 3 gives "message 1 2 3".
        log_.Add("message " + std::to_string(message - WM_USER) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
        if (hold_) {
            std::unique_lock lock(holdMutex_);
            // The limit lets the worker go on even if a failed ASSERT skips Release().
            holdChanged_.wait_for(lock, kLimit, [&] { return released_; });
        }
        handled = true;
        return S_OK;
    }
    HRESULT OnThreadEnd() override {
        log_.Add("end");
        return S_OK;
    }

private:
    EventLog& log_;
    // Read by the worker without a lock, so HoldInMessages() has to be called before ThreadStart.
    bool hold_ = false;
    std::mutex holdMutex_;
    std::condition_variable holdChanged_;
    bool released_ = false;
};

class QVThreadTest : public ::testing::Test {
protected:
    qv::test::TempMachineRoot root_;
    qv::clock::ManualClock clock_;
    EventLog log_;
};

TEST_F(QVThreadTest, StartsPostsAndStops) {
    RecordingThread thread(log_);
    ASSERT_EQ(thread.ThreadStart(true, 5000), S_OK);
    // The loop runs: a message posted at once reaches it.
    EXPECT_EQ(thread.ThreadPostMessage(WM_USER + 1, 2, 3), S_OK);
    // Two events are "begin" and the message. Stopping before the second is recorded could drop
    // the message, since a stop leaves queued messages unhandled.
    ASSERT_TRUE(log_.WaitForCount(2));
    EXPECT_EQ(thread.ThreadStop(true), S_OK);
    EXPECT_EQ(log_.Events(), (std::vector<std::string>{"begin", "message 1 2 3", "end"}));
}

TEST_F(QVThreadTest, StopReturnsAfterTheWorkerEnded) {
    RecordingThread thread(log_);
    ASSERT_EQ(thread.ThreadStart(true, 5000), S_OK);
    ASSERT_TRUE(log_.WaitForCount(1));
    // The worker is blocked in GetMessageW; the stop wakes it.
    EXPECT_EQ(thread.ThreadStop(true), S_OK);
    EXPECT_EQ(log_.Events().back(), "end");
}

TEST_F(QVThreadTest, StoppingTwice) {
    RecordingThread thread(log_);
    ASSERT_EQ(thread.ThreadStart(true, 5000), S_OK);
    EXPECT_EQ(thread.ThreadStop(true), S_OK);
    EXPECT_EQ(thread.ThreadStop(true), QV_E_THREAD_NOT_RUNNING);
    EXPECT_EQ(thread.ThreadStop(false), QV_E_THREAD_NOT_RUNNING);

    RecordingThread second(log_);
    ASSERT_EQ(second.ThreadStart(true, 5000), S_OK);
    // A stop that does not wait leaves the thread to be waited for: the next waiting stop still
    // gets S_OK, and only the one after it finds nothing running.
    EXPECT_EQ(second.ThreadStop(false), S_OK);
    EXPECT_EQ(second.ThreadStop(true), S_OK);
    EXPECT_EQ(second.ThreadStop(true), QV_E_THREAD_NOT_RUNNING);
}

TEST_F(QVThreadTest, TwoWaitingStopsAtOnceBothReturnAndCloseEverythingOnce) {
    const std::size_t handles = qv::detail::OpenHandleCount();
    // How the two stops interleave differs from run to run, so the race is repeated with a fresh
    // log and thread each round.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        EventLog log;
        RecordingThread thread(log);
        thread.HoldInMessages();
        ASSERT_EQ(thread.ThreadStart(true, 5000), S_OK);
        ASSERT_EQ(thread.ThreadPostMessage(WM_USER + 1, 0, 0), S_OK);
        ASSERT_TRUE(log.WaitForCount(2));  // the worker is held and cannot end
        // E_FAIL is not among the accepted results, so a slot that was never written fails the
        // checks below.
        HRESULT results[2] = {E_FAIL, E_FAIL};
        EventLog calling;
        std::thread first([&] {
            calling.Add("first");
            results[0] = thread.ThreadStop(true);
        });
        std::thread second([&] {
            calling.Add("second");
            results[1] = thread.ThreadStop(true);
        });
        // Both callers have started before the worker is let go, which makes it likely that their
        // stops overlap.
        ASSERT_TRUE(calling.WaitForCount(2));
        thread.Release();
        // Both joins come before results is read, so the reads cannot race with the writes.
        first.join();
        second.join();
        // Whoever came late finds the thread stopped; nobody waits on a
        // closed handle.
        EXPECT_TRUE(results[0] == S_OK || results[0] == QV_E_THREAD_NOT_RUNNING) << std::hex << results[0];
        EXPECT_TRUE(results[1] == S_OK || results[1] == QV_E_THREAD_NOT_RUNNING) << std::hex << results[1];
        EXPECT_TRUE(results[0] == S_OK || results[1] == S_OK);
        EXPECT_EQ(thread.ThreadStop(true), QV_E_THREAD_NOT_RUNNING);
    }
    EXPECT_EQ(qv::detail::OpenHandleCount(), handles);
}

TEST_F(QVThreadTest, PostsAreRefusedOnceAStopIsAsked) {
    RecordingThread thread(log_);
    EXPECT_EQ(thread.ThreadPostMessage(WM_USER, 0, 0), QV_E_THREAD_STOP_REQUESTED);  // not started yet
    ASSERT_EQ(thread.ThreadStart(true, 5000), S_OK);
    EXPECT_EQ(thread.ThreadStop(true), S_OK);
    // A stopped thread refuses with the same status as one that was never started, so callers
    // cannot tell the two apart by it.
    EXPECT_EQ(thread.ThreadPostMessage(WM_USER, 0, 0), QV_E_THREAD_STOP_REQUESTED);
}

TEST_F(QVThreadTest, AThreadObjectRunsOnce) {
    RecordingThread thread(log_);
    ASSERT_EQ(thread.ThreadStart(true, 5000), S_OK);
    EXPECT_EQ(thread.ThreadStart(true, 5000), QV_E_THREAD_ALREADY_STARTED);
    EXPECT_EQ(thread.ThreadStop(true), S_OK);
    // Stopping does not make the object usable again; another run needs a new object.
    EXPECT_EQ(thread.ThreadStart(true, 5000), QV_E_THREAD_ALREADY_STARTED);
}

TEST_F(QVThreadTest, ANeverStartedObjectGoesWithoutWaiting) {
    const std::size_t handles = qv::detail::OpenHandleCount();
    {
        // The inner scope runs the destructor before the log and the handle count are checked.
        RecordingThread thread(log_);
        EXPECT_EQ(thread.ThreadStop(true), QV_E_THREAD_NOT_RUNNING);
    }
    EXPECT_TRUE(log_.Events().empty());
    EXPECT_EQ(qv::detail::OpenHandleCount(), handles);
}

TEST_F(QVThreadTest, MessagesWaitingWhenTheStopComesAreNotHandled) {
    RecordingThread thread(log_);
    thread.HoldInMessages();
    ASSERT_EQ(thread.ThreadStart(true, 5000), S_OK);
    ASSERT_EQ(thread.ThreadPostMessage(WM_USER + 1, 0, 0), S_OK);
    ASSERT_TRUE(log_.WaitForCount(2));  // held inside the first message
    ASSERT_EQ(thread.ThreadPostMessage(WM_USER + 2, 0, 0), S_OK);
    ASSERT_EQ(thread.ThreadPostMessage(WM_USER + 3, 0, 0), S_OK);
    // This stop must not wait: the worker is held until Release(), which this same thread calls
    // next. Asking first means the stop is already pending when the worker leaves message 1, so
    // messages 2 and 3 stay unhandled.
    EXPECT_EQ(thread.ThreadStop(false), S_OK);
    thread.Release();
    EXPECT_EQ(thread.ThreadStop(true), S_OK);
    EXPECT_EQ(log_.Events(), (std::vector<std::string>{"begin", "message 1 0 0", "end"}));
}

TEST_F(QVThreadTest, EveryHandleIsClosed) {
    const std::size_t handles = qv::detail::OpenHandleCount();
    {
        RecordingThread thread(log_);
        ASSERT_EQ(thread.ThreadStart(true, 5000), S_OK);
        EXPECT_GT(qv::detail::OpenHandleCount(), handles);
        EXPECT_EQ(thread.ThreadStop(true), S_OK);
        // Checked while the object is still alive, so the waiting stop itself must have closed the
        // handles, not the destructor.
        EXPECT_EQ(qv::detail::OpenHandleCount(), handles);
    }
    {
        RecordingThread thread(log_);
        ASSERT_EQ(thread.ThreadStart(true, 5000), S_OK);
    }  // the destructor stops and waits
    EXPECT_EQ(qv::detail::OpenHandleCount(), handles);
}

// Takes the place of the real thread creation and fails as that would, with a null handle and a
// last error.
HANDLE FailingCreator(LPTHREAD_START_ROUTINE, LPVOID, LPDWORD) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

TEST_F(QVThreadTest, AFailedStartLeavesNothingOpen) {
    const std::size_t handles = qv::detail::OpenHandleCount();
    // The creator is static and so shared by every CQVThread. The block below uses EXPECT and not
    // ASSERT, so a failed check still reaches the line that restores it.
    const auto previous = CQVThread::SetThreadCreator(&FailingCreator);
    {
        RecordingThread thread(log_);
        EXPECT_EQ(thread.ThreadStart(true, 5000), QV_E_THREAD_NOT_CREATED);
        EXPECT_EQ(qv::detail::OpenHandleCount(), handles);
        EXPECT_EQ(thread.ThreadPostMessage(WM_USER, 0, 0), QV_E_THREAD_STOP_REQUESTED);
        EXPECT_EQ(thread.ThreadStop(true), QV_E_THREAD_NOT_RUNNING);
    }
    CQVThread::SetThreadCreator(previous);
    EXPECT_TRUE(log_.Events().empty());
}

// Destroys itself from its own hook, as a last owner on the worker would.
class SelfDeletingThread : public CQVThread {
public:
    SelfDeletingThread(EventLog& log) : log_(log) {}
    ~SelfDeletingThread() override { log_.Add("destroyed"); }

protected:
    HRESULT OnThreadMessage(HWND, UINT, WPARAM, LPARAM, DWORD, LONG, LONG, bool& handled) override {
        handled = true;
        // Nothing of the object may be touched after this. handled belongs to the caller and is
        // set first, and the return value is a constant.
        delete this;
        return S_OK;
    }

private:
    EventLog& log_;
};

TEST_F(QVThreadTest, AnObjectDestroyedOnItsOwnThreadDoesNotWaitForItself) {
    const std::size_t handles = qv::detail::OpenHandleCount();
    // On the heap, because the hook deletes it. Once the message is posted the test must not use
    // the pointer again.
    auto* thread = new SelfDeletingThread(log_);
    ASSERT_EQ(thread->ThreadStart(true, 5000), S_OK);
    ASSERT_EQ(thread->ThreadPostMessage(WM_USER, 0, 0), S_OK);
    ASSERT_TRUE(log_.WaitForCount(1));
    // "destroyed" is added by the derived destructor, before the base destructor runs, so handles
    // may still be open at this point. That is why the count below is polled and not compared
    // once.
    EXPECT_EQ(log_.Events(), std::vector<std::string>{"destroyed"});
    // The worker ends by itself and closes what it held.
    EXPECT_TRUE(qv::test::WaitUntil([&] { return qv::detail::OpenHandleCount() == handles; }));
}

// A subclass that polls instead of running the message loop.
class PollingThread : public CQVThread {
public:
    explicit PollingThread(EventLog& log) : log_(log) {}

protected:
    // Replaces the message loop, so the begin, message and end hooks play no part in this test,
    // and the loop has to watch the stop event itself.
    HRESULT OnThreadExecute() override {
        log_.Add("polling");
        // One-second polls on the clock seam until the stop event.
        while (WaitForSingleObject(StopEvent(), 1000) == WAIT_TIMEOUT) log_.Add("poll");
        log_.Add("stopped");
        return S_OK;
    }

private:
    EventLog& log_;
};

TEST_F(QVThreadTest, APollingSubclassEndsOnTheStopEvent) {
    PollingThread thread(log_);
    ASSERT_EQ(thread.ThreadStart(false, 0), S_OK);
    ASSERT_TRUE(log_.WaitForCount(1));
    // The worker must already be waiting on the clock. If time moved first, its one-second wait
    // would begin afterwards and never run out.
    ASSERT_TRUE(clock_.WaitForWaiters(1));
    clock_.Advance(1000);
    ASSERT_TRUE(log_.WaitForCount(2));
    EXPECT_EQ(thread.ThreadStop(true), S_OK);
    // The clock moved by exactly one interval, so there is one "poll"; the stop event then ends
    // the second wait.
    EXPECT_EQ(log_.Events(), (std::vector<std::string>{"polling", "poll", "stopped"}));
}

}  // namespace
