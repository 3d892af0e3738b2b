/*
 * Tests that a critical section lets its owner enter repeatedly, keeps other threads out until
 * each entry has been left, and protects an ordinary counter that several threads change.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "win/kernel.h"

namespace {

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION section;
    ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&section, 4000));
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));  // the owner enters again

    // The attempt needs a thread of its own, because the owner would simply enter again. Joining
    // before the return makes the plain variable readable and ensures that a successful entry has
    // been left.
    auto tryFromOtherThread = [&] {
        BOOL entered = FALSE;
        std::thread other([&] {
            entered = TryEnterCriticalSection(&section);
            if (entered) LeaveCriticalSection(&section);
        });
        other.join();
        return entered;
    };
    EXPECT_FALSE(tryFromOtherThread());
    LeaveCriticalSection(&section);
    EXPECT_FALSE(tryFromOtherThread());  // still held once
    LeaveCriticalSection(&section);
    EXPECT_TRUE(tryFromOtherThread());
    DeleteCriticalSection(&section);
}

TEST(CriticalSection, GuardsPlainData) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    // Deliberately not atomic: only the section keeps increments from being lost, so the total
    // must be 4 * 10000 = 40000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                EnterCriticalSection(&section);
                ++counter;
                LeaveCriticalSection(&section);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 40000);
    DeleteCriticalSection(&section);
}

}  // namespace
