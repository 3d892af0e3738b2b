// CThreadPool: order of work, the worker's life on its thread, refusals, and
// a shutdown that outlasts its limit.
#include "win/atl_threadpool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "temp_machine_root.h"
#include "win/clock.h"

namespace {

using qv::test::WaitUntil;

// A request that must be given back exactly once, by Execute or by the pool.
struct Ticket {
    // The number identifies the request in the journal. The counter is a pointer, so each copy of
    // a ticket adds to the same total.
    int number = 0;
    std::atomic<int>* released = nullptr;
};

// An entry keeps the thread it was made on, so the order can be checked per thread. Entries for
// "init" and "term" keep the number -1, as they belong to no request.
struct Event {
    std::string what;  // "init", "exec", "term"
    DWORD thread = 0;
    int number = -1;
};

// The workers' parameter: what they did, and a gate that holds Execute.
struct Journal {
    // Guards the events and gateClosed. The atomic counters are read and changed without it.
    std::mutex lock;
    std::condition_variable opened;
    std::vector<Event> events;
    std::atomic<int> released{0};
    bool gateClosed = false;
    std::atomic<int> insideExecute{0};
    std::atomic<int> failInitialize{0};  // the next n Initialize calls fail

    // The thread id is taken from the caller, so a worker has to call this itself, on its own pool
    // thread, for ByThread to sort the entry correctly.
    void Add(const std::string& what, int number = -1) {
        std::lock_guard guard(lock);
        events.push_back({what, GetCurrentThreadId(), number});
    }
    // Returns a copy made under the lock, so a test can walk it while workers are still adding
    // entries.
    std::vector<Event> Events() {
        std::lock_guard guard(lock);
        return events;
    }
    void CloseGate() {
        std::lock_guard guard(lock);
        gateClosed = true;
    }
    void OpenGate() {
        {
            // The flag changes under the lock. Otherwise a worker that had just found the gate
            // closed, but was not yet asleep, could miss the notification and wait for good.
            std::lock_guard guard(lock);
            gateClosed = false;
        }
        opened.notify_all();
    }
    // Returns at once while the gate is open. The condition is tested again after each wake-up, so
    // a spurious one does not let a request through.
    void PassGate() {
        std::unique_lock guard(lock);
        opened.wait(guard, [&] { return !gateClosed; });
    }
};

// The pool drives this on its own threads: Initialize first, Execute for each request, Terminate
// last. The param is the Journal that the test gave to the pool's Initialize, and it must outlive
// those threads.
class JournalWorker {
public:
    using RequestType = Ticket;

    BOOL Initialize(void* param) {
        auto* journal = static_cast<Journal*>(param);
        journal->Add("init");
        int failures = journal->failInitialize.load();
        // Takes one failure from the counter if there is one left. A failed exchange reloads
        // failures, so the loop ends either with a failure claimed or with none to claim. With the
        // counter at 1 and three workers, one swaps 1 for 0, still holds 1 in its local copy and
        // returns FALSE; the others see 0 and return TRUE.
        while (failures > 0 && !journal->failInitialize.compare_exchange_weak(failures, failures - 1)) {
        }
        return failures > 0 ? FALSE : TRUE;
    }
    void Execute(Ticket ticket, void* param, OVERLAPPED* overlapped) {
        auto* journal = static_cast<Journal*>(param);
        EXPECT_EQ(overlapped, nullptr);
        // Raised before the gate, so a test can wait until a worker has taken a request and is
        // being held with it.
        journal->insideExecute.fetch_add(1);
        journal->PassGate();
        // Written after the gate, so an "exec" entry means that the request got through and not
        // merely that it was taken from the queue.
        journal->Add("exec", ticket.number);
        ticket.released->fetch_add(1);
        journal->insideExecute.fetch_sub(1);
    }
    void Terminate(void* param) { static_cast<Journal*>(param)->Add("term"); }

    // For requests the pool throws away without running them. It adds to the same counter as
    // Execute, so the total shows each ticket that ended, whichever way it went.
    static void ReleaseRequest(Ticket& ticket) { ticket.released->fetch_add(1); }
};

using JournalPool = CThreadPool<JournalWorker>;

class AtlThreadPoolTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Abandoned threads end on their own; none may outlive the test.
        EXPECT_TRUE(WaitUntil([] { return JournalPool::LiveThreadCount() == 0; }));
    }
    Ticket MakeTicket(int number) { return Ticket{number, &journal_.released}; }

    // Workers and tickets point into this object. TearDown runs before it is destroyed, and that
    // is why the wait for the last thread is there.
    Journal journal_;
};

