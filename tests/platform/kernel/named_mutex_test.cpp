// A named mutex between two processes: the second process is the helper.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <thread>

#include "child_process.h"
#include "temp_machine_root.h"
#include "win/clock.h"
#include "win/kernel.h"
#include "win/machine.h"

namespace {

// The narrow spelling goes to the helper as an argument, the wide one to the calls made here. Both
// must stay equal, or the two processes would use different mutexes.
const char kName[] = "Local\\QVTrayApp_Single_Instance_Mutex";
const char16_t kWideName[] = u"Local\\QVTrayApp_Single_Instance_Mutex";

class NamedMutexAcrossProcesses : public ::testing::Test {
protected:
    // Starts the helper owning the mutex; true when it reports a fresh mutex
    // it owns.
    bool StartHolder() {
        holder_ = std::make_unique<qv::test::ChildProcess>(QV_KERNEL_HELPER,
                                                           std::vector<std::string>{"hold-mutex", kName});
        // Reading the helper's line also orders the two processes: once it has arrived, the mutex
        // exists and is held.
        auto line = holder_->ReadLine();
        // The numbers are the last error after creation and whether the helper owns the mutex: "0
        // 1" is new and owned, "183 0" is ERROR_ALREADY_EXISTS and not owned.
        return line && *line == "created 0 1";
    }

    // Declared before holder_, so it is set up first and destroyed last, after the helper object
    // that runs within it.
    qv::test::TempMachineRoot root_;
    std::unique_ptr<qv::test::ChildProcess> holder_;
};

TEST_F(NamedMutexAcrossProcesses, SecondCreatorSeesItExistsUntilTheHolderReleases) {
    ASSERT_TRUE(StartHolder());
    struct stat info {};
    EXPECT_EQ(::stat((qv::machine::RunFolder() + "/objects").c_str(), &info), 0);

    // Cleared so that ERROR_ALREADY_EXISTS can come from nothing but the creation.
    SetLastError(0);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kWideName);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);  // initial ownership was not granted
    EXPECT_FALSE(ReleaseMutex(mutex));

    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, kWideName);
    EXPECT_NE(opened, nullptr);

    ASSERT_TRUE(holder_->WriteLine("release"));
    // The answer has to be read before the next probe; with a zero timeout, probing earlier could
    // still find the mutex held.
    EXPECT_EQ(holder_->ReadLine(), "released 1");
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // released cleanly: not abandoned
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(opened);
    CloseHandle(mutex);
}

TEST_F(NamedMutexAcrossProcesses, DeathOfTheHolderAbandonsIt) {
    ASSERT_TRUE(StartHolder());
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kWideName);
    ASSERT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    holder_->Kill();
    // Kill alone does not show that the process has ended; the abandoned state is probed after
    // Wait confirms it.
    ASSERT_TRUE(holder_->Wait());
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // recursive now
    // Two waits succeeded, the abandoned one included, so two releases are due.
    ReleaseMutex(mutex);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// No handle is opened here before the helper exits, so nothing else keeps the name in use.
TEST_F(NamedMutexAcrossProcesses, NameIsFreeAgainWhenTheHolderIsGone) {
    ASSERT_TRUE(StartHolder());
    ASSERT_TRUE(holder_->WriteLine("exit"));
    ASSERT_TRUE(holder_->Wait());
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, kWideName), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A stale value set on purpose: a creation that makes a new mutex must reset the last error to
    // ERROR_SUCCESS, not leave it alone.
    SetLastError(ERROR_ALREADY_EXISTS);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kWideName);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(ReleaseMutex(mutex));  // owned from creation
    CloseHandle(mutex);

    // Held by this process now: the helper is the one that sees it exists.
    mutex = CreateMutexW(nullptr, TRUE, kWideName);
    qv::test::ChildProcess second(QV_KERNEL_HELPER, {"hold-mutex", kName});
    EXPECT_EQ(second.ReadLine(), "created 183 0");
    CloseHandle(mutex);
}

TEST_F(NamedMutexAcrossProcesses, TimedWaitSeesAReleaseAndTimesOutOnTheSeam) {
    qv::clock::ManualClock clock;
    ASSERT_TRUE(StartHolder());
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kWideName);

    // Starts at a value neither wait should give. The threads write it and it is read after join,
    // so no lock is needed.
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] { result = WaitForSingleObject(mutex, 5000); });
    // Time may move on only once the waiter is registered with the clock; an earlier Advance could
    // be missed and leave join hanging.
    ASSERT_TRUE(clock.WaitForWaiters(1));
    clock.Advance(5000);
    waiter.join();
    EXPECT_EQ(result, WAIT_TIMEOUT);

    std::thread taker([&] {
        result = WaitForSingleObject(mutex, 5000);
        // Released on the same thread that took it, since the test's own thread is not the owner.
        if (result == WAIT_OBJECT_0) ReleaseMutex(mutex);
    });
    ASSERT_TRUE(clock.WaitForWaiters(1));
    ASSERT_TRUE(holder_->WriteLine("release"));  // seen by polling, before any Advance
    taker.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    CloseHandle(mutex);
}

}  // namespace
