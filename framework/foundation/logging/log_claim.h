// Claim arithmetic of the ring. Every record claims the next index of one
// process-wide counter; its slot is the index modulo the slot count. The index
// never reaches 0xFFFFFF: it wraps so that the slot sequence runs on without a
// jump (the slot after index 0xFFFFFE is 15 for 20 slots).
//
// Positions number the same sequence modulo kPositionCycle, so that "who comes
// first" between two claims stays a plain modular comparison across the wrap.
#pragma once

#include <atomic>

#include "win/types.h"

namespace qv::log {

inline constexpr unsigned kSlotCount = 20;
inline constexpr LONG kClaimLimit = 0xFFFFFF;
// Indices 15..0xFFFFFE repeat forever; 0..14 occur once, and fall on the same
// positions as 0xFFFFF0..0xFFFFFE.
inline constexpr DWORD kPositionCycle = static_cast<DWORD>(kClaimLimit) - kClaimLimit % kSlotCount;
static_assert(kPositionCycle % kSlotCount == 0, "a position's slot must not depend on the lap");

// The index that follows `current` (the counter's value; -1 before the first).
constexpr LONG NextClaimIndex(LONG current) {
    return current + 1 >= kClaimLimit ? kClaimLimit % kSlotCount : current + 1;
}

// Takes the next index from `counter` (which starts at -1). Thread-safe.
inline LONG ClaimIndex(std::atomic<LONG>& counter) {
    LONG current = counter.load(std::memory_order_acquire);
    while (!counter.compare_exchange_weak(current, NextClaimIndex(current), std::memory_order_acq_rel)) {
    }
    return NextClaimIndex(current);
}

constexpr unsigned SlotOfPosition(DWORD position) { return position % kSlotCount; }

constexpr DWORD PositionOfIndex(LONG index) {
    return static_cast<DWORD>(index) % kPositionCycle;
}

constexpr DWORD AdvancePosition(DWORD position, DWORD steps) {
    return static_cast<DWORD>((static_cast<ULONGLONG>(position) + steps) % kPositionCycle);
}

// Steps from `from` to `to`, negative when `to` comes first. Claims that are
// alive at once lie far closer together than half a cycle.
constexpr LONG PositionDistance(DWORD from, DWORD to) {
    const DWORD ahead = (to + kPositionCycle - from) % kPositionCycle;
    return ahead <= kPositionCycle / 2 ? static_cast<LONG>(ahead)
                                       : static_cast<LONG>(ahead) - static_cast<LONG>(kPositionCycle);
}

// The position the next claim will take, given a value read from the counter.
constexpr DWORD PositionAfterCounter(LONG counterValue) {
    if (counterValue < 0) return 0;
    if (counterValue >= kClaimLimit) return static_cast<DWORD>(kClaimLimit % kSlotCount);
    return AdvancePosition(PositionOfIndex(counterValue), 1);
}

}  // namespace qv::log
