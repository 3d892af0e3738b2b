#include "logging/log_writer.h"

#include "crash/crash_handlers.h"
#include "logging/log_destinations.h"
#include "logging/log_dump.h"
#include "logging/qv_log.h"
#include "win/clock.h"

namespace qv::log {
namespace {

class LogWriter {
public:
    explicit LogWriter(LogRuntime& runtime) : runtime_(runtime), ring_(runtime.ring) {}

    void Run() {
        lastReload_ = GetTickCount();
        for (;;) {
            LogSlot& slot = ring_.Slot(SlotOfPosition(expected_));
            const HANDLE waits[3] = {runtime_.dumpRequest, runtime_.stop, slot.fullEvent};
            const DWORD woke = WaitForMultipleObjects(3, waits, FALSE, kReloadIntervalMs);
            if (woke == WAIT_TIMEOUT) {
                // Without periodic reload a time-out keeps the same slot too.
                if (runtime_.periodicReload) Reload();
                continue;
            }
            if (runtime_.periodicReload) ReloadWhenDue();
            if (woke == WAIT_OBJECT_0 + 2) {
                OutputSlot(slot);
            } else if (woke == WAIT_OBJECT_0) {
                ServeDump();
            } else {
                break;  // stop (or a wait failure, which live handles never give)
            }
        }
        Drain();
        SetEvent(runtime_.done);
    }

private:
    void Reload() {
        lastReload_ = GetTickCount();
        CQVLog::LoadSettings();
    }

    void ReloadWhenDue() {
        const DWORD now = GetTickCount();
        if (now - lastReload_ > kReloadIntervalMs || now < lastReload_) Reload();
    }

    // The slot's full event was taken.
    void OutputSlot(LogSlot& slot) {
        const DWORD state = slot.state.load(std::memory_order_acquire);
        if ((state & kSlotStateMask) != kSlotFull) return;
        OutputRecord(slot.record, runtime_);
        if ((state & kSlotPositionMask) == expected_) {
            ring_.HandBack(slot, AdvancePosition(expected_, kSlotCount));
            expected_ = AdvancePosition(expected_, 1);
        } else {
            // Claimed before a dump and finished after it: the slot's turn is
            // still the position this thread waits for.
            ring_.HandBack(slot, expected_);
        }
    }

    void ServeDump() {
        char16_t path[kDumpPathCapacity];
        EnterCriticalSection(&runtime_.dumpLock);
        for (std::size_t i = 0; i < kDumpPathCapacity; ++i) path[i] = runtime_.dumpPath[i];
        LeaveCriticalSection(&runtime_.dumpLock);

        const HeldSlots held = ring_.HoldAll(kDumpFillWaitMs);
        WriteDumpFile(path, ring_, held.stillFilling);
        ResetEvent(runtime_.dumpRequest);
        // Claims up to the counter's value were dropped; the next one starts
        // the ring again.
        expected_ = PositionAfterCounter(ring_.ClaimCounter().load(std::memory_order_acquire));
        ring_.Reset(held, expected_);
        SetEvent(runtime_.dumpAck);
    }

    // No caller is inside any more: output what the ring still holds, in order.
    void Drain() {
        for (unsigned step = 0; step < kSlotCount; ++step) {
            LogSlot& slot = ring_.Slot(SlotOfPosition(expected_));
            const DWORD state = slot.state.load(std::memory_order_acquire) & kSlotStateMask;
            const DWORD wait = state == kSlotFilling ? kDrainWaitMs : 0;
            if ((state == kSlotFull || state == kSlotFilling) &&
                WaitForSingleObject(slot.fullEvent, wait) == WAIT_OBJECT_0) {
                const DWORD position = expected_;
                OutputSlot(slot);
                if (expected_ != position) continue;
            }
            expected_ = AdvancePosition(expected_, 1);
        }
    }

    LogRuntime& runtime_;
    LogRing& ring_;
    DWORD expected_ = 0;
    DWORD lastReload_ = 0;
};

}  // namespace

DWORD WINAPI LogWriterThread(LPVOID parameter) {
    InstallCrashHandlers();
    LogRuntime& runtime = *static_cast<LogRuntime*>(parameter);
    LogWriter writer(runtime);
    writer.Run();
    return 0;
}

void DumpOnWriterThread(LogRuntime& runtime, const char16_t* path) {
    const HeldSlots held = runtime.ring.HoldAll(kDumpFillWaitMs);
    WriteDumpFile(path, runtime.ring, held.stillFilling);
    runtime.ring.Restore(held);
}

}  // namespace qv::log
