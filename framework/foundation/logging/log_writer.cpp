#include "logging/log_writer.h"

#include <chrono>
#include <thread>

#include "crash/crash_handlers.h"
#include "logging/log_destinations.h"
#include "logging/log_dump.h"
#include "logging/qv_log.h"
#include "win/clock.h"

namespace qv::log {
namespace {

// How long an open batch waits, busy, for the next record before it closes.
constexpr auto kBatchLinger = std::chrono::microseconds(50);
constexpr auto kPlainLinger = std::chrono::microseconds(10);
// How long the writer then naps, woken by the next caller without a kernel
// object, before it sleeps on the events (whose waking costs callers more).
constexpr auto kNap = std::chrono::milliseconds(5);

class LogWriter {
public:
    explicit LogWriter(LogRuntime& runtime) : runtime_(runtime), ring_(runtime.ring) {}

    void Run() {
        lastReload_ = GetTickCount();
        for (;;) {
            LogSlot& slot = ring_.Slot(SlotOfPosition(expected_));
            const HANDLE waits[3] = {runtime_.dumpRequest, runtime_.stop, slot.fullEvent};
            DWORD woke = WAIT_OBJECT_0 + 2;
            // A record waiting and no dump or stop: no wait at all.
            if (!LingerForRecord(slot)) {
                // The ring is empty (or a dump or stop comes): what the batch
                // wrote is closed before the writer sleeps.
                const bool wasWriting = batched_ > 0;
                EndBatch();
                if (wasWriting && ring_.NapUntilFull(slot, kNap) && !ring_.ClosedForCallers()) continue;
                ring_.AnnounceFullWait();
                if (ring_.ClosedForCallers() || !LogRing::HoldsRecord(slot))
                    woke = WaitForMultipleObjects(3, waits, FALSE, kReloadIntervalMs);
                ring_.EndFullWait();
            }
            if (woke == WAIT_TIMEOUT) {
                // Without periodic reload a time-out keeps the same slot too.
                if (runtime_.periodicReload) Reload();
                continue;
            }
            if (runtime_.periodicReload) ReloadWhenDue();
            if (woke == WAIT_OBJECT_0 + 2) {
                // A signal left from an earlier wait: look again.
                if (!LogRing::HoldsRecord(slot)) continue;
                // Never more lines in one opening than the ring holds.
                if (batched_ == kSlotCount) EndBatch();
                if (batched_++ == 0) runtime_.mainLog.BeginBatch();
                OutputSlot(slot);
            } else if (woke == WAIT_OBJECT_0) {
                EndBatch();
                ServeDump();
            } else {
                break;  // stop (or a wait failure, which live handles never give)
            }
        }
        EndBatch();
        runtime_.mainLog.BeginBatch();
        Drain();
        runtime_.mainLog.EndBatch();
        SetEvent(runtime_.done);
    }

private:
    // With a batch open, looks for the next record a few microseconds before
    // the batch is closed: a caller in a burst is that close behind.
    bool LingerForRecord(const LogSlot& slot) {
        if (ring_.ClosedForCallers()) return false;
        if (LogRing::HoldsRecord(slot)) return true;
        if (batched_ == 0) return false;
        // Past a short plain look it yields between looks: on a crowded
        // machine the caller it waits for may need this processor.
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            for (int i = 0; i < 16; ++i) {
                if (LogRing::HoldsRecord(slot)) return !ring_.ClosedForCallers();
                __builtin_ia32_pause();
            }
            const auto spent = std::chrono::steady_clock::now() - start;
            if (spent >= kBatchLinger || ring_.ClosedForCallers()) return false;
            if (spent > kPlainLinger) std::this_thread::yield();
        }
    }

    void EndBatch() {
        if (batched_ == 0) return;
        runtime_.mainLog.EndBatch();
        batched_ = 0;
    }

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
        ring_.OpenForCallers(kClosedForDump);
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
            if (state == kSlotFull || (state == kSlotFilling && ring_.WaitUntilFull(slot, kDrainWaitMs))) {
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
    unsigned batched_ = 0;  // lines output since the current file was opened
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
