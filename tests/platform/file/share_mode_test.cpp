// Share modes of CreateFileW, in one process, between threads and between
// processes, and what they mean for DeleteFileW and MoveFileExW.
#include <dirent.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "file_test_support.h"

namespace {

using qv::test::ChildHolder;
using qv::test::FileTest;

// R, W and RW belong in an access argument; SR, SW and SD belong in a share argument. Both are
// plain DWORDs, so the compiler does not notice when one stands in the other's place.
constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ;
constexpr DWORD SW = FILE_SHARE_WRITE;
constexpr DWORD SD = FILE_SHARE_DELETE;

// Two opens of the same file, the second made while the first is still held. The first has to
// succeed in every row; secondOpens gives the outcome of the second.
struct ShareCase {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
};

// The check runs both ways: the first open's share must cover the second's access, and the
// second's share must cover the first's access. In {RW, SR | SW, RW, SR} the first allows reading
// and writing, but the second leaves out SW while the first is a writer, so it is refused.
// Failures are reported by row number counted from 0, so a row inserted in the middle renumbers
// those after it.
const ShareCase kShareCases[] = {
    {R, SR, R, SR, true},
    {R, 0, R, SR, false},                 // the first shares nothing
    {R, SR, R, 0, false},                 // the second would not share the first's reading
    {R, SR, W, SR | SW, false},           // the first does not share writing
    {R, SR | SW, W, SW, false},           // the second does not share the first's reading
    {R, SR | SW, W, SR | SW, true},
    {W, 0, R, SR | SW, false},
    {W, SW, W, SW, true},
    {W, SW, R, SW, false},                // the first does not share reading
    {RW, SR | SW, RW, SR | SW, true},
    {RW, SR | SW, RW, SR, false},
    {FILE_APPEND_DATA, SW, FILE_APPEND_DATA, SW, true},
    {FILE_APPEND_DATA, SR, W, SR | SW, false},
    {FILE_READ_ATTRIBUTES, 0, RW, 0, true},  // no data access: no part in sharing
    {R, 0, FILE_READ_ATTRIBUTES, 0, true},
    {DELETE, SR | SW, R, SR | SW, false},    // the second does not share deleting
    {DELETE, SR | SW | SD, R, SR | SW | SD, true},
    {R, SR | SW, DELETE, SR | SW | SD, false},  // the first does not share deleting
    {R, SR | SW | SD, DELETE, SR | SW | SD, true},
    {GENERIC_ALL, SR | SW | SD, R, SR, false},
    {GENERIC_ALL, SR | SW | SD, GENERIC_ALL, SR | SW | SD, true},
};

// Adds nothing to FileTest; it gives these tests a suite name of their own.
class ShareModeTest : public FileTest {};

// Both handles of a row are closed before the next row starts, because a leftover open would take
// part in the next row's check.
TEST_F(ShareModeTest, SecondOpenFollowsTheWindowsRule) {
    Write("f", "data");
    int index = 0;
    for (const auto& c : kShareCases) {
        SCOPED_TRACE(::testing::Message() << "case " << index++);
        HANDLE first = Open("f", c.firstAccess, c.firstShare);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = Open("f", c.secondAccess, c.secondShare);
        if (c.secondOpens) {
            EXPECT_NE(second, INVALID_HANDLE_VALUE);
        } else {
            // The error code matters as much as the refusal: a caller that retries, like the
            // writers in the last test, tells a busy file from other failures by it.
            EXPECT_EQ(second, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        // Goes by the handle and not by secondOpens, so that a row that opens against expectation
        // does not keep the file held and upset the rows after it.
        if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
        CloseHandle(first);
    }
}

TEST_F(ShareModeTest, RefusedOpenLeavesTheFileAlone) {
    Write("f", "keep me");
    HANDLE first = Open("f", R, 0);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS and TRUNCATE_EXISTING both empty an existing file when they succeed, so the
    // share check has to come before the truncation. Were the order reversed, the call would still
    // fail but the text would be lost.
    EXPECT_EQ(Open("f", W, SR | SW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Open("f", W, SR | SW, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Read("f"), "keep me");
    CloseHandle(first);
}

TEST_F(ShareModeTest, ClosingEndsTheShare) {
    HANDLE first = Open("f", W, 0);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // While the first handle lives, the same request is refused; after the close it succeeds, so
    // the refusal came from the open and not from the file.
    EXPECT_EQ(Open("f", W, 0), INVALID_HANDLE_VALUE);
    CloseHandle(first);
    EXPECT_TRUE(OpensAndCloses("f", W, 0));
}

TEST_F(ShareModeTest, ClosingUnderAnotherMachineRootEndsTheShareWhereItBegan) {
    HANDLE first = Open("f", W, 0);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    {
        // The other root is in force just for this block. The close must find the record by where
        // the open was made, and the last open is then checked under the first root again.
        qv::test::TempMachineRoot elsewhere;
        CloseHandle(first);
    }
    EXPECT_TRUE(OpensAndCloses("f", W, 0)) << "the close left our open in the first root's table";
}

TEST_F(ShareModeTest, DeletedFilesLeaveNothingInTheRunFolder) {
    for (const char* name : {"a", "b", "c"}) {
        HANDLE h = Open(name, W, 0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }
    EXPECT_TRUE(DeleteFileW(Wide("a").c_str()));
    // b takes the place of c, so two files become one: the old c is gone and the former b now
    // answers to that name. The next delete removes it.
    EXPECT_TRUE(MoveFileExW(Wide("b").c_str(), Wide("c").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(DeleteFileW(Wide("c").c_str()));
    // The third way for a file to go: CloseHandle deletes it, with no DeleteFileW call.
    HANDLE temp = CreateFileW(Wide("t").c_str(), W, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(temp, INVALID_HANDLE_VALUE);
    CloseHandle(temp);
    DIR* shares = ::opendir((root_.path() + "/run/shares").c_str());
    ASSERT_NE(shares, nullptr);
    int entries = 0;
    // Names that start with a dot are not counted, which leaves out the "." and ".." entries that
    // readdir returns.
    while (const dirent* e = ::readdir(shares))
        if (e->d_name[0] != '.') ++entries;
    ::closedir(shares);
    EXPECT_EQ(entries, 0);
}

TEST_F(ShareModeTest, DeleteNeedsShareDeleteFromEveryOpen) {
    Write("f", "x");
    HANDLE reader = Open("f", R, SR | SW);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(Wide("f").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(Exists("f"));
    CloseHandle(reader);

    // Sharing SD lets the delete through, and the name is gone at once, while this handle is still
    // open.
    HANDLE sharing = Open("f", R, SR | SW | SD);
    ASSERT_NE(sharing, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(DeleteFileW(Wide("f").c_str()));
    EXPECT_FALSE(Exists("f"));
    CloseHandle(sharing);
}

TEST_F(ShareModeTest, MoveChecksSourceAndTarget) {
    Write("source", "s");
    Write("target", "t");
    // The two sides fail with different codes: a source held without SD gives
    // ERROR_SHARING_VIOLATION, a held target gives ERROR_ACCESS_DENIED.
    HANDLE source = Open("source", R, SR);
    ASSERT_NE(source, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(MoveFileExW(Wide("source").c_str(), Wide("moved").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(source);

    HANDLE target = Open("target", R, SR);
    ASSERT_NE(target, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(MoveFileExW(Wide("source").c_str(), Wide("target").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(target);
    EXPECT_TRUE(MoveFileExW(Wide("source").c_str(), Wide("target").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Read("target"), "s");
}

TEST_F(ShareModeTest, AnotherProcessHoldingTheFileRefusesUntilItCloses) {
    ChildHolder child(Wide("f"), W, 0);
    ASSERT_TRUE(child.Opened());
    // This open shares everything, so the refusal can come only from the child, which shares
    // nothing.
    EXPECT_EQ(Open("f", R, SR | SW | SD), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteFileW(Wide("f").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

    ASSERT_TRUE(child.Release());
    HANDLE mine = Open("f", W, 0);
    EXPECT_NE(mine, INVALID_HANDLE_VALUE);
    CloseHandle(mine);
}

TEST_F(ShareModeTest, OurOpenRefusesAnotherProcess) {
    HANDLE mine = Open("f", RW, SR);
    ASSERT_NE(mine, INVALID_HANDLE_VALUE);
    {
        // We share reading only, so the writer is refused. The reader below gets in because SR
        // covers its access and its own SR | SW covers our reading and writing.
        ChildHolder writer(Wide("f"), W, SR | SW);
        EXPECT_FALSE(writer.Opened());
    }
    {
        ChildHolder reader(Wide("f"), R, SR | SW);
        EXPECT_TRUE(reader.Opened());
    }
    CloseHandle(mine);
}

TEST_F(ShareModeTest, ProcessThatDiedHoldingAnOpenBlocksNothing) {
    ChildHolder child(Wide("f"), W, 0);
    ASSERT_TRUE(child.Opened());
    EXPECT_EQ(Open("f", W, 0), INVALID_HANDLE_VALUE);
    child.Kill();  // a zombie now: its record is still in the table
    // Until Reap the child's pid still exists, so checking that the pid is there is not enough to
    // call the holder alive. The delete after Reap covers the case where the pid is gone too.
    HANDLE mine = Open("f", W, 0);
    EXPECT_NE(mine, INVALID_HANDLE_VALUE);
    CloseHandle(mine);
    child.Reap();
    EXPECT_TRUE(DeleteFileW(Wide("f").c_str()));
}

// The state letter of a process in /proc, 0 when it has none.
char ProcessState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // last ')' is the one to find. In "12 (a b) S" it is at index 7 and the state letter at 9.
    const auto paren = text.rfind(')');
    // For a process that is gone the stream yields no text, rfind finds nothing and the result is
    // 0.
    return paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : 0;
}

// A process whose first thread ended while others run shows as a zombie in
// /proc, yet still holds its files, as on Windows.
TEST_F(ShareModeTest, ProcessWhoseMainThreadEndedStillHoldsItsOpen) {
    // The pipe keeps the child's second thread waiting: its read returns once the parent closes
    // the write end. The child closes its own copy of that end first, or the read would never see
    // the end of the pipe.
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(release[1]);
        if (Open("f", W, 0) == INVALID_HANDLE_VALUE) ::_exit(1);
        // Detached because the first thread ends without joining it; from then on this thread
        // alone keeps the process, and its open, alive.
        std::thread([fd = release[0]] {
            char byte = 0;
            (void)!::read(fd, &byte, 1);
            ::_exit(0);
        }).detach();
        // Ends this thread only, as ExitThread does, without unwinding
        // through the test framework.
        ::syscall(SYS_exit, 0);
    }
    ::close(release[0]);
    // Without this wait the next check might meet an ordinary running process. It is an EXPECT, so
    // that after a failure the pipe is still closed and the child still reaped.
    EXPECT_TRUE(qv::test::WaitUntil([&] { return ProcessState(child) == 'Z'; })) << "the main thread did not end";
    EXPECT_FALSE(OpensAndCloses("f", W, 0)) << "its open was taken for a dead process's";
    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Status 0 also shows that the child got its open, since it exits with 1 when refused.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(OpensAndCloses("f", W, 0));
}

TEST_F(ShareModeTest, WritersWithoutSharingTakeTurnsAcrossThreads) {
    // The logger's QA log: every line opens without sharing, appends, closes,
    // and retries while another writer holds the file.
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 50;
    std::atomic<int> violations{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. The rest may go by
        // reference, as the threads are joined before those variables end.
        writers.emplace_back([&, t] {
            const std::string line = "line from " + std::to_string(t) + "\n";
            for (int i = 0; i < kLinesEach; ++i) {
                HANDLE h = INVALID_HANDLE_VALUE;
                // A failed ASSERT leaves just this lambda, so the thread stops early and the line
                // count at the end falls short as well.
                ASSERT_TRUE(qv::test::WaitUntil([&] {
                    h = Open("qa.log", FILE_APPEND_DATA, 0);
                    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) ++violations;
                    return h != INVALID_HANDLE_VALUE;
                }));
                // Alone in the file: what is there does not change under us.
                const std::string before = Read("qa.log");
                DWORD written = 0;
                EXPECT_TRUE(WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr));
                EXPECT_EQ(Read("qa.log"), before + line);
                CloseHandle(h);
            }
        });
    }
    for (auto& w : writers) w.join();
    const std::string all = Read("qa.log");
    // 4 threads times 50 lines makes 200 newlines; a write that landed on top of another line
    // would leave fewer.
    EXPECT_EQ(static_cast<int>(std::count(all.begin(), all.end(), '\n')), kThreads * kLinesEach);
}

}  // namespace
