#include "logging/log_ring.h"

#include <thread>

#include "win/kernel.h"

namespace qv::log {

bool LogRing::Create() {
    for (unsigned i = 0; i < kSlotCount; ++i) {
        LogSlot& slot = slots_[i];
        slot.freeEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
        slot.fullEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        slot.state.store(kSlotEmpty | i, std::memory_order_relaxed);
        slot.record = LogRecord();
        if (!slot.freeEvent || !slot.fullEvent) {
            Close();
            return false;
        }
    }
    claimCounter_.store(-1, std::memory_order_relaxed);
    return true;
}

void LogRing::Close() {
    for (LogSlot& slot : slots_) {
        if (slot.freeEvent) CloseHandle(slot.freeEvent);
        if (slot.fullEvent) CloseHandle(slot.fullEvent);
        slot.freeEvent = slot.fullEvent = nullptr;
    }
}

LogSlot* LogRing::BeginRecord(HANDLE dumpRequest, HANDLE stop) {
    const DWORD position = PositionOfIndex(ClaimIndex(claimCounter_));
    LogSlot& slot = slots_[SlotOfPosition(position)];
    const HANDLE waits[3] = {dumpRequest, stop, slot.freeEvent};
    for (;;) {
        if (WaitForMultipleObjects(3, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 2) return nullptr;
        DWORD state = slot.state.load(std::memory_order_acquire);
        if (state == (kSlotEmpty | position)) {
            if (slot.state.compare_exchange_strong(state, kSlotFilling | position, std::memory_order_acq_rel)) {
                ResetEvent(slot.freeEvent);
                return &slot;
            }
            continue;
        }
        if ((state & kSlotStateMask) == kSlotEmpty &&
            PositionDistance(position, state & kSlotPositionMask) > 0)
            return nullptr;
        // The turn belongs to an earlier claim that has yet to take it.
        std::this_thread::yield();
    }
}

LogSlot* LogRing::TryBeginRecord() {
    LONG current = claimCounter_.load(std::memory_order_acquire);
    for (;;) {
        // The claim arithmetic of ClaimIndex, taken only when the slot is free.
        if (current < -1 || current >= kClaimLimit) return nullptr;
        const LONG index = current + 1 == kClaimLimit ? kClaimLimit % kSlotCount : current + 1;
        const DWORD position = PositionOfIndex(index);
        LogSlot& slot = slots_[SlotOfPosition(position)];
        if (slot.state.load(std::memory_order_acquire) != (kSlotEmpty | position)) return nullptr;
        if (!claimCounter_.compare_exchange_weak(current, index, std::memory_order_acq_rel)) continue;
        DWORD expected = kSlotEmpty | position;
        // Only a dump can take the slot meanwhile; it drops this claim too.
        if (!slot.state.compare_exchange_strong(expected, kSlotFilling | position, std::memory_order_acq_rel))
            return nullptr;
        ResetEvent(slot.freeEvent);
        return &slot;
    }
}

void LogRing::EndRecord(LogSlot& slot) {
    const DWORD position = slot.state.load(std::memory_order_relaxed) & kSlotPositionMask;
    slot.state.store(kSlotFull | position, std::memory_order_release);
    SetEvent(slot.fullEvent);
}

void LogRing::HandBack(LogSlot& slot, DWORD nextPosition) {
    slot.state.store(kSlotEmpty | nextPosition, std::memory_order_release);
    SetEvent(slot.freeEvent);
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
        if (WaitForSingleObject(slots_[i].fullEvent, fillWaitMs) == WAIT_OBJECT_0)
            result.fullConsumed |= 1u << i;
        else
            result.stillFilling |= 1u << i;
    }
    return result;
}

void LogRing::Restore(const HeldSlots& held) {
    for (unsigned i = 0; i < kSlotCount; ++i) {
        LogSlot& slot = slots_[i];
        if (held.held & (1u << i)) {
            const DWORD position = slot.state.load(std::memory_order_relaxed) & kSlotPositionMask;
            slot.state.store(kSlotEmpty | position, std::memory_order_release);
            SetEvent(slot.freeEvent);
        }
        if (held.fullConsumed & (1u << i)) SetEvent(slot.fullEvent);
    }
}

void LogRing::Reset(const HeldSlots& held, DWORD nextPosition) {
    for (DWORD step = 0; step < kSlotCount; ++step) {
        const DWORD position = AdvancePosition(nextPosition, step);
        const unsigned i = SlotOfPosition(position);
        if (held.stillFilling & (1u << i)) continue;
        LogSlot& slot = slots_[i];
        // A record that was in before the dump is dropped with its signal.
        if (!(held.fullConsumed & (1u << i))) WaitForSingleObject(slot.fullEvent, 0);
        HandBack(slot, position);
    }
}

}  // namespace qv::log
