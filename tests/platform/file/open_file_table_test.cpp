// The machine's table of opens when a process dies inside it, and when opens
// come and go many more times than it has slots.
#include <sys/wait.h>
#include <unistd.h>

#include "file_test_support.h"
#include "share_table.h"

namespace {

using qv::test::FileTest;

class OpenFileTableTest : public FileTest {};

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
    HANDLE again = Open("f", GENERIC_WRITE, 0);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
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

}  // namespace
