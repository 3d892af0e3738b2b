#include "logging/log_ring.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include "win/clock.h"
#include "win/kernel.h"
#include "win/synchapi.h"

namespace qv::log {
namespace {

// How long a caller that finds the ring full watches for a free slot while
// the writer takes no record, and how long it watches before it starts to
// yield the processor between looks.
constexpr auto kCallerStall = std::chrono::microseconds(50);
constexpr auto kCallerPlainWatch = std::chrono::microseconds(10);
// A napping writer looks for records this often by itself.
constexpr auto kNapPoll = std::chrono::milliseconds(1);

}  // namespace

bool LogRing::Create() {
    for (unsigned i = 0; i < kSlotCount; ++i) {
        LogSlot& slot = slots_[i];
        slot.fullEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        slot.state.store(kSlotEmpty | i, std::memory_order_relaxed);
        slot.record = LogRecord();
        if (!slot.fullEvent) {
            Close();
            return false;
        }
    }
    claimCounter_.store(-1, std::memory_order_relaxed);
    outputUpTo_.store(0, std::memory_order_relaxed);
    closed_.store(0, std::memory_order_relaxed);
    return true;
}

void LogRing::Close() {
    for (LogSlot& slot : slots_) {
        if (slot.fullEvent) CloseHandle(slot.fullEvent);
        slot.fullEvent = nullptr;
    }
}

void LogRing::AdvanceTurn(LogSlot& slot) {
    slot.turn.fetch_add(1, std::memory_order_seq_cst);
    // Claims p, p+20, ... may sleep on one slot; only one of them goes on.
    if (slot.sleepers.load(std::memory_order_seq_cst) > 0) WakeByAddressAll(&slot.turn);
}

void LogRing::SleepWhileTurnIs(LogSlot& slot, std::uint32_t seen) {
    slot.sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (slot.turn.load(std::memory_order_seq_cst) == seen) WaitOnAddress(&slot.turn, &seen, sizeof seen, INFINITE);
    slot.sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

void LogRing::AdvanceAllTurns() {
    for (LogSlot& slot : slots_) AdvanceTurn(slot);
}

void LogRing::WakeNappingWriter() {
    // One waker per nap: the writer arms the flag again if it naps on.
    if (!writerNapping_.load(std::memory_order_seq_cst) || !writerNapping_.exchange(false, std::memory_order_seq_cst))
        return;
    writerWake_.fetch_add(1, std::memory_order_seq_cst);
    WakeByAddressSingle(&writerWake_);
}

void LogRing::CloseForCallers(DWORD reason) {
    closed_.fetch_or(reason, std::memory_order_seq_cst);
    AdvanceAllTurns();
    WakeNappingWriter();
}

void LogRing::OpenForCallers(DWORD reason) { closed_.fetch_and(~reason, std::memory_order_seq_cst); }

bool LogRing::WatchForFreeSlot(const ClaimLook& look) const {
    DWORD output = outputUpTo_.load(std::memory_order_relaxed);
    // The watch lasts while the writer keeps taking records: each hand-on
    // gives it kCallerStall more, so a batch's file opening and closing does
    // not send the caller to sleep, while a stalled writer does. After a short
    // plain watch (the slot usually comes within a few records) it yields
    // between looks, so a watcher never keeps the writer off a processor.
    const auto start = std::chrono::steady_clock::now();
    auto until = start + kCallerStall;
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            if (look.slot->turn.load(std::memory_order_acquire) != look.turn ||
                claimCounter_.load(std::memory_order_relaxed) != look.counter)
                return true;
            __builtin_ia32_pause();
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - start > kCallerPlainWatch) std::this_thread::yield();
        const DWORD moved = outputUpTo_.load(std::memory_order_relaxed);
        if (moved != output) {
            output = moved;
            until = now + kCallerStall;
        } else if (now >= until) {
            return false;
        }
    }
}

