// The ring of record slots between callers and the writer thread.
//
// Every record claims a position (log_claim.h); position p belongs to slot
// p mod 20. A slot's state word says which position may fill it next, and a
// caller claims the next position only once that slot is free for it, then
// fills it at once. So a caller waiting while the ring is full holds no
// position up (a caller slow to run, holding the position the writer needs
// next, stalled the whole ring when claims waited), and the records of one
// thread reach the writer in the order it wrote them.
//
//   EMPTY(p) --caller p--> FILLING(p) --caller--> FULL(p) --writer--> EMPTY(next)
//   EMPTY(p) --dump--> HELD(p) --dump--> EMPTY(...)
//
// A caller waits for the next position's slot on that slot's own word
// (WaitOnAddress; no kernel object of the layer, so a caller's wait costs
// nothing while the writer thread is busy in the layer, and nothing at all
// when the slot is free). It watches the word, and the claim counter, as
// long as the writer keeps handing slots on, yielding the processor between
// looks (a sleeping caller wakes too late: the writer runs the ring dry
// meanwhile, and callers that only spin take the processor the writer needs
// when there are fewer than callers + 1); once the writer stalls it sleeps,
// and the hand-on wakes only that slot's callers.
// The writer thread waits for a record on the slot's full event (auto reset),
// which a caller sets only while the writer has said that it waits for one.
// Right after a run of records the writer first naps on a word of its own,
// looking for records every millisecond; a caller wakes it with one system
// call and no lock once three quarters of the ring wait or while any caller
// waits for a slot (waking it through the event takes the layer's kernel
// lock, which the waking writer holds for moments, and a caller stuck behind
// it let the ring run dry again).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "logging/log_claim.h"
#include "win/types.h"

namespace qv::log {

inline constexpr std::size_t kFunctionNameCapacity = 50;  // 49 characters kept
inline constexpr std::size_t kMessageCapacity = 512;      // 511 characters kept

struct LogRecord {
    SYSTEMTIME time;
    DWORD level = 0;
    DWORD categories = 0;
    DWORD threadId = 0;
    char functionName[kFunctionNameCapacity] = {};
    char16_t message[kMessageCapacity] = {};
    char16_t marker[4] = {u'X', u'X', u'X', 0};
};

enum : DWORD {
    kSlotEmpty = 0x00000000,
    kSlotFilling = 0x10000000,
    kSlotFull = 0x20000000,
    kSlotHeld = 0x30000000,
    kSlotStateMask = 0xF0000000,
    kSlotPositionMask = 0x0FFFFFFF,
};
static_assert(kPositionCycle <= kSlotPositionMask + 1, "positions fit beside the state");

// Why callers are turned away (bits): a dump or a stop under way.
enum : DWORD {
    kClosedForDump = 0x1,
    kClosedForStop = 0x2,
};

struct LogSlot {
    HANDLE fullEvent = nullptr;
    std::atomic<DWORD> state{kSlotEmpty};
    // The word callers wait on: moves whenever the slot is handed on or
    // callers are turned away.
    std::atomic<std::uint32_t> turn{0};
    std::atomic<int> sleepers{0};  // callers asleep on turn
    LogRecord record;
};

// Slots a dump took from the writers (bit i for slot i).
struct HeldSlots {
    DWORD held = 0;           // were empty; now HELD
    DWORD fullConsumed = 0;   // a caller finished them while the dump waited
    DWORD stillFilling = 0;   // a caller did not finish in time; left to it
};

class LogRing {
public:
    LogRing() = default;
    ~LogRing() { Close(); }
    LogRing(const LogRing&) = delete;
    LogRing& operator=(const LogRing&) = delete;

    // Creates the events; false (and nothing left open) when one fails.
    bool Create();
    void Close();

    LogSlot& Slot(unsigned index) { return slots_[index]; }
    std::atomic<LONG>& ClaimCounter() { return claimCounter_; }

    // --- caller side (any thread) ---
    // Waits until the next position's slot is free and claims it then, so a
    // waiting caller holds no position up. Returns the slot to fill, or null
    // when callers are turned away (before or while it waits) or a dump
    // started the ring again past the claim (the record is dropped).
    LogSlot* BeginRecord();
    // Claims the next position only when its slot is free at once: never
    // waits (the crash path, which must not wait for the writer thread).
    // Null when the ring is full.
    LogSlot* TryBeginRecord();
    // Callers waiting for a free slot.
    int WaitingCallers() const { return waitingCallers_.load(std::memory_order_seq_cst); }
    // Tests only: called by a caller between its look at the next slot and
    // its claim, to play what other threads do in that window.
    void SetClaimWindowHook(void (*hook)(void*), void* context) {
        claimWindowContext_ = context;
        claimWindowHook_ = hook;
    }
    // The record is in: hands the slot to the writer thread.
    void EndRecord(LogSlot& slot);

