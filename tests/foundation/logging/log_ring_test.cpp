#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "logging/log_ring.h"
#include "temp_machine_root.h"
#include "win/kernel.h"

namespace {

using namespace qv::log;

class LogRingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ring_.Create());
    }
    // Claims, fills with `level` and publishes; the slot index, or -1 when dropped.
    int Write(DWORD level) {
        LogSlot* slot = ring_.BeginRecord();
        if (!slot) return -1;
        slot->record.level = level;
        ring_.EndRecord(*slot);
        return static_cast<int>(slot - &ring_.Slot(0));
    }
    static DWORD StateOf(LogSlot& slot) { return slot.state.load() & kSlotStateMask; }
    static DWORD PositionIn(LogSlot& slot) { return slot.state.load() & kSlotPositionMask; }

    LogRing ring_;
};

TEST_F(LogRingTest, ClaimsFillTheSlotsInTurn) {
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Write(100 + i), i);
    for (unsigned i = 0; i < kSlotCount; ++i) {
        LogSlot& slot = ring_.Slot(i);
        EXPECT_EQ(StateOf(slot), kSlotFull);
        EXPECT_EQ(PositionIn(slot), i);
        // Nobody said it waits for a record: no signal.
        EXPECT_EQ(WaitForSingleObject(slot.fullEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_EQ(slot.record.level, 100 + i);
        EXPECT_EQ(std::u16string(slot.record.marker), u"XXX");
    }
}

TEST_F(LogRingTest, TheTwentyFirstClaimWaitsForItsSlot) {
    for (int i = 0; i < 20; ++i) Write(i);
    std::atomic<int> filled{-2};
    std::thread late([&] { filled = Write(20); });
    // Position 20 belongs to slot 0 only after the writer handed slot 0 on.
    EXPECT_EQ(filled.load(), -2);
    ASSERT_EQ(StateOf(ring_.Slot(0)), kSlotFull);
    ring_.HandBack(ring_.Slot(0), 20);
    late.join();
    EXPECT_EQ(filled.load(), 0);
    EXPECT_EQ(PositionIn(ring_.Slot(0)), 20u);
    EXPECT_EQ(ring_.Slot(0).record.level, 20u);
}

// A caller that finds the ring full waits without a position, so a caller
// slow to run holds nobody up: each freed slot goes to one waiting caller.
TEST_F(LogRingTest, WaitingCallersTakeFreedSlotsOneEach) {
    for (int i = 0; i < 20; ++i) Write(i);
    std::atomic<int> slotOfFirst{-2}, slotOfSecond{-2};
    std::thread first([&] { slotOfFirst = Write(1000); });
    std::thread second([&] { slotOfSecond = Write(2000); });
    ASSERT_TRUE(qv::test::WaitUntil([&] { return ring_.WaitingCallers() == 2; }));
    EXPECT_EQ(ring_.ClaimCounter().load(), 19);
    ring_.HandBack(ring_.Slot(0), 20);
    ASSERT_TRUE(qv::test::WaitUntil([&] { return ring_.WaitingCallers() == 1; }));
    EXPECT_EQ(ring_.ClaimCounter().load(), 20);
    EXPECT_EQ(PositionIn(ring_.Slot(0)), 20u);
    ring_.HandBack(ring_.Slot(1), 21);
    first.join();
    second.join();
    EXPECT_EQ(slotOfFirst.load() + slotOfSecond.load(), 1);  // slots 0 and 1
    EXPECT_EQ(ring_.Slot(0).record.level + ring_.Slot(1).record.level, 3000u);
    EXPECT_EQ(PositionIn(ring_.Slot(1)), 21u);
}

TEST_F(LogRingTest, DumpRequestAndStopDropRecords) {
    for (int i = 0; i < 20; ++i) Write(i);
    ring_.CloseForCallers(kClosedForDump);
    EXPECT_EQ(Write(20), -1);
    ring_.OpenForCallers(kClosedForDump);
    ring_.CloseForCallers(kClosedForStop);
    EXPECT_EQ(Write(21), -1);
    EXPECT_EQ(ring_.TryBeginRecord(), nullptr);
}

TEST_F(LogRingTest, AWaitingClaimGivesUpWhenCallersAreTurnedAway) {
    for (int i = 0; i < 20; ++i) Write(i);
    std::atomic<int> filled{-2};
    std::thread late([&] { filled = Write(20); });  // waits for slot 0
    ASSERT_TRUE(qv::test::WaitUntil([&] { return ring_.WaitingCallers() == 1; }));
    ring_.CloseForCallers(kClosedForStop);
    late.join();
    EXPECT_EQ(filled.load(), -1);
}

TEST_F(LogRingTest, TheFullEventIsSetWhileTheWriterWaitsForARecord) {
    ring_.AnnounceFullWait();
    std::thread caller([&] { Write(1); });
    EXPECT_TRUE(ring_.WaitUntilFull(ring_.Slot(0), INFINITE));
    caller.join();
    ring_.EndFullWait();
    EXPECT_TRUE(LogRing::HoldsRecord(ring_.Slot(0)));
    EXPECT_FALSE(LogRing::HoldsRecord(ring_.Slot(1)));
}

// The writer's nap between runs of records ends once the record it waits for
// is in (a record of a later slot does not end it), or when callers are
// turned away; with neither it ends at its limit. 10 s stands for "no limit"
// and only bounds a broken wake-up.
TEST_F(LogRingTest, TheWritersNapEndsOnItsRecordOrWhenCallersAreTurnedAway) {
    constexpr auto kDiagnosticLimit = std::chrono::seconds(10);
    EXPECT_FALSE(ring_.NapUntilFull(ring_.Slot(0), std::chrono::microseconds(1000)));

    LogSlot* first = ring_.BeginRecord();   // position 0, still being filled
    LogSlot* second = ring_.BeginRecord();  // position 1
    ASSERT_TRUE(first && second);
    std::thread callers([&] {
        ring_.EndRecord(*second);
        ring_.EndRecord(*first);
    });
    EXPECT_TRUE(ring_.NapUntilFull(ring_.Slot(0), kDiagnosticLimit));
    callers.join();
    EXPECT_TRUE(LogRing::HoldsRecord(ring_.Slot(0)));

    std::thread stopper([&] { ring_.CloseForCallers(kClosedForStop); });
    EXPECT_TRUE(ring_.NapUntilFull(ring_.Slot(2), kDiagnosticLimit));
    stopper.join();
    EXPECT_FALSE(LogRing::HoldsRecord(ring_.Slot(2)));
}

TEST_F(LogRingTest, AResetDropsTheRingAndStaleClaims) {
    for (int i = 0; i < 5; ++i) Write(i);
    const HeldSlots held = ring_.HoldAll(1000);
    EXPECT_EQ(held.held, 0xFFFFFu & ~0x1Fu);  // the 15 empty slots
    EXPECT_EQ(held.stillFilling, 0u);
    EXPECT_EQ(StateOf(ring_.Slot(7)), kSlotHeld);
    // Claims 5 and 6 were made during the dump and are dropped with it.
    ring_.ClaimCounter().store(6);
    ring_.Reset(held, PositionAfterCounter(6));
    for (unsigned i = 0; i < kSlotCount; ++i) {
        EXPECT_EQ(StateOf(ring_.Slot(i)), kSlotEmpty) << i;
        EXPECT_EQ(WaitForSingleObject(ring_.Slot(i).fullEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << i;
    }
    EXPECT_EQ(PositionIn(ring_.Slot(7)), 7u);
    EXPECT_EQ(PositionIn(ring_.Slot(0)), 20u);
    EXPECT_EQ(Write(7), 7);  // the next claim is position 7
    // A claim older than the reset gives up instead of waiting for good.
    ring_.ClaimCounter().store(4);
    EXPECT_EQ(Write(5), -1);
}

// A dump that holds the slot between a caller's look and its claim, and reads
// the counter before the claim, starts the ring again at that very position:
// the caller must fill it, or the writer waits for it for good.
TEST_F(LogRingTest, AClaimMadeAsADumpReadsTheCounterFillsItsPosition) {
    struct Dump {
        LogRing* ring;
        HeldSlots held;
        DWORD nextPosition = 0;
        bool done = false;
    } dump{&ring_, {}, 0, false};
    ring_.SetClaimWindowHook(
        [](void* context) {
            auto& d = *static_cast<Dump*>(context);
            if (d.done) return;
            d.done = true;
            d.held = d.ring->HoldAll(0);
            d.nextPosition = PositionAfterCounter(d.ring->ClaimCounter().load());
        },
        &dump);
    std::atomic<int> filled{-2};
    std::thread caller([&] { filled = Write(7); });
    ASSERT_TRUE(qv::test::WaitUntil([&] { return filled.load() != -2 || ring_.WaitingCallers() == 1; }));
    ring_.Reset(dump.held, dump.nextPosition);
    caller.join();
    ASSERT_EQ(dump.nextPosition, 0u);
    EXPECT_EQ(filled.load(), 0);
    EXPECT_EQ(StateOf(ring_.Slot(0)), kSlotFull);
    EXPECT_EQ(PositionIn(ring_.Slot(0)), 0u);
    EXPECT_EQ(ring_.Slot(0).record.level, 7u);
    EXPECT_EQ(ring_.WaitingCallers(), 0);
}

TEST_F(LogRingTest, RestoreGivesHeldSlotsBack) {
    for (int i = 0; i < 3; ++i) Write(i);
    const HeldSlots held = ring_.HoldAll(1000);
    ring_.Restore(held);
    EXPECT_EQ(StateOf(ring_.Slot(0)), kSlotFull);
    EXPECT_EQ(StateOf(ring_.Slot(3)), kSlotEmpty);
    EXPECT_EQ(PositionIn(ring_.Slot(3)), 3u);
    EXPECT_EQ(Write(3), 3);
}

}  // namespace
