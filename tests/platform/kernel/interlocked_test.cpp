/*
 * Pins down what the interlocked calls return, which differs between them, and checks that
 * increments from several threads are not lost.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "win/kernel.h"

namespace {

TEST(Interlocked, ReturnValuesFollowWindows) {
    volatile LONG value = 10;
    static const struct {
        const char* name;
        LONG (*op)(volatile LONG*);
        LONG returned;
        LONG after;
    } cases[] = {
        {"increment", [](volatile LONG* v) { return InterlockedIncrement(v); }, 11, 11},
        {"decrement", [](volatile LONG* v) { return InterlockedDecrement(v); }, 10, 10},
        {"exchange", [](volatile LONG* v) { return InterlockedExchange(v, 3); }, 10, 3},
        {"exchange-add", [](volatile LONG* v) { return InterlockedExchangeAdd(v, 4); }, 3, 7},
        {"compare-exchange hit", [](volatile LONG* v) { return InterlockedCompareExchange(v, 20, 7); }, 7, 20},
        {"compare-exchange miss", [](volatile LONG* v) { return InterlockedCompareExchange(v, 30, 7); }, 20, 20},
    };
    // The rows share one variable and must run in order: 10, 11, 10, 3, 7, 20, 20. Increment and
    // decrement return the new value, while the others return the old one, so the exchange-add
    // gives 3 and leaves 7.
    for (const auto& c : cases) {
        EXPECT_EQ(c.op(&value), c.returned) << c.name;
        EXPECT_EQ(value, c.after) << c.name;
    }

    int a = 0, b = 0;
    PVOID volatile pointer = &a;
    EXPECT_EQ(InterlockedExchangePointer(&pointer, &b), &a);
    // The new value comes before the comparand. The pointer holds &b here, so comparing with &a
    // changes nothing, and the old value is returned either way.
    EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &a, &a), &b);  // miss
    EXPECT_EQ(pointer, &b);
    EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &a, &b), &b);  // hit
    EXPECT_EQ(pointer, &a);
}

TEST(Interlocked, CountsAcrossThreads) {
    volatile LONG counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) InterlockedIncrement(&counter);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 40000);
}

}  // namespace