// Per thread: its events in order. Each thread must show init, its work, term.
std::map<DWORD, std::vector<Event>> ByThread(const std::vector<Event>& events) {
    std::map<DWORD, std::vector<Event>> out;
    // The journal appends under one lock, so splitting it by thread keeps each thread's own
    // entries in the order they happened.
    for (const auto& event : events) out[event.thread].push_back(event);
    return out;
}

TEST_F(AtlThreadPoolTest, EachThreadInitialisesFirstTerminatesLastAndEveryRequestRunsOnce) {
    // The last case has four threads and no work: a thread that never gets a request must still
    // initialise and terminate.
    const struct {
        int threads;
        int requests;
    } cases[] = {{1, 1}, {1, 50}, {3, 60}, {4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.requests << " requests");
        Journal journal;
        JournalPool pool;
        ASSERT_EQ(pool.Initialize(&journal, c.threads), S_OK);
        int size = 0;
        ASSERT_EQ(pool.GetSize(&size), S_OK);
        EXPECT_EQ(size, c.threads);
        for (int i = 0; i < c.requests; ++i) ASSERT_TRUE(pool.QueueRequest(Ticket{i, &journal.released}));
        // Without a limit this returns only after the queued requests have run and the threads
        // have ended, so the checks below need no waiting.
        pool.Shutdown(INFINITE);
        EXPECT_FALSE(pool.IsAbandoned());
        EXPECT_EQ(journal.released.load(), c.requests);

        const auto threads = ByThread(journal.Events());
        ASSERT_EQ(threads.size(), static_cast<std::size_t>(c.threads));
        std::vector<int> executed;
        for (const auto& [thread, events] : threads) {
            EXPECT_NE(thread, GetCurrentThreadId());
            ASSERT_GE(events.size(), 2u);
            EXPECT_EQ(events.front().what, "init");
            EXPECT_EQ(events.back().what, "term");
            // Skips the first and last entries, checked above. A thread that got no request has
            // just those two, and the loop body does not run.
            for (std::size_t i = 1; i + 1 < events.size(); ++i) {
                EXPECT_EQ(events[i].what, "exec");
                executed.push_back(events[i].number);
            }
        }
        // Several threads finish in no fixed order, so the numbers are sorted first. Matching 0,
        // 1, 2 and so on then shows that no request was lost or run twice.
        std::sort(executed.begin(), executed.end());
        ASSERT_EQ(executed.size(), static_cast<std::size_t>(c.requests));
        for (int i = 0; i < c.requests; ++i) EXPECT_EQ(executed[i], i);
    }
}

TEST_F(AtlThreadPoolTest, OneThreadRunsRequestsFirstInFirstOut) {
    JournalPool pool;
    // Closed before the pool starts, so the one worker is held at its first request while the
    // others line up behind it in the queue.
    journal_.CloseGate();
    ASSERT_EQ(pool.Initialize(&journal_, 1), S_OK);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(pool.QueueRequest(MakeTicket(i)));
    journal_.OpenGate();
    pool.Shutdown(INFINITE);
    std::vector<int> order;
    for (const auto& event : journal_.Events())
        if (event.what == "exec") order.push_back(event.number);
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
}

TEST_F(AtlThreadPoolTest, RefusesRequestsWhenNotRunningAndLeavesThemToTheCaller) {
    JournalPool pool;
    EXPECT_FALSE(pool.QueueRequest(MakeTicket(1)));
    ASSERT_EQ(pool.Initialize(&journal_, 2), S_OK);
    EXPECT_EQ(pool.Initialize(&journal_, 2), E_UNEXPECTED);
    pool.Shutdown(INFINITE);
    EXPECT_FALSE(pool.QueueRequest(MakeTicket(2)));
    // A refused ticket is neither run nor released by the pool, so the count stays at zero for
    // both refusals.
    EXPECT_EQ(journal_.released.load(), 0);
    int size = -1;
    EXPECT_EQ(pool.GetSize(&size), S_OK);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(pool.GetSize(nullptr), E_POINTER);
    // Stopping twice, and stopping a pool that never ran, do nothing.
    pool.Shutdown(INFINITE);
    JournalPool never;
    never.Shutdown();
}