LogRing::ClaimLook LogRing::TryClaim() {
    ClaimLook look;
    look.counter = claimCounter_.load(std::memory_order_acquire);
    const LONG index = NextClaimIndex(look.counter);
    const DWORD position = PositionOfIndex(index);
    LogSlot& slot = slots_[SlotOfPosition(position)];
    look.slot = &slot;
    look.position = position;
    look.turn = slot.turn.load(std::memory_order_seq_cst);
    const DWORD state = slot.state.load(std::memory_order_acquire);
    LONG expectedCounter = look.counter;
    if ((state & kSlotStateMask) == kSlotEmpty && PositionDistance(position, state & kSlotPositionMask) > 0) {
        // The ring was reset past this position: the claim is taken and
        // dropped, so the counter catches up instead of callers waiting for good.
        look.outcome = claimCounter_.compare_exchange_strong(expectedCounter, index, std::memory_order_acq_rel)
                           ? Claim::kDropped
                           : Claim::kAgain;
        return look;
    }
    if (state != (kSlotEmpty | position)) {
        // Another caller may have taken it meanwhile: then look at the next.
        look.outcome = claimCounter_.load(std::memory_order_acquire) == look.counter ? Claim::kBusy : Claim::kAgain;
        return look;
    }
    if (claimWindowHook_) claimWindowHook_(claimWindowContext_);
    if (!claimCounter_.compare_exchange_strong(expectedCounter, index, std::memory_order_acq_rel)) {
        look.outcome = Claim::kAgain;
        return look;
    }
    DWORD expected = kSlotEmpty | position;
    // Only a dump can take the slot meanwhile.
    look.outcome = slot.state.compare_exchange_strong(expected, kSlotFilling | position, std::memory_order_acq_rel)
                       ? Claim::kTaken
                       : Claim::kHeld;
    return look;
}

LogSlot* LogRing::WaitForHeldClaim(const ClaimLook& look) {
    LogSlot& slot = *look.slot;
    const DWORD position = look.position;
    for (;;) {
        const std::uint32_t turn = slot.turn.load(std::memory_order_seq_cst);
        if (closed_.load(std::memory_order_seq_cst) != 0) return nullptr;
        DWORD state = slot.state.load(std::memory_order_acquire);
        if (state == (kSlotEmpty | position)) {
            if (slot.state.compare_exchange_strong(state, kSlotFilling | position, std::memory_order_acq_rel))
                return &slot;
            continue;
        }
        if ((state & kSlotStateMask) == kSlotEmpty && PositionDistance(position, state & kSlotPositionMask) > 0)
            return nullptr;
        // Rare (a dump at the claim): sleep until the dump hands the slot back.
        SleepWhileTurnIs(slot, turn);
    }
}

LogSlot* LogRing::BeginRecord() {
    bool waiting = false;
    const auto stopWaiting = [&](LogSlot* result) {
        if (waiting) waitingCallers_.fetch_sub(1, std::memory_order_seq_cst);
        return result;
    };
    for (;;) {
        if (closed_.load(std::memory_order_seq_cst) != 0) return stopWaiting(nullptr);
        const ClaimLook look = TryClaim();
        if (look.outcome == Claim::kTaken) return stopWaiting(look.slot);
        if (look.outcome == Claim::kDropped) return stopWaiting(nullptr);
        if (look.outcome == Claim::kAgain) continue;
        if (look.outcome == Claim::kHeld) {
            // Counted while it waits, like a caller waiting for a free slot.
            if (!waiting) waitingCallers_.fetch_add(1, std::memory_order_seq_cst);
            waiting = true;
            return stopWaiting(WaitForHeldClaim(look));
        }
        // The ring is full. Counted, so that every record finished meanwhile
        // wakes a napping writer, and one woken now: a writer that naps while
        // callers wait is the stall to avoid.
        if (!waiting) {
            waiting = true;
            waitingCallers_.fetch_add(1, std::memory_order_seq_cst);
            WakeNappingWriter();
        }
        // The slot is handed on within microseconds while the writer takes
        // records: watch for it rather than sleep, since a wake-up costs far more.
        if (WatchForFreeSlot(look)) continue;
        SleepWhileTurnIs(*look.slot, look.turn);
    }
}

LogSlot* LogRing::TryBeginRecord() {
    for (;;) {
        if (closed_.load(std::memory_order_seq_cst) != 0) return nullptr;
        const ClaimLook look = TryClaim();
        if (look.outcome != Claim::kAgain) return look.outcome == Claim::kTaken ? look.slot : nullptr;
    }
}

