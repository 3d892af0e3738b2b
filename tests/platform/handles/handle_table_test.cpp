/*
 * Checks the table that maps handle values to shared kernel objects. Objects go in through
 * InsertHandle, are found by lookup and leave through CloseHandle, and a counting object shows
 * when its last handle has gone. The larger tests compare the open handle count with its value at
 * the start, so they tolerate handles that were already open.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "win/detail/handle_table.h"
#include "win/kernel.h"

namespace {

struct Counted : qv::detail::KernelObject {
    // Points at the test's own counter, which must outlive each handle whose closing can run the
    // hook.
    int* closes;
    explicit Counted(int* c) : closes(c) {}
    void OnLastHandleClosed() override { ++*closes; }
};

TEST(HandleTable, LastCloseRunsTheHookOnceAndStaleHandlesFail) {
    int closes = 0;
    auto object = std::make_shared<Counted>(&closes);
    HANDLE first = qv::detail::InsertHandle(object);
    // One object may have several handles. Closing the first leaves the second valid, so the hook
    // must wait for the second close.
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
    // Only a refusal counts as failure here, since whether the thread is signalled is not the
    // point.
    EXPECT_NE(WaitForSingleObject(GetCurrentThread(), 0), WAIT_FAILED);
}

// Many handles at once grow the table; long-lived handles stay found while
// short-lived ones come and go around them, and a closed value stays closed.
TEST(HandleTable, ManyHandlesStayDistinctAndFoundWhileOthersComeAndGo) {
    int closes = 0;
    const std::size_t before = qv::detail::OpenHandleCount();
    std::vector<std::pair<HANDLE, std::shared_ptr<Counted>>> kept;
    std::set<HANDLE> seen;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 700; ++i) {
            auto object = std::make_shared<Counted>(&closes);
            HANDLE h = qv::detail::InsertHandle(object);
            // The set holds open values only, because closed ones are erased below. Reusing the
            // value of a closed handle is therefore allowed.
            ASSERT_TRUE(seen.insert(h).second) << "handle value given twice while open";
            // Keeps i = 0, 3, ... 699, which is 234 handles a round and 702 in all. The other 466
            // of each round are closed at once.
            if (i % 3 == 0) {
                kept.emplace_back(h, object);
                continue;
            }
            ASSERT_TRUE(CloseHandle(h));
            seen.erase(h);
            EXPECT_EQ(qv::detail::LookupHandle(h), nullptr);
        }
        // Handles from earlier rounds are looked up again too, so growth and removals must not
        // lose them.
        for (const auto& [h, object] : kept) ASSERT_EQ(qv::detail::LookupHandle(h), object);
    }
    EXPECT_EQ(qv::detail::OpenHandleCount(), before + kept.size());
    for (const auto& [h, object] : kept) EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(qv::detail::OpenHandleCount(), before);
    EXPECT_EQ(closes, 3 * 700);
}

// Threads opening, looking up and closing at once contend for the table's
// lock: each finds its own objects and nothing is lost or left behind.
TEST(HandleTable, ThreadsOpeningAndClosingAtOnceSeeOnlyTheirOwnObjects) {
    const std::size_t before = qv::detail::OpenHandleCount();
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Each thread has its own counter, so a plain int is enough. Only the mismatch count
            // is shared, and that is atomic.
            int closes = 0;
            for (int i = 0; i < 2000; ++i) {
                auto object = std::make_shared<Counted>(&closes);
                HANDLE h = qv::detail::InsertHandle(object);
                if (qv::detail::LookupHandle(h) != object) ++mismatches;
                if (!CloseHandle(h)) ++mismatches;
            }
            if (closes != 2000) ++mismatches;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(qv::detail::OpenHandleCount(), before);
}

}  // namespace
