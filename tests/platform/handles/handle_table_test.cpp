#include <gtest/gtest.h>

#include <memory>

#include "win/detail/handle_table.h"
#include "win/kernel.h"

namespace {

struct Counted : qv::detail::KernelObject {
    int* closes;
    explicit Counted(int* c) : closes(c) {}
    void OnLastHandleClosed() override { ++*closes; }
};

TEST(HandleTable, LastCloseRunsTheHookOnceAndStaleHandlesFail) {
    int closes = 0;
    auto object = std::make_shared<Counted>(&closes);
    HANDLE first = qv::detail::InsertHandle(object);
    HANDLE second = qv::detail::InsertHandle(object);
    EXPECT_NE(first, second);
    EXPECT_EQ(qv::detail::LookupHandleAs<Counted>(first), object);

    EXPECT_TRUE(CloseHandle(first));
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_EQ(closes, 1);

    SetLastError(0);
    EXPECT_FALSE(CloseHandle(second));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(qv::detail::LookupHandle(second), nullptr);
}

TEST(HandleTable, PseudoHandlesCloseAsANoOp) {
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));
    EXPECT_NE(WaitForSingleObject(GetCurrentThread(), 0), WAIT_FAILED);
}

}  // namespace
