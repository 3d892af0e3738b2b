// Mutex ownership, recursion, release by a non-owner, abandonment.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "actor.h"
#include "temp_machine_root.h"
#include "win/kernel.h"

namespace {

using qv::test::Actor;

enum class Op { Wait, Release, End };

// Steps run one after another, each on the thread it names, so the order in a table is the order
// the mutex sees.
struct Step {
    char thread;  // 'A', 'B', 'C': a thread of the scenario, made on first use
    Op op;
    DWORD expect;     // wait code, or TRUE/FALSE for Release; unused for End
    DWORD error = 0;  // last error expected after a failed Release
};

struct Scenario {
    const char* name;
    // With 0 the mutex is still created on thread 'A', only without ownership; A must then wait
    // for it like any other thread.
    char creatorOwns;  // thread that creates the mutex owning it, or 0 for an unowned one
    std::vector<Step> steps;
};

class MutexScenarios : public ::testing::Test {
protected:
    // Ownership belongs to a thread, so a letter has to mean the same Actor for as long as a
    // scenario may count its holds. Erasing an entry destroys the Actor, which is how a scenario
    // ends a thread.
    std::map<char, std::unique_ptr<Actor>> actors_;

    // The map's operator[] puts in an empty pointer for a new letter, which is filled here; later
    // calls find the same Actor. After an End step the letter would get a fresh thread that owns
    // nothing of what the old one held.
    Actor& ActorFor(char name) {
        auto& actor = actors_[name];
        if (!actor) actor = std::make_unique<Actor>();
        return *actor;
    }
};

// Each hold needs its own release. In "initial owner" creation counts as one hold and A's wait as
// a second, so B still times out after the first release and gets the mutex after the second.
TEST_F(MutexScenarios, OwnershipRecursionAndAbandonment) {
    const std::vector<Scenario> scenarios = {
        {"recursive owner",
         0,
         {{'A', Op::Wait, WAIT_OBJECT_0},
          {'A', Op::Wait, WAIT_OBJECT_0},
          {'B', Op::Wait, WAIT_TIMEOUT},
          {'A', Op::Release, TRUE},
          {'B', Op::Wait, WAIT_TIMEOUT},  // still held once
          {'A', Op::Release, TRUE},
          {'A', Op::Release, FALSE, ERROR_NOT_OWNER},
          {'B', Op::Wait, WAIT_OBJECT_0}}},
        {"non-owner release has no effect",
         0,
         {{'A', Op::Wait, WAIT_OBJECT_0},
          {'B', Op::Release, FALSE, ERROR_NOT_OWNER},
          {'B', Op::Wait, WAIT_TIMEOUT},
          {'A', Op::Release, TRUE},
          {'B', Op::Release, FALSE, ERROR_NOT_OWNER},
          {'B', Op::Wait, WAIT_OBJECT_0}}},
        {"initial owner",
         'A',
         {{'B', Op::Wait, WAIT_TIMEOUT},
          {'A', Op::Wait, WAIT_OBJECT_0},
          {'A', Op::Release, TRUE},
          {'B', Op::Wait, WAIT_TIMEOUT},
          {'A', Op::Release, TRUE},
          {'B', Op::Wait, WAIT_OBJECT_0}}},
        {"abandoned by an ending owner",
         0,
         {{'A', Op::Wait, WAIT_OBJECT_0},
          {'A', Op::Wait, WAIT_OBJECT_0},
          {'A', Op::End, 0},
          {'B', Op::Wait, WAIT_ABANDONED},
          {'C', Op::Wait, WAIT_TIMEOUT},  // B owns it now
          {'B', Op::Wait, WAIT_OBJECT_0},
          {'B', Op::Release, TRUE},
          {'B', Op::Release, TRUE},
          {'B', Op::Release, FALSE, ERROR_NOT_OWNER},
          {'C', Op::Wait, WAIT_OBJECT_0}}},  // abandonment is reported once
        {"a released mutex is not abandoned",
         'A',
         {{'A', Op::Release, TRUE}, {'A', Op::End, 0}, {'B', Op::Wait, WAIT_OBJECT_0}}},
    };

    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        actors_.clear();
        HANDLE mutex = nullptr;
        // Runs on an Actor, not on the test's thread, because a mutex created as owned belongs to
        // the calling thread. The handle comes back through the captured reference; the returned 0
        // is just the value Run needs.
        auto create = [&, owned = scenario.creatorOwns != 0] {
            mutex = CreateMutexW(nullptr, owned, nullptr);
            return 0u;
        };
        ASSERT_TRUE(ActorFor(scenario.creatorOwns ? scenario.creatorOwns : 'A').Run(create));
        ASSERT_NE(mutex, nullptr);

        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            // Names the failing step by its zero-based index, such as "step 2 by B" for the first
            // timeout of "recursive owner".
            SCOPED_TRACE("step " + std::to_string(i) + " by " + step.thread);
            if (step.op == Op::End) {
                // The thread has to be gone when erase returns: the next step waits with a zero
                // timeout and would see WAIT_TIMEOUT if the owner were still alive.
                actors_.erase(step.thread);
                continue;
            }
            auto result = ActorFor(step.thread).Run([&] {
                // A zero timeout turns the wait into a probe, so a held mutex gives WAIT_TIMEOUT
                // at once and the scenario cannot block. The cast makes both branches a DWORD that
                // compares directly with expect.
                return step.op == Op::Wait ? WaitForSingleObject(mutex, 0) : DWORD(ReleaseMutex(mutex));
            });
            ASSERT_TRUE(result);
            EXPECT_EQ(result->value, step.expect);
            if (step.op == Op::Release && step.expect == FALSE) {
                EXPECT_EQ(result->lastError, step.error);
            }
        }
        // Every scenario ends with a thread that has just taken the mutex, so the threads are
        // ended before the handle is closed.
        actors_.clear();
        CloseHandle(mutex);
    }
}