    // Turns callers away for `reason` (waiting ones give up), or lets them in
    // again once no reason is left. Thread-safe.
    void CloseForCallers(DWORD reason);
    void OpenForCallers(DWORD reason);
    bool ClosedForCallers() const { return closed_.load(std::memory_order_seq_cst) != 0; }

    // --- writer thread ---
    // Whether the slot holds a finished record.
    static bool HoldsRecord(const LogSlot& slot) {
        return (slot.state.load(std::memory_order_seq_cst) & kSlotStateMask) == kSlotFull;
    }
    // While announced, EndRecord sets the slot's full event; the announcing
    // thread checks HoldsRecord after announcing and before it waits.
    void AnnounceFullWait() { fullWaiters_.fetch_add(1, std::memory_order_seq_cst); }
    void EndFullWait() { fullWaiters_.fetch_sub(1, std::memory_order_seq_cst); }
    // Waits up to `waitMs` (on the clock seam) until the slot holds a record.
    bool WaitUntilFull(LogSlot& slot, DWORD waitMs);
    // Naps up to `limit` of real time until the slot holds a record or
    // callers are turned away; true when one of those came.
    bool NapUntilFull(const LogSlot& slot, std::chrono::microseconds limit);
    // The slot's record was written out: the slot waits for `nextPosition`.
    void HandBack(LogSlot& slot, DWORD nextPosition);
    // Takes every slot from the callers for a dump. A slot being filled is
    // waited for up to `fillWaitMs`.
    HeldSlots HoldAll(DWORD fillWaitMs);
    // Gives held slots back as they were (a dump that keeps the records).
    void Restore(const HeldSlots& held);
    // Drops the records in the ring; the 20 positions from `nextPosition` on
    // take the slots.
    void Reset(const HeldSlots& held, DWORD nextPosition);

private:
    // The slot's turn moved on: its sleeping callers look again.
    static void AdvanceTurn(LogSlot& slot);
    // Sleeps while the slot's turn is still `seen`. Announced before the
    // second look, so AdvanceTurn either sees the sleeper or its change is
    // seen here.
    static void SleepWhileTurnIs(LogSlot& slot, std::uint32_t seen);
    // Callers are turned away or the ring was reset: every sleeping caller looks again.
    void AdvanceAllTurns();
    // Ends the writer's nap, if it naps.
    void WakeNappingWriter();
    enum class Claim { kTaken, kBusy, kAgain, kDropped, kHeld };
    struct ClaimLook {
        Claim outcome = Claim::kBusy;
        LogSlot* slot = nullptr;  // the next position's slot
        DWORD position = 0;       // the next position
        LONG counter = 0;        // the claim counter as seen
        std::uint32_t turn = 0;  // the slot's turn as seen, before its state
    };
    // One look at the next position: claims it only when its slot is free
    // (kTaken), or says that it is not (kBusy), that another caller moved
    // the counter meanwhile (kAgain), or that the record is dropped
    // (kDropped: a reset left the counter behind the ring), or that the
    // position was claimed but a dump holds its slot (kHeld).
    ClaimLook TryClaim();
    // For a claim whose slot a dump took just after it (kHeld): waits until
    // the dump gives the slot back. The dump may have read the counter before
    // the claim and start the ring again at this very position, which the
    // writer then waits for; the slot, or null when the reset went past it
    // or callers are turned away.
    LogSlot* WaitForHeldClaim(const ClaimLook& look);
    // True when the slot's turn or the claim counter moved while watched;
    // watches only while the writer keeps handing slots on, yielding the
    // processor between looks.
    bool WatchForFreeSlot(const ClaimLook& look) const;

    // Words written by different threads at different rates live on lines of
    // their own: callers claim and wait, the writer moves on every record.
    static constexpr std::size_t kLine = 64;
    LogSlot slots_[kSlotCount];
    alignas(kLine) std::atomic<LONG> claimCounter_{-1};
    alignas(kLine) std::atomic<int> waitingCallers_{0};  // callers whose slot is not free yet
    // The position after the last record written out: how far callers are ahead.
    alignas(kLine) std::atomic<DWORD> outputUpTo_{0};
    alignas(kLine) std::atomic<DWORD> closed_{0};
    std::atomic<int> fullWaiters_{0};
    alignas(kLine) std::atomic<std::uint32_t> writerWake_{0};  // the word the writer naps on
    std::atomic<bool> writerNapping_{false};
    void (*claimWindowHook_)(void*) = nullptr;
    void* claimWindowContext_ = nullptr;
};

}  // namespace qv::log