TEST_F(AtlThreadPoolTest, AFailedWorkerInitialisationStopsThePool) {
    journal_.failInitialize = 1;
    JournalPool pool;
    EXPECT_EQ(pool.Initialize(&journal_, 3), E_FAIL);
    EXPECT_FALSE(pool.QueueRequest(MakeTicket(1)));
    const auto events = journal_.Events();
    const auto count = [&](const char* what) {
        return std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.what == what; });
    };
    // One failure does not keep the other threads from starting: all three record "init" before
    // the pool gives up.
    EXPECT_EQ(count("init"), 3);
    EXPECT_EQ(count("term"), 2);  // only the workers that initialised
    // The pool can start again.
    EXPECT_EQ(pool.Initialize(&journal_, 1), S_OK);
}

TEST_F(AtlThreadPoolTest, AThreadPastTheLimitIsAbandonedFinishesItsRequestAndTakesNoMore) {
    // Time moves only when the test advances it, so the limit given to Shutdown runs out at a
    // chosen moment and not by a real delay.
    qv::clock::ManualClock clock;
    auto pool = std::make_unique<JournalPool>();
    journal_.CloseGate();
    ASSERT_EQ(pool->Initialize(&journal_, 1), S_OK);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool->QueueRequest(MakeTicket(i)));
    // The worker must have taken ticket 0 before the shutdown begins. That leaves exactly tickets
    // 1, 2 and 3 in the queue, which the count of 3 below relies on.
    ASSERT_TRUE(WaitUntil([&] { return journal_.insideExecute.load() == 1; }));

    // Shutdown blocks the test's thread, so another one has to move the clock. It first waits
    // until someone is waiting on the clock: an advance made too early would be over before the
    // limit started to count.
    std::thread advancer([&] {
        EXPECT_TRUE(clock.WaitForWaiters(1));
        clock.Advance(100);
    });
    pool->Shutdown(100);
    advancer.join();
    EXPECT_TRUE(pool->IsAbandoned());
    // The three requests still queued are given back at once.
    EXPECT_EQ(journal_.released.load(), 3);
    EXPECT_FALSE(pool->QueueRequest(MakeTicket(9)));
    // The pool object may go; its thread keeps what it needs.
    pool.reset();

    journal_.OpenGate();
    ASSERT_TRUE(WaitUntil([] { return JournalPool::LiveThreadCount() == 0; }));
    // The three tickets given back at shutdown and ticket 0, which finished after the gate opened,
    // make 4.
    EXPECT_EQ(journal_.released.load(), 4);
    std::vector<std::string> seen;
    for (const auto& event : journal_.Events()) seen.push_back(event.what + std::to_string(event.number));
    // Ticket 0 is the only one that ran, and the abandoned worker still terminated properly. The
    // -1 is the number of an entry without a request.
    EXPECT_EQ(seen, (std::vector<std::string>{"init-1", "exec0", "term-1"}));
}

// Requests that free themselves: nothing leaks when the pool throws them away.
struct OwningWorker {
    using RequestType = std::unique_ptr<std::string>;
    // This worker has no ReleaseRequest, so the pool has to accept a worker without one and let
    // the request's own destructor free it.
    BOOL Initialize(void*) { return TRUE; }
    void Execute(RequestType request, void* param, OVERLAPPED*) {
        static_cast<std::atomic<int>*>(param)->fetch_add(static_cast<int>(request->size()));
    }
    void Terminate(void*) {}
};

TEST_F(AtlThreadPoolTest, MoveOnlyRequestsRunAndAreFreed) {
    std::atomic<int> total{0};
    CThreadPool<OwningWorker> pool;
    ASSERT_EQ(pool.Initialize(&total, 2), S_OK);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(pool.QueueRequest(std::make_unique<std::string>("abc")));
    // This temporary pool was never initialised, so it refuses. The string still belongs to a
    // unique_ptr and is freed without help from the caller.
    EXPECT_FALSE(CThreadPool<OwningWorker>().QueueRequest(std::make_unique<std::string>("refused")));
    pool.Shutdown(INFINITE);
    // Ten requests of three characters each add up to 30, so each one ran with its string intact
    // after being moved through the queue.
    EXPECT_EQ(total.load(), 30);
}

}  // namespace
