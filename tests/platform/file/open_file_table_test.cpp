// The machine's table of opens when a process dies inside it, and when opens
// come and go many more times than it has slots.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "file_test_support.h"
#include "open_file_table.h"
#include "share_table.h"
#include "win/machine.h"

namespace {

using qv::test::FileTest;

class OpenFileTableTest : public FileTest {};

// A reading open of a process that has ended (its pid 0 when none could be made).
qv::files::OpenEntry RecordOfAGoneProcess() {
    qv::files::OpenEntry dead;
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    if (gone < 0 || ::waitpid(gone, nullptr, 0) != gone) return dead;
    dead.pid = gone;
    dead.access = qv::files::kShareAccessRead;
    return dead;
}

TEST_F(OpenFileTableTest, ProcessKilledHoldingTheLockLeavesTheTableUsable) {
    HANDLE mine = Open("f", GENERIC_WRITE, 0);
    ASSERT_NE(mine, INVALID_HANDLE_VALUE);
    const pid_t child = ::fork();
    if (child == 0) {
        qv::files::ShareTableLock lock;
        ::_exit(lock.Acquire() ? 0 : 1);  // ends with the lock held
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(Open("f", GENERIC_WRITE, 0), INVALID_HANDLE_VALUE) << "our open is still in the table";
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(mine);
    EXPECT_TRUE(OpensAndCloses("f", GENERIC_WRITE, 0));
}

// A process stopped while it holds the table's lock (a debugger, a stop
// signal) holds up opens for the lock's patience only: they fail as a
// sharing violation, the caller's cue to try again, and succeed once the
// holder goes. A close still ends its entry.
TEST_F(OpenFileTableTest, AStoppedHolderOfTheLockDelaysOpensButDoesNotHangThem) {
    HANDLE mine = Open("held", GENERIC_WRITE, 0);
    ASSERT_NE(mine, INVALID_HANDLE_VALUE);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        qv::files::ShareTableLock lock;
        const char taken = lock.Acquire() ? 1 : 0;
        if (::write(ready[1], &taken, 1) != 1) ::_exit(1);
        ::raise(SIGSTOP);
        ::_exit(0);  // with the lock held
    }
    ::close(ready[1]);
    char taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(taken, 1);
    const auto patience = qv::files::OpenFileTable::LockPatience();
    qv::files::OpenFileTable::SetLockPatience(std::chrono::milliseconds(50));

    EXPECT_EQ(Open("other", GENERIC_WRITE, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    qv::files::OpenFileTable::SetLockPatience(patience);
    EXPECT_TRUE(OpensAndCloses("other", GENERIC_WRITE, 0));
    EXPECT_EQ(Open("held", GENERIC_WRITE, 0), INVALID_HANDLE_VALUE) << "the holder's death lost our open";
    CloseHandle(mine);
    EXPECT_TRUE(OpensAndCloses("held", GENERIC_WRITE, 0));
}

TEST_F(OpenFileTableTest, ManyMoreOpensThanSlotsKeepTheRule) {
    HANDLE held = Open("held", GENERIC_WRITE, 0);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    for (int i = 0; i < 10000; ++i) {
        HANDLE h = Open("file" + std::to_string(i % 50), GENERIC_WRITE, 0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << i;
        CloseHandle(h);
    }
    EXPECT_EQ(Open("held", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
    CloseHandle(held);
}

// A rebuild moves the records it keeps; a close still removes its own.
TEST_F(OpenFileTableTest, CloseFindsItsRecordAfterARebuildMovedIt) {
    const qv::files::OpenEntry dead = RecordOfAGoneProcess();
    ASSERT_NE(dead.pid, 0);

    const qv::files::FileKey key{1, 4242};
    qv::files::ShareTableLock lock;
    ASSERT_TRUE(lock.Acquire());
    std::uint32_t slot = 0;
    // Records of the gone process stand where ours would go, until the
    // table is full enough to be rebuilt without them.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(lock.Add(key, dead, &slot));
    const qv::files::OpenEntry mine = qv::files::NewRecord(qv::files::kShareAccessWrite, 0);
    std::uint32_t mySlot = 0;
    ASSERT_TRUE(lock.Add(key, mine, &mySlot));
    std::uint32_t filled = 0;
    for (; filled < 5000; ++filled) {
        ASSERT_TRUE(lock.Add(qv::files::FileKey{2, filled}, dead, &slot));
        if (lock.Table()->SlotIfUsed(mySlot) == nullptr ||
            lock.Table()->SlotIfUsed(mySlot)->openId != mine.openId)
            break;
    }
    ASSERT_LT(filled, 5000u) << "no rebuild moved the record";
    EXPECT_FALSE(lock.Admits(key, qv::files::kShareAccessWrite, qv::files::kShareAll));
    lock.Remove(key, mine, mySlot);
    EXPECT_TRUE(lock.Admits(key, qv::files::kShareAccessWrite, 0)) << "the moved record stayed";
}

// A close ends its open without the lock by the open's tag, which no other
// open of the slot ever carries.
TEST_F(OpenFileTableTest, CloseWithoutTheLockEndsOnlyItsOwnOpen) {
    const qv::files::FileKey key{1, 4343};
    qv::files::ShareTableLock lock;
    ASSERT_TRUE(lock.Acquire());
    const qv::files::OpenEntry first = qv::files::NewRecord(qv::files::kShareAccessWrite, 0);
    std::uint32_t firstSlot = 0;
    std::uint64_t firstTag = 0;
    ASSERT_TRUE(lock.Add(key, first, &firstSlot, &firstTag));
    lock.Remove(key, first, firstSlot);
    const qv::files::OpenEntry second = qv::files::NewRecord(qv::files::kShareAccessWrite, 0);
    std::uint32_t secondSlot = 0;
    std::uint64_t secondTag = 0;
    ASSERT_TRUE(lock.Add(key, second, &secondSlot, &secondTag));
    ASSERT_EQ(secondSlot, firstSlot) << "the slot is not reused; the case tests nothing";

    EXPECT_FALSE(lock.Table()->Release(firstSlot, firstTag)) << "a stale close ended another open";
    EXPECT_FALSE(lock.Admits(key, qv::files::kShareAccessWrite, qv::files::kShareAll));
    EXPECT_TRUE(lock.Table()->Release(secondSlot, secondTag));
    EXPECT_TRUE(lock.Admits(key, qv::files::kShareAccessWrite, 0));
}

// Closes race with rebuilds, which records of a gone process filling the
// table cause; no close is lost, so the file is free at the end.
TEST_F(OpenFileTableTest, ClosesRacingWithRebuildsEndTheirOpens) {
    const qv::files::OpenEntry dead = RecordOfAGoneProcess();
    ASSERT_NE(dead.pid, 0);

    std::atomic<bool> done{false};
    std::thread filler([&] {
        // Enough for three rebuilds of the 4096 slots.
        for (std::uint32_t i = 0; i < 11000; ++i) {
            qv::files::ShareTableLock lock;
            std::uint32_t slot = 0;
            if (!lock.Acquire() || !lock.Add(qv::files::FileKey{2, i}, dead, &slot)) {
                ADD_FAILURE() << "record " << i << " not added";
                break;
            }
        }
        done = true;
    });
    for (int round = 0; !done || round < 100; ++round) {
        HANDLE h = Open("mine", GENERIC_WRITE, 0);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << "a close was lost, round " << round;
        if (h == INVALID_HANDLE_VALUE) break;
        CloseHandle(h);
    }
    filler.join();
    EXPECT_TRUE(OpensAndCloses("mine", GENERIC_WRITE, 0));
}

// Leaves the process one free descriptor, which the file's own open takes:
// the look at /proc then fails. False when that could not be arranged.
bool LeaveOneDescriptor() {
    const rlimit few{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return false;
    int last = -1;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) last = fd;
    return last >= 0 && ::close(last) == 0;
}

// Run in a forked child: 0 when the open of `path` is refused as it should
// be, 1 when admitted, 2 on another error, 3 when the case could not be set.
int RefusalWithOneDescriptorLeft(const std::u16string& path, bool knowsItselfFirst, const std::u16string& other) {
    if (knowsItselfFirst) {
        HANDLE h = CreateFileW(other.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return 3;
        CloseHandle(h);
    }
    if (!LeaveOneDescriptor()) return 3;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return 1;
    return GetLastError() == ERROR_SHARING_VIOLATION ? 0 : 2;
}

int ExitCodeOf(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A process out of descriptors cannot read another's /proc entry: that
// process is not gone for it, its open still refuses.
TEST_F(OpenFileTableTest, OpenWithoutDescriptorsLeftStillSeesAnotherProcessHolding) {
    qv::test::ChildHolder holder(Wide("f"), GENERIC_WRITE, 0);
    ASSERT_TRUE(holder.Opened());
    const pid_t checker = ::fork();
    if (checker == 0) ::_exit(RefusalWithOneDescriptorLeft(Wide("f"), true, Wide("other")));
    EXPECT_EQ(ExitCodeOf(checker), 0) << "1: admitted beside a live process's open";
    EXPECT_FALSE(OpensAndCloses("f", GENERIC_WRITE, 0)) << "the holder's record was dropped";
    ASSERT_TRUE(holder.Release());
    EXPECT_TRUE(OpensAndCloses("f", GENERIC_WRITE, 0));
}

// A process that cannot read its own start time makes no record that others
// would take for a gone process's: its open fails instead.
TEST_F(OpenFileTableTest, OpenWithoutDescriptorsLeftForItsOwnIdentityFailsInsteadOfAddingABadRecord) {
    ASSERT_TRUE(OpensAndCloses("other", GENERIC_WRITE, 0));  // the table is mapped before the fork
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(toParent[0]);
        ::close(toChild[1]);
        // Its own identity is read afresh in a forked child, at its first open.
        char opened = 'n';
        if (!LeaveOneDescriptor()) opened = '3';
        else if (CreateFileW(Wide("f").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr) != INVALID_HANDLE_VALUE)
            opened = 'y';
        (void)!::write(toParent[1], &opened, 1);
        char done = 0;
        (void)!::read(toChild[0], &done, 1);  // holds the open, if any, until then
        ::_exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    char opened = 0;
    ASSERT_EQ(::read(toParent[0], &opened, 1), 1);
    ASSERT_NE(opened, '3') << "could not leave one descriptor";
    if (opened == 'y') {
        EXPECT_FALSE(OpensAndCloses("f", GENERIC_WRITE, 0)) << "the child's open was taken for a gone one";
    }
    ::close(toChild[1]);
    ::close(toParent[0]);
    EXPECT_EQ(ExitCodeOf(child), 0);
    EXPECT_TRUE(OpensAndCloses("f", GENERIC_WRITE, 0));
}

// Processes that find a table of another layout (an older build's) and
// replace it at once must end with one table between them: exactly one of
// them gets a file that none shares.
TEST_F(OpenFileTableTest, ProcessesReplacingATableOfAnotherLayoutTogetherEndWithOne) {
    constexpr int kProcesses = 6;
    for (int round = 0; round < 5; ++round) {
        qv::test::TempMachineRoot root;  // the variable names it while it lives
        const std::string shares = qv::machine::RunFolder() + "/shares";
        ASSERT_EQ(::mkdir(shares.c_str(), 0755), 0);
        std::ofstream(shares + "/.open-files") << "a table of another layout";
        const std::u16string path = qv::ToUtf16(root.path() + "/f");
        int go[2], answers[2], done[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(answers), 0);
        ASSERT_EQ(::pipe(done), 0);
        pid_t children[kProcesses];
        for (pid_t& child : children) {
            child = ::fork();
            if (child != 0) continue;
            ::close(go[1]);
            ::close(answers[0]);
            ::close(done[1]);
            char byte = 0;
            (void)!::read(go[0], &byte, 1);  // all start when the parent closes it
            const HANDLE h =
                CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            const char opened = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
            (void)!::write(answers[1], &opened, 1);
            (void)!::read(done[0], &byte, 1);  // holds the open until the parent is done
            ::_exit(0);
        }
        ::close(go[0]);
        ::close(answers[1]);
        ::close(done[0]);
        ::close(go[1]);
        int opened = 0, answered = 0;
        for (char answer = 0; answered < kProcesses && ::read(answers[0], &answer, 1) == 1; ++answered)
            opened += answer == 'y';
        ::close(done[1]);
        ::close(answers[0]);
        for (pid_t child : children) ::waitpid(child, nullptr, 0);
        ASSERT_EQ(answered, kProcesses);
        ASSERT_EQ(opened, 1) << "round " << round << ": the processes used tables of their own";
    }
}

// The table is the one of the root the environment names at each open, while
// other variables come and go before and after the root's entry.
TEST_F(OpenFileTableTest, EachOpenUsesTheTableOfTheRootNamedThen) {
    HANDLE mine = Open("f", GENERIC_WRITE, 0);
    ASSERT_NE(mine, INVALID_HANDLE_VALUE);
    const std::string first = root_.path();
    qv::test::TempMachineRoot second;
    // The root's entry after two of ours.
    ::unsetenv(qv::machine::kRootVariable);
    ::setenv("QV_TEST_BEFORE_A", "1", 1);
    ::setenv("QV_TEST_BEFORE_B", "1", 1);
    static const struct {
        const char* change;  // a variable set ("+") or removed ("-") first
        bool inFirstRoot;    // else in the second, where nothing holds the file
    } steps[] = {
        {"", true},  {"", false}, {"-QV_TEST_BEFORE_A", true}, {"-QV_TEST_BEFORE_B", false},
        {"", true},  {"+QV_TEST_BEFORE_A", true}, {"", false},
    };
    for (const auto& step : steps) {
        const std::string name = step.change[0] ? step.change + 1 : "";
        if (step.change[0] == '+') ::setenv(name.c_str(), "1", 1);
        if (step.change[0] == '-') ::unsetenv(name.c_str());
        ::setenv(qv::machine::kRootVariable, (step.inFirstRoot ? first : second.path()).c_str(), 1);
        HANDLE h = Open("f", GENERIC_WRITE, 0);
        EXPECT_EQ(h == INVALID_HANDLE_VALUE, step.inFirstRoot) << "step " << &step - steps;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    ::unsetenv("QV_TEST_BEFORE_A");
    ::setenv(qv::machine::kRootVariable, first.c_str(), 1);
    CloseHandle(mine);
}

}  // namespace

// Without the variable the table is the default root's (under HOME); the
// next open sees the variable come back by setenv or putenv and go again,
// while other variables come and go.
TEST(OpenFileTableRootVariableTest, OpensWithoutTheVariableSeeItComeAndGo) {
    qv::test::TempMachineRoot named;
    qv::test::TempMachineRoot home;  // only a folder here: the variable goes below
    const char* homeBefore = std::getenv("HOME");
    const std::string savedHome = homeBefore ? homeBefore : "";
    ::setenv("HOME", home.path().c_str(), 1);
    const std::u16string path = qv::ToUtf16(named.path() + "/f");
    ::setenv(qv::machine::kRootVariable, named.path().c_str(), 1);
    HANDLE mine = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(mine, INVALID_HANDLE_VALUE);
    std::string putEntry = std::string(qv::machine::kRootVariable) + "=" + named.path();
    static const struct {
        const char* change;  // "set", "put" or "unset" the root; "+" or "-" another variable
        bool refused;        // the named root's table holds the file
    } steps[] = {
        {"unset", false}, {"", false}, {"set", true},  {"unset", false}, {"+QV_TEST_OTHER", false},
        {"put", true},    {"unset", false}, {"-QV_TEST_OTHER", false}, {"", false}, {"set", true},
    };
    for (const auto& step : steps) {
        const std::string change = step.change;
        if (change == "set") ::setenv(qv::machine::kRootVariable, named.path().c_str(), 1);
        if (change == "put") ::putenv(putEntry.data());
        if (change == "unset") ::unsetenv(qv::machine::kRootVariable);
        if (change[0] == '+') ::setenv(change.c_str() + 1, "1", 1);
        if (change[0] == '-') ::unsetenv(change.c_str() + 1);
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(h == INVALID_HANDLE_VALUE, step.refused) << "step " << &step - steps;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    ::setenv(qv::machine::kRootVariable, named.path().c_str(), 1);  // no longer the put entry
    CloseHandle(mine);
    if (homeBefore) ::setenv("HOME", savedHome.c_str(), 1);
    else ::unsetenv("HOME");
}