void LogRing::EndRecord(LogSlot& slot) {
    const DWORD position = slot.state.load(std::memory_order_relaxed) & kSlotPositionMask;
    slot.state.store(kSlotFull | position, std::memory_order_seq_cst);
    // A napping writer looks on its own every kNapPoll; a caller wakes it
    // only once three quarters of the ring wait (a trickle of 10,000 a second
    // fills about half between two looks), so a steady trickle of records costs
    // callers no system call and the writer takes them in one opening.
    // While callers wait for a slot, every record wakes it: the ring is full.
    const DWORD outputUpTo = outputUpTo_.load(std::memory_order_relaxed);
    if (PositionDistance(outputUpTo, position) + 1 >= static_cast<LONG>(kSlotCount * 3 / 4) ||
        waitingCallers_.load(std::memory_order_seq_cst) > 0)
        WakeNappingWriter();
    if (fullWaiters_.load(std::memory_order_seq_cst) > 0) SetEvent(slot.fullEvent);
}

bool LogRing::NapUntilFull(const LogSlot& slot, std::chrono::microseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Armed before the look, so a caller finishing after it sees the flag.
        std::uint32_t seen = writerWake_.load(std::memory_order_seq_cst);
        writerNapping_.store(true, std::memory_order_seq_cst);
        if (HoldsRecord(slot) || ClosedForCallers()) break;
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) break;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(left < kNapPoll ? left : kNapPoll);
        WaitOnAddress(&writerWake_, &seen, sizeof seen, static_cast<DWORD>(wait.count()));
    }
    writerNapping_.store(false, std::memory_order_seq_cst);
    return HoldsRecord(slot) || ClosedForCallers();
}

void LogRing::HandBack(LogSlot& slot, DWORD nextPosition) {
    const DWORD written = slot.state.load(std::memory_order_relaxed) & kSlotPositionMask;
    outputUpTo_.store(AdvancePosition(written, 1), std::memory_order_relaxed);
    slot.state.store(kSlotEmpty | nextPosition, std::memory_order_seq_cst);
    AdvanceTurn(slot);
}

bool LogRing::WaitUntilFull(LogSlot& slot, DWORD waitMs) {
    AnnounceFullWait();
    const DWORD start = GetTickCount();
    bool full = HoldsRecord(slot);
    while (!full) {
        const DWORD spent = GetTickCount() - start;
        if (spent >= waitMs) break;
        // A signal left from an earlier wait only makes this look again.
        if (WaitForSingleObject(slot.fullEvent, waitMs - spent) != WAIT_OBJECT_0 && !HoldsRecord(slot)) break;
        full = HoldsRecord(slot);
    }
    EndFullWait();
    return full;
}

HeldSlots LogRing::HoldAll(DWORD fillWaitMs) {
    HeldSlots result;
    DWORD filling = 0;
    for (unsigned i = 0; i < kSlotCount; ++i) {
        LogSlot& slot = slots_[i];
        DWORD state = slot.state.load(std::memory_order_acquire);
        for (;;) {
            if ((state & kSlotStateMask) == kSlotFilling) {
                filling |= 1u << i;
                break;
            }
            if ((state & kSlotStateMask) != kSlotEmpty) break;
            if (slot.state.compare_exchange_weak(state, kSlotHeld | (state & kSlotPositionMask),
                                                 std::memory_order_acq_rel)) {
                result.held |= 1u << i;
                break;
            }
        }
    }
    for (unsigned i = 0; i < kSlotCount; ++i) {
        if (!(filling & (1u << i))) continue;
        if (WaitUntilFull(slots_[i], fillWaitMs))
            result.fullConsumed |= 1u << i;
        else
            result.stillFilling |= 1u << i;
    }
    return result;
}

void LogRing::Restore(const HeldSlots& held) {
    // Records stay as they are: the writer thread looks at the state, not at
    // a signal, before it waits.
    for (unsigned i = 0; i < kSlotCount; ++i) {
        LogSlot& slot = slots_[i];
        if (held.held & (1u << i)) {
            const DWORD position = slot.state.load(std::memory_order_relaxed) & kSlotPositionMask;
            slot.state.store(kSlotEmpty | position, std::memory_order_seq_cst);
        }
    }
    AdvanceAllTurns();
}

void LogRing::Reset(const HeldSlots& held, DWORD nextPosition) {
    for (DWORD step = 0; step < kSlotCount; ++step) {
        const DWORD position = AdvancePosition(nextPosition, step);
        const unsigned i = SlotOfPosition(position);
        if (held.stillFilling & (1u << i)) continue;
        LogSlot& slot = slots_[i];
        // A record that was in before the dump is dropped with any signal.
        WaitForSingleObject(slot.fullEvent, 0);
        slot.state.store(kSlotEmpty | position, std::memory_order_seq_cst);
    }
    AdvanceAllTurns();
}

}  // namespace qv::log
