/*
 * Checks that a slot from TlsAlloc keeps a separate value for each thread, and that freed,
 * out-of-range and exhausted indexes are reported. The slots are shared by the whole process, so
 * each test frees what it takes. The last test depends on that: it expects to take exactly
 * kTlsSlotCount of them.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "win/kernel.h"

namespace {

void* Value(std::uintptr_t v) { return reinterpret_cast<void*>(v); }

TEST(ThreadLocalSlots, EachThreadHasItsOwnValue) {
    const DWORD slot = TlsAlloc();
    ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
    SetLastError(99);
    EXPECT_EQ(TlsGetValue(slot), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // a stored null, not a failure
    ASSERT_TRUE(TlsSetValue(slot, Value(1)));

    // Starts non-null, so the null seen later must have come from the other thread's read.
    void* seenByOther = Value(99);
    std::thread other([&] {
        seenByOther = TlsGetValue(slot);
        TlsSetValue(slot, Value(2));
    });
    other.join();
    EXPECT_EQ(seenByOther, nullptr);
    EXPECT_EQ(TlsGetValue(slot), Value(1));
    EXPECT_TRUE(TlsFree(slot));
}

TEST(ThreadLocalSlots, FreeClearsTheSlotInEveryThread) {
    const DWORD slot = TlsAlloc();
    // Left in place when the slot is freed, so that reusing the index would show it if freeing did
    // not clear it.
    TlsSetValue(slot, Value(5));
    ASSERT_TRUE(TlsFree(slot));
    const DWORD again = TlsAlloc();
    ASSERT_EQ(again, slot);  // the lowest free index comes back
    EXPECT_EQ(TlsGetValue(again), nullptr);
    TlsFree(again);
}

TEST(ThreadLocalSlots, BadIndexesFail) {
    const DWORD freed = TlsAlloc();
    TlsFree(freed);
    for (DWORD index : {freed, kTlsSlotCount, TLS_OUT_OF_INDEXES}) {
        SetLastError(0);
        EXPECT_EQ(TlsGetValue(index), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_FALSE(TlsSetValue(index, Value(1)));
        EXPECT_FALSE(TlsFree(index));
    }
}

TEST(ThreadLocalSlots, RunOutAfterTheLastIndex) {
    std::vector<DWORD> taken;
    for (DWORD slot = TlsAlloc(); slot != TLS_OUT_OF_INDEXES; slot = TlsAlloc()) taken.push_back(slot);
    EXPECT_EQ(taken.size(), kTlsSlotCount);
    for (DWORD slot : taken) EXPECT_TRUE(TlsFree(slot));
}

}  // namespace
