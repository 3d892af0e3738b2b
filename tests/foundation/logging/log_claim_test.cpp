/*
 * Checks how writers claim places in the log ring from one shared atomic counter. A claim gives an
 * index, the index gives a position, and the position gives one of the ring's slots. Near 0xFFFFFF
 * the index jumps back to 15 instead of 0, so that the slots go on in turn. The tests follow this
 * wrap one claim at a time, over several laps of the ring and from several threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "logging/log_claim.h"

namespace {

using namespace qv::log;

TEST(LogClaim, FirstClaimIsIndexZero) {
    // A claim returns the value after the increment, so the counter has to start at -1 for the
    // first index to be 0.
    std::atomic<LONG> counter{-1};
    EXPECT_EQ(ClaimIndex(counter), 0);
    EXPECT_EQ(ClaimIndex(counter), 1);
}

// 0xFFFFFE is 16777214, which leaves 14 when divided by 20, so the next slot has to be 15. Going
// on at index 0 would skip slots 15 to 19.
TEST(LogClaim, WrapKeepsTheSlotSequence) {
    std::atomic<LONG> counter{0xFFFFFD};
    const LONG last = ClaimIndex(counter);
    EXPECT_EQ(last, 0xFFFFFE);
    EXPECT_EQ(SlotOfPosition(PositionOfIndex(last)), 14u);
    const LONG next = ClaimIndex(counter);
    EXPECT_NE(next, 0xFFFFFF);
    EXPECT_EQ(next, 15);
    EXPECT_EQ(SlotOfPosition(PositionOfIndex(next)), 15u);
    EXPECT_EQ(ClaimIndex(counter), 16);
}

TEST(LogClaim, IndexFFFFFFNeverOccursAcrossLaps) {
    std::atomic<LONG> counter{0xFFFFF0};
    // The counter holds the last index claimed, so the first claim in the loop is 0xFFFFF1, one
    // position further. Fourteen claims come before the wrap and the other 86 after it.
    DWORD previous = PositionOfIndex(0xFFFFF0);
    for (int i = 0; i < 100; ++i) {
        const LONG index = ClaimIndex(counter);
        ASSERT_LT(index, kClaimLimit);
        const DWORD position = PositionOfIndex(index);
        EXPECT_EQ(position, AdvancePosition(previous, 1)) << index;
        EXPECT_EQ(SlotOfPosition(position), static_cast<unsigned>(index % kSlotCount)) << index;
        previous = position;
    }
}

TEST(LogClaim, PositionsCompareAcrossTheWrap) {
    // The wrap counts as a single step: 0xFFFFFE to 15 is 1, and to 34 it is 1 + 19 = 20. Going
    // backwards gives the same distance with a minus sign.
    static const struct {
        DWORD from, to;
        LONG distance;
    } cases[] = {
        {0, 0, 0},
        {5, 25, 20},
        {25, 5, -20},
        {PositionOfIndex(0xFFFFFE), PositionOfIndex(15), 1},
        {PositionOfIndex(0xFFFFFE), PositionOfIndex(34), 20},
        {PositionOfIndex(34), PositionOfIndex(0xFFFFFE), -20},
    };
    for (const auto& c : cases) EXPECT_EQ(PositionDistance(c.from, c.to), c.distance) << c.from << "->" << c.to;
}

TEST(LogClaim, PositionAfterCounter) {
    EXPECT_EQ(PositionAfterCounter(-1), 0u);
    EXPECT_EQ(PositionAfterCounter(0), 1u);
    EXPECT_EQ(PositionAfterCounter(0xFFFFFE), 15u);
    // The counter may be seen past the limit until the claim that ran over has set it back. Such
    // values all stand for the position after 0xFFFFFE, which is 15.
    EXPECT_EQ(PositionAfterCounter(0xFFFFFF), 15u);  // a claim is wrapping right now
    EXPECT_EQ(PositionAfterCounter(0x1000003), 15u);
}

TEST(LogClaim, ConcurrentClaimsAreUnique) {
    // The wrap falls in the middle of the run: 199 of the 400 claims fit below 0xFFFFFF and the
    // other 201 go on from 15.
    std::atomic<LONG> counter{0xFFFFFF - 200};
    constexpr int kThreads = 4, kEach = 100;
    std::vector<std::vector<LONG>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The threads share only the counter; each appends to its own vector, so no lock is
            // needed.
            for (int i = 0; i < kEach; ++i) seen[t].push_back(ClaimIndex(counter));
        });
    for (auto& th : threads) th.join();
    std::vector<DWORD> positions;
    for (const auto& s : seen)
        for (LONG index : s) {
            ASSERT_GE(index, 0);
            ASSERT_LT(index, kClaimLimit);
            positions.push_back(PositionOfIndex(index));
        }
    std::sort(positions.begin(), positions.end());
    // Once sorted, a position claimed twice would stand next to its double.
    EXPECT_EQ(std::adjacent_find(positions.begin(), positions.end()), positions.end());
    EXPECT_EQ(positions.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
