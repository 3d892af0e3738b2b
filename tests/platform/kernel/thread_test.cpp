// Threads: ids, handles, exit codes, suspension.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "temp_machine_root.h"
#include "win/kernel.h"

namespace {

// State shared by a test and its thread; the test must wait for the thread before the Gate is
// destroyed. The event is manual-reset, so it may be set before the thread reaches it. The other
// fields are atomic because the test reads them while the thread runs.
struct Gate {
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> seenId{0};
    std::atomic<bool> ran{false};
    ~Gate() { CloseHandle(release); }
};

DWORD WINAPI WaitAtGate(LPVOID parameter) {
    auto* gate = static_cast<Gate*>(parameter);
    // Stored before ran, so a test that has seen ran can rely on the id.
    gate->seenId = GetCurrentThreadId();
    gate->ran = true;
    WaitForSingleObject(gate->release, INFINITE);
    return 42;
}

DWORD WINAPI EndWithExitThread(LPVOID) { ExitThread(7); }

TEST(Threads, HandleReportsStillActiveThenTheExitCode) {
    Gate gate;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetThreadId(thread), id);
    // Without this the checks below could pass on a thread that had not started yet; now it has,
    // and the closed gate keeps it from ending.
    ASSERT_TRUE(qv::test::WaitUntil([&] { return gate.ran.load(); }));
    EXPECT_EQ(gate.seenId, id);

    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);

    SetEvent(gate.release);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    CloseHandle(thread);
}

TEST(Threads, ExitThreadSetsTheExitCode) {
    // Asks for a 64 KiB stack instead of the default 0; the exit code must come through just the
    // same.
    HANDLE thread = CreateThread(nullptr, 64 * 1024, EndWithExitThread, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 7u);
    CloseHandle(thread);
}

TEST(Threads, SuspendedThreadWaitsForResume) {
    Gate gate;
    // The gate is opened beforehand, so suspension is the one thing that can hold the thread back.
    SetEvent(gate.release);
    HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(gate.ran);
    // ResumeThread returns the suspend count from before the call: 1 for a thread created
    // suspended, and below 0 for one that is not suspended, even though it has ended.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(gate.ran);
    EXPECT_EQ(ResumeThread(thread), 0u);
    CloseHandle(thread);
}

TEST(Threads, BadCallsFail) {
    SetLastError(0);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeThread(nullptr, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Failure is DWORD(-1), since 0 is a valid earlier count.
    EXPECT_EQ(ResumeThread(nullptr), DWORD(-1));
    EXPECT_EQ(OpenThread(THREAD_ALL_ACCESS, FALSE, 0x7FFFFFF0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The handle is a good one here: terminating a thread is refused as unsupported, not as a bad
    // argument.
    EXPECT_FALSE(TerminateThread(GetCurrentThread(), 1));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(Threads, IdsAreTheSystemsThreadIds) {
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(::getpid()));
    EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(::syscall(SYS_gettid)));
    std::set<DWORD> ids{GetCurrentThreadId()};
    std::vector<std::thread> threads;
    std::vector<DWORD> seen(4);
    // The index is captured by value and each thread writes its own element of a vector that keeps
    // its size, so the writes do not clash. These are std::thread threads, so ids must also work
    // for threads CreateThread did not start.
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = GetCurrentThreadId(); });
    for (auto& t : threads) t.join();
    ids.insert(seen.begin(), seen.end());
    // This thread's id plus four different ones.
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());
}

TEST(Threads, OpenThreadNamesARunningThread) {
    Gate gate;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, WaitAtGate, &gate, 0, &id);
    // A second handle, found by id alone, that must follow the same thread: unsignalled while the
    // gate is shut, signalled after the exit.
    HANDLE opened = OpenThread(SYNCHRONIZE, FALSE, id);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_TIMEOUT);
    SetEvent(gate.release);
    EXPECT_EQ(WaitForSingleObject(opened, INFINITE), WAIT_OBJECT_0);
    CloseHandle(opened);
    CloseHandle(thread);
    EXPECT_EQ(OpenThread(SYNCHRONIZE, FALSE, id), nullptr);  // ended
}

TEST(Threads, CurrentThreadPseudoHandle) {
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_TRUE(SwitchToThread());
}

}  // namespace
