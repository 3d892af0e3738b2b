// The registry between threads and processes: writers that overlap never fail
// on a busy database, each key is created once, and every process sees what
// the others wrote.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "registry_test_support.h"
#include "win/utf.h"

namespace {

using qv::test::DwordBytes;
using qv::test::QueryValue;
using qv::test::RegistryFixture;
using qv::test::ScopedKey;
using qv::test::SetValue;

// Must stay a multiple of kSharedKeys, because ExpectAllWritten counts on an even share: 60 writes
// over 6 keys make 10 values per key for each worker.
constexpr int kWritesPerWorker = 60;
constexpr int kSharedKeys = 6;
// A child's exit code carries either the number of keys it created, at most 6, or this mark, so it
// must stay above kSharedKeys and fit in an exit status.
constexpr int kExitFailed = 100;

std::u16string Number(int value) { return qv::ToUtf16(std::to_string(value)); }

std::u16string SharedKeyPath(int index) { return u"SOFTWARE\\Concurrent\\Shared" + Number(index); }

// The counts are gathered here and not checked in Write, because Write also runs in forked
// children, whose gtest failures would not reach the parent.
struct WorkResult {
    int failures = 0;
    int keysCreated = 0;
};

// One writer's share: opens or creates the shared keys in turn, writes a value
// of its own and the shared "Last" value in each.
WorkResult Write(int worker) {
    WorkResult result;
    for (int i = 0; i < kWritesPerWorker; ++i) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, SharedKeyPath(i % kSharedKeys).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS) {
            ++result.failures;
            // Without a handle there is nothing to write to or close, so the failed round counts
            // once.
            continue;
        }
        if (disposition == REG_CREATED_NEW_KEY) ++result.keysCreated;
        // The worker and round numbers make the name unique, so no writer replaces another's
        // value. Worker 3 in round 7 writes w3_7 into Shared1, as 7 modulo 6 is 1.
        const std::u16string name = u"w" + Number(worker) + u"_" + Number(i);
        if (SetValue(key, name.c_str(), REG_DWORD, DwordBytes(static_cast<DWORD>(i))) != ERROR_SUCCESS)
            ++result.failures;
        // The writers compete for this one value, so its final data depends on timing; the later
        // check counts it but does not look at its data.
        if (SetValue(key, u"Last", REG_DWORD, DwordBytes(static_cast<DWORD>(worker))) != ERROR_SUCCESS)
            ++result.failures;
        if (RegCloseKey(key) != ERROR_SUCCESS) ++result.failures;
    }
    return result;
}

// Every value each worker wrote is there, with its data.
void ExpectAllWritten(const std::vector<int>& workers) {
    for (int k = 0; k < kSharedKeys; ++k) {
        ScopedKey key;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, SharedKeyPath(k).c_str(), 0, KEY_READ, key.out()), ERROR_SUCCESS);
        DWORD values = 0;
        ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                                   nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        // Each worker leaves 10 values in a key, and the shared Last value adds one: 8 workers
        // give 81, 5 workers give 51.
        EXPECT_EQ(values, workers.size() * (kWritesPerWorker / kSharedKeys) + 1);
    }
    for (int worker : workers) {
        for (int i = 0; i < kWritesPerWorker; ++i) {
            DWORD value = 0, size = sizeof value;
            const std::u16string name = u"w" + Number(worker) + u"_" + Number(i);
            ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, SharedKeyPath(i % kSharedKeys).c_str(), name.c_str(),
                                   RRF_RT_REG_DWORD, nullptr, &value, &size),
                      ERROR_SUCCESS)
                << qv::ToUtf8(name);
            EXPECT_EQ(value, static_cast<DWORD>(i));
        }
    }
}

// Waits for a child with a diagnostic limit; its exit code, or -1.
int WaitForChild(pid_t pid) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running, so only its own pid ends
    // the wait.
    const bool ended = qv::test::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "child " << pid << " did not end";
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using RegistryConcurrencyTest = RegistryFixture;

TEST_F(RegistryConcurrencyTest, ThreadsWriteTogether) {
    constexpr int kThreads = 8;
    // Holds the threads until the eighth has arrived, so that their first creates of the same key
    // overlap.
    std::latch start(kThreads);
    // Sized before the threads start, so each one can fill its own slot without a lock and no slot
    // moves.
    std::vector<WorkResult> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            results[t] = Write(t);
        });
    }
    // The results may be read only after the joins.
    for (auto& thread : threads) thread.join();

    int created = 0;
    for (const auto& result : results) {
        EXPECT_EQ(result.failures, 0);
        created += result.keysCreated;
    }
    EXPECT_EQ(created, kSharedKeys) << "each shared key is created exactly once";
    std::vector<int> workers;
    for (int t = 0; t < kThreads; ++t) workers.push_back(t);
    ExpectAllWritten(workers);
}

TEST_F(RegistryConcurrencyTest, ProcessesWriteTogether) {
    constexpr int kChildren = 4;
    // The children start when the parent closes the gate, so all writers overlap.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            // The read returns at end of file, once the last copy of the write end is closed. That
            // is why a child first closes the copy it inherited; otherwise it would wait for
            // itself.
            char byte;
            (void)!::read(gate[0], &byte, 1);
            // Numbers from 100 on keep the children's value names apart from those of the parent,
            // which writes as worker 0. The child then leaves through _exit, so it does not run
            // the parent's test cleanup.
            const WorkResult result = Write(100 + c);
            ::_exit(result.failures ? kExitFailed : result.keysCreated);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    const WorkResult own = Write(0);

    int created = own.keysCreated;
    EXPECT_EQ(own.failures, 0);
    for (pid_t pid : children) {
        const int code = WaitForChild(pid);
        EXPECT_NE(code, kExitFailed) << "a child's registry call failed";
        EXPECT_GE(code, 0);
        // The failure mark must not be added as if it were a number of created keys.
        if (code >= 0 && code != kExitFailed) created += code;
    }
    EXPECT_EQ(created, kSharedKeys) << "each shared key is created exactly once";
    ExpectAllWritten({0, 100, 101, 102, 103});
}

TEST_F(RegistryConcurrencyTest, ProcessesSeeEachOthersValues) {
    ScopedKey key;
    Create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Log", &key);
    ASSERT_EQ(SetValue(key.get(), u"Level", REG_DWORD, DwordBytes(0xF)), ERROR_SUCCESS);

    // The child inherits this thread's open connection and must not use it.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child reports through its exit code: 1 when it cannot read the parent's value, 2 when it
    // cannot write its own.
    if (pid == 0) {
        DWORD level = 0, size = sizeof level;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Log", u"Level", RRF_RT_REG_DWORD, nullptr, &level,
                         &size) != ERROR_SUCCESS ||
            level != 0xF)
            ::_exit(1);
        // This uses the handle that the parent opened before the fork, so an inherited handle must
        // still work in the child.
        if (SetValue(key.get(), u"Destination", REG_DWORD, DwordBytes(0x11)) != ERROR_SUCCESS) ::_exit(2);
        ::_exit(0);
    }
    ASSERT_EQ(WaitForChild(pid), 0);
    DWORD type = 0;
    std::vector<BYTE> data;
    // The parent reads through its old handle, so it must see the other process's write without
    // opening the key again.
    EXPECT_EQ(QueryValue(key.get(), u"Destination", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, DwordBytes(0x11));
}

}  // namespace
