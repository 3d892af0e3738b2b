// The ring of record slots between callers and the writer thread.
//
// Every record claims a position (log_claim.h); position p belongs to slot
// p mod 20. A slot's state word says which position may fill it next, and a
// caller fills the slot only when that is its own position. So when more than
// 20 claims are outstanding, claims p and p+20 cannot overtake each other, and
// the records of one thread reach the writer in the order it wrote them.
//
//   EMPTY(p) --caller p--> FILLING(p) --caller--> FULL(p) --writer--> EMPTY(next)
//   EMPTY(p) --dump--> HELD(p) --dump--> EMPTY(...)
//
// Each slot has a free event (manual reset; set whenever its turn moves on,
// reset by the caller that takes the turn) and a full event (auto reset; set
// when a record is in).
#pragma once

#include <atomic>
#include <cstddef>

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

struct LogSlot {
    HANDLE freeEvent = nullptr;
    HANDLE fullEvent = nullptr;
    std::atomic<DWORD> state{kSlotEmpty};
    LogRecord record;
};

// Slots a dump took from the writers (bit i for slot i).
struct HeldSlots {
    DWORD held = 0;           // were empty; now HELD
    DWORD fullConsumed = 0;   // their full event was taken while waiting for a caller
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
    // Claims the next position and waits for its turn. Returns the slot to
    // fill, or null when the dump-request or stop event came first or a dump
    // moved the ring past the claim (the record is dropped).
    LogSlot* BeginRecord(HANDLE dumpRequest, HANDLE stop);
    // Claims the next position only when its slot is free at once: never
    // waits (the crash path, which must not wait for the writer thread).
    // Null when the ring is full or its turn is not yet there.
    LogSlot* TryBeginRecord();
    // The record is in: hands the slot to the writer thread.
    void EndRecord(LogSlot& slot);

    // --- writer thread ---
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
    LogSlot slots_[kSlotCount];
    std::atomic<LONG> claimCounter_{-1};
};

}  // namespace qv::log