// Ends by a plain return with the mutex still held, the first of two ways to abandon it.
DWORD WINAPI TakeMutexAndReturn(LPVOID mutex) {
    WaitForSingleObject(static_cast<HANDLE>(mutex), 0);
    return 5;
}

// The second way: ExitThread does not come back, so the thread ends inside the call and no return
// statement is needed.
DWORD WINAPI TakeMutexAndExitThread(LPVOID mutex) {
    WaitForSingleObject(static_cast<HANDLE>(mutex), 0);
    ExitThread(6);
}

// Pins an order within thread exit: held mutexes are abandoned first, then the thread handle is
// signalled. The other way round, the probe straight after the thread wait could find the mutex
// still owned.
TEST(Mutex, AbandonedBeforeTheThreadHandleIsSignalled) {
    for (auto start : {TakeMutexAndReturn, TakeMutexAndExitThread}) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
        HANDLE thread = CreateThread(nullptr, 0, start, mutex, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
        // WAIT_ABANDONED grants ownership as well as reporting the lost owner, so this release
        // must succeed.
        EXPECT_TRUE(ReleaseMutex(mutex));
        CloseHandle(thread);
        CloseHandle(mutex);
    }
}

TEST(Mutex, WaitForManyReportsTheAbandonedIndex) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    {
        // The Actor takes the mutex and is destroyed at the end of this block without releasing
        // it.
        Actor owner;
        ASSERT_TRUE(owner.Run([&] { return WaitForSingleObject(mutex, 0); }));
    }
    HANDLE both[] = {event, mutex};
    // The event is unsignalled, so index 0 cannot end the wait; the mutex at index 1 does, giving
    // WAIT_ABANDONED_0 + 1.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_ABANDONED_0 + 1);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(event);
    CloseHandle(mutex);
}

TEST(Mutex, ReleaseRefusesOtherHandles) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (HANDLE h : {HANDLE(nullptr), event}) {
        // Cleared on each pass, so the error left by the null handle cannot pass for the one
        // expected from the event.
        SetLastError(0);
        EXPECT_FALSE(ReleaseMutex(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    CloseHandle(event);
}

TEST(Mutex, NamedWithinTheProcessIsOneObject) {
    qv::test::TempMachineRoot root;
    HANDLE first = CreateMutexW(nullptr, TRUE, u"qv.test.mutex");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    Actor other;
    HANDLE second = nullptr;
    auto created = other.Run([&] {
        second = CreateMutexW(nullptr, TRUE, u"qv.test.mutex");  // initial owner ignored
        // The last error is kept per thread, so it has to be read on the Actor's thread, right
        // after the call.
        return GetLastError();
    });
    ASSERT_TRUE(created);
    EXPECT_EQ(created->value, ERROR_ALREADY_EXISTS);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(other.Run([&] { return WaitForSingleObject(second, 0); })->value, WAIT_TIMEOUT);

    HANDLE opened = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"qv.test.mutex");
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(ReleaseMutex(opened));  // the same object: this thread owns it
    // One release was enough, so neither the second creation nor the open added a hold.
    EXPECT_EQ(other.Run([&] { return WaitForSingleObject(second, 0); })->value, WAIT_OBJECT_0);
    EXPECT_EQ(other.Run([&] { return DWORD(ReleaseMutex(second)); })->value, DWORD(TRUE));

    EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"qv.test.no-such-mutex"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Object kinds share one set of names: asking for an event under a mutex's name fails instead
    // of making a second object.
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"qv.test.mutex"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    for (HANDLE h : {first, second, opened}) CloseHandle(h);
}

}  // namespace
