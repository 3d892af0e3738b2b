/*
 * Runs the logger's life cycle and takes records from callers on any thread. Initialize builds a
 * LogRuntime, starts the writer thread and then opens an admission gate; Shutdown closes the gate,
 * stops the thread and frees the runtime. The public write calls end in WriteRecord, which enters
 * the gate, takes a ring slot, fills it in place and hands it to the writer thread. Settings and
 * dump requests pass through the same gate, so the runtime is not freed under them.
 */
#include "logging/qv_log.h"

#include <atomic>
#include <memory>
#include <new>

#include "logging/log_runtime.h"
#include "logging/log_test_hooks.h"
#include "logging/log_writer.h"
#include "logging/long_text.h"
#include "utilities/qv_utilities.h"
#include "win/clock.h"
#include "win/format.h"
#include "win/kernel.h"
#include "win/qv_status.h"
#include "win/utf.h"

using namespace qv::log;

namespace {

// Cleared by the first Initialize: logging starts once per process.
std::atomic<bool> gInitialiseOnce{true};
// The running logger. Callers reach it only while they are counted in the
// gate, so Shutdown frees it only after the gate closed and emptied.
std::atomic<LogRuntime*> gRuntime{nullptr};

// The admission gate: the number of callers inside, and a closed bit. It is
// process-static and never freed, so a caller racing Shutdown touches nothing
// that Shutdown releases (a semaphore handle read before Shutdown closed it
// could be waited on afterwards).
constexpr LONG kGateClosed = 0x40000000;
// Starts closed, so callers are turned away until Initialize opens it.
std::atomic<LONG> gGate{kGateClosed};

// Set by the last caller to leave a closed gate. Made once, never closed.
HANDLE GateEmptied() {
    // Manual reset, so a signal given before CloseGateAndWait starts waiting is still there when
    // it does.
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// Shutdown waits at most this long for each of its steps.
constexpr DWORD kShutdownStepMs = 10000;
// Longer than the 1000 ms the writer may spend waiting for half-filled slots before it writes the
// dump.
constexpr DWORD kDumpAckWaitMs = 10000;

// Holds one place in the gate for the scope; `runtime` is null when the
// logger is not running or kAdmissionCount callers are inside.
class Admission {
public:
    // The count goes up even for a caller that is turned away, so the destructor can lower it
    // without asking. With 299 inside the next caller is admitted as number 300; the one after
    // sees 300 and gets a null runtime.
    Admission() {
        const LONG before = gGate.fetch_add(1, std::memory_order_acq_rel);
        if ((before & kGateClosed) || before >= kAdmissionCount) return;
        // Between OpenGate and the setting of the enabled flag in Initialize the gate lets callers
        // in, but they still get null here.
        if (gLogMasks.enabled.load(std::memory_order_acquire)) runtime = gRuntime.load(std::memory_order_acquire);
    }
    ~Admission() {
        // The old value kGateClosed + 1 means the gate is closed and this was the last caller
        // counted.
        if (gGate.fetch_sub(1, std::memory_order_acq_rel) == kGateClosed + 1) SetEvent(GateEmptied());
    }
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;

    LogRuntime* runtime = nullptr;
};

// Closes the gate (new callers are turned away) and waits up to `limitMs`
// until nobody is inside.
bool CloseGateAndWait(DWORD limitMs) {
    // The reset must come before the closed bit is set. A last caller who leaves earlier is seen
    // as a zero count by fetch_or, and one who leaves later signals the event after the reset.
    // Shutdown may call this twice; setting the bit again changes nothing.
    const HANDLE emptied = GateEmptied();
    ResetEvent(emptied);
    if ((gGate.fetch_or(kGateClosed, std::memory_order_acq_rel) & ~kGateClosed) == 0) return true;
    if (gGate.load(std::memory_order_acquire) == kGateClosed) return true;
    return emptied && WaitForSingleObject(emptied, limitMs) == WAIT_OBJECT_0;
}

void OpenGate() { gGate.fetch_and(~kGateClosed, std::memory_order_acq_rel); }

// kNever drops the record when no slot is free instead of holding up the caller.
enum class SlotWait { kWait, kNever };

// Common path of the write calls. `fillMessage` writes straight into the slot's message buffer, so
// the text is formatted only once a slot is held and needs no buffer of its own. A record that is
// turned away or finds no slot is dropped, and the caller still gets S_OK.
template <class FillMessage>
HRESULT WriteRecord(DWORD level, DWORD categories, const char* functionName, FillMessage&& fillMessage,
                    SlotWait wait = SlotWait::kWait) {
    // Held until the function returns, which keeps Shutdown from freeing the runtime while the
    // slot is being filled.
    Admission admission;
    if (!admission.runtime) return S_OK;
    LogRuntime& runtime = *admission.runtime;
    const DWORD threadId = GetCurrentThreadId();
    // The writer thread frees the slots: with the ring full it would wait for itself.
    if (threadId == runtime.writerThreadId.load(std::memory_order_acquire)) wait = SlotWait::kNever;
    LogSlot* slot = wait == SlotWait::kWait ? runtime.ring.BeginRecord() : runtime.ring.TryBeginRecord();
    if (!slot) return S_OK;
    LogRecord& record = slot->record;
    fillMessage(record.message);
    std::size_t i = 0;
    // A null name gives an empty one, and a long name is cut to leave room for the terminator.
    for (; functionName && functionName[i] && i + 1 < kFunctionNameCapacity; ++i)
        record.functionName[i] = functionName[i];
    record.functionName[i] = 0;
    record.threadId = threadId;
    record.categories = categories;
    record.level = level;
    // Taken after the wait for a slot and the formatting, so it marks when the record was
    // finished, not when the call began.
    GetLocalTime(&record.time);
    // Passes the slot on to the writer thread, so the record's fields must all be set before this.
    runtime.ring.EndRecord(*slot);
    return S_OK;
}

HRESULT WriteTextView(DWORD level, DWORD categories, const char* functionName, std::u16string_view text) {
    return WriteRecord(level, categories, functionName, [&](char16_t (&message)[kMessageCapacity]) {
        // A text that would fill the whole buffer loses its end, so that the terminator fits.
        const std::size_t length = text.size() < kMessageCapacity ? text.size() : kMessageCapacity - 1;
        text.copy(message, length);
        message[length] = 0;
    });
}

HRESULT LastErrorStatus() {
    const DWORD error = GetLastError();
    // ERROR_SUCCESS would convert to S_OK and Initialize would carry on without its objects, so it
    // becomes E_FAIL.
    return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

bool WaitFor(HANDLE handle, DWORD limitMs) { return WaitForSingleObject(handle, limitMs) == WAIT_OBJECT_0; }

std::atomic<bool> gFailWriterThreadStart{false};
// The context is stored before the observer, whose release store makes it visible to the thread
// that loads the observer.
std::atomic<qv::log::testing::RecordObserver> gObserver{nullptr};
std::atomic<void*> gObserverContext{nullptr};

}  // namespace

// Builds everything in a private runtime first and publishes it only when the writer thread has
// started. A failure on the way frees the runtime and sets the once-flag again, so a later call
// can try anew.
HRESULT CQVLog::Initialize(DWORD forcedDestinations, DWORD forcedLevels, DWORD forcedCategories,
                           DWORD defaultDestinations, DWORD defaultLevels, DWORD defaultCategories,
                           DWORD suppressedDestinations, DWORD excludedLevels, DWORD forcedExclusions,
                           DWORD requiredCategories, const WCHAR* moduleName, BOOL periodicReload,
                           const WCHAR* explicitLogFilePath) {
    if (gLogMasks.enabled.load(std::memory_order_acquire)) return QV_E_LOG_ALREADY_INITIALIZED;
    // The exchange lets one of several racing callers through. Shutdown does not set the flag
    // again, so a call after it gets this status too.
    if (!gInitialiseOnce.exchange(false, std::memory_order_acq_rel)) return QV_E_LOG_ALREADY_INITIALIZED;

    std::unique_ptr<LogRuntime> runtime(new (std::nothrow) LogRuntime);
    if (!runtime) {
        gInitialiseOnce.store(true, std::memory_order_release);
        return E_OUTOFMEMORY;
    }
    if (explicitLogFilePath) runtime->mainLog.SetExplicitPath(explicitLogFilePath);
    runtime->moduleName = moduleName ? moduleName : u"module";
    // Passes the runtime's own copy of the name, which does not depend on the caller's string
    // staying alive.
    runtime->mainLog.SetModuleName(runtime->moduleName.c_str());
    std::u16string qaPath;
    CQVUtilities::GetCommonDataFolder(qaPath, u"Quorvel\\Logs");
    // Appended without a separator, so the folder text has to end in one.
    qaPath += u"QA.log";
    runtime->qaLog.SetExplicitPath(qaPath.c_str());

    FixedMasks& fixed = runtime->fixed;
    fixed.forcedDestinations = forcedDestinations;
    fixed.forcedLevels = forcedLevels;
    fixed.forcedCategories = forcedCategories;
    fixed.defaultDestinations = defaultDestinations;
    fixed.defaultLevels = defaultLevels;
    fixed.defaultCategories = defaultCategories;
    fixed.suppressedDestinations = suppressedDestinations;
    fixed.excludedLevels = excludedLevels;
    fixed.forcedExclusions = forcedExclusions;
    fixed.requiredCategories = requiredCategories;
    runtime->periodicReload = periodicReload != FALSE;
    // Relaxed is enough here, because the release store of the enabled flag further down publishes
    // these masks.
    gLogMasks.excludedLevels.store(excludedLevels, std::memory_order_relaxed);
    gLogMasks.requiredCategories.store(requiredCategories, std::memory_order_relaxed);

    HRESULT status = S_OK;
    if (!runtime->CreateObjects()) {
        status = LastErrorStatus();
    } else if (qv::log::detail::TakeWriterThreadFailure()) {
        status = HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
    } else {
        DWORD threadId = 0;
        // The thread gets a bare pointer while the unique_ptr still owns the runtime. The gate is
        // closed at this point, so no admitted caller compares its thread id before the id is
        // stored.
        runtime->thread = CreateThread(nullptr, 0, LogWriterThread, runtime.get(), 0, &threadId);
        if (runtime->thread)
            runtime->writerThreadId.store(threadId, std::memory_order_release);
        else
            status = LastErrorStatus();
    }
    if (FAILED(status)) {
        // The runtime and whatever it made go with the unique_ptr.
        gInitialiseOnce.store(true, std::memory_order_release);
        return status;
    }

    // The order matters: the pointer is published first, then the gate opens, and the enabled flag
    // comes last, so a caller who sees the flag set finds the runtime. From here on gRuntime holds
    // the only owning pointer, which Shutdown deletes.
    gRuntime.store(runtime.get(), std::memory_order_release);
    runtime.release();
    OpenGate();
    gLogMasks.enabled.store(true, std::memory_order_release);
    // Has to follow the enabled flag, since LoadSettings enters the gate itself and would
    // otherwise get a null runtime and do nothing.
    LoadSettings();
    return S_OK;
}

HRESULT CQVLog::Shutdown() {
    // Only one caller gets true from the exchange, so two threads cannot both tear the runtime
    // down.
    if (!gLogMasks.enabled.exchange(false, std::memory_order_acq_rel)) return QV_E_LOG_NOT_ENABLED;
    LogRuntime* runtime = gRuntime.load(std::memory_order_acquire);

    // Writers inside finish; new ones are turned away. Only when that takes
    // too long are the waiting writers sent away by the stop event.
    bool empty = CloseGateAndWait(kShutdownStepMs);
    runtime->ring.CloseForCallers(kClosedForStop);
    SetEvent(runtime->stop);
    // Callers freed by closing the ring get a second chance to leave. With the two waits below,
    // the four steps can take up to 40 seconds.
    if (!empty) empty = CloseGateAndWait(kShutdownStepMs);
    const bool drained = WaitFor(runtime->done, kShutdownStepMs);
    // The done event is not enough to allow the delete: the writer sets it through the runtime and
    // is still running at that moment.
    const bool ended = WaitFor(runtime->thread, kShutdownStepMs);
    if (!empty || !drained || !ended) {
        // Somebody may still use the runtime: leave it in place.
        return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    }
    gRuntime.store(nullptr, std::memory_order_release);
    delete runtime;
    return S_OK;
}

// Runs once from Initialize and again from the writer thread when periodic reload is on. The masks
// are stored one by one, so a thread testing them meanwhile can see new and old values together.
HRESULT CQVLog::LoadSettings() {
    Admission admission;
    if (!admission.runtime) return S_OK;
    LogRuntime& runtime = *admission.runtime;
    const FixedMasks& fixed = runtime.fixed;
    RegistryLogSettings defaults;
    defaults.level = fixed.defaultLevels;
    defaults.category = fixed.defaultCategories;
    defaults.categoryExclusions = fixed.defaultExclusions;
    defaults.destination = fixed.defaultDestinations;
    RegistryLogSettings read;
    ReadRegistryLogSettings(defaults, read);
    // Forced bits are added to what the registry gives and cannot be switched off there: level 8
    // with forced level 2 gives 10.
    gLogMasks.levelMask.store(read.level | fixed.forcedLevels, std::memory_order_relaxed);
    gLogMasks.includeCategories.store(read.category | fixed.forcedCategories, std::memory_order_relaxed);
    gLogMasks.excludeCategories.store(read.categoryExclusions | fixed.forcedExclusions, std::memory_order_relaxed);
    gLogMasks.destinations.store(read.destination | fixed.forcedDestinations, std::memory_order_relaxed);
    runtime.SetRemoteAddress(read.remoteAddress);
    return S_OK;
}

HRESULT CQVLog::Write(DWORD level, DWORD categories, const char* functionName, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    const HRESULT status = WriteV(level, categories, functionName, format, args);
    va_end(args);
    return status;
}

// Makes no level or category test of its own. A null format logs nothing and returns S_OK.
HRESULT CQVLog::WriteV(DWORD level, DWORD categories, const char* functionName, const WCHAR* format,
                       va_list args) {
    if (!format) return S_OK;
    return WriteRecord(level, categories, functionName, [&](char16_t (&message)[kMessageCapacity]) {
        va_list copy;
        // Formatting uses up a va_list, so it works on a copy and leaves the caller's list unread.
        va_copy(copy, args);
        qv::FormatWideBoundedV(message, kMessageCapacity, format, copy);
        va_end(copy);
    });
}

// Unlike Write, this tests level and categories itself, before any argument is read.
HRESULT CQVLog::WriteWithoutWaiting(DWORD level, DWORD categories, const char* functionName, const WCHAR* format,
                                    ...) {
    if (!format || !IsEnabledFor(level, categories)) return S_OK;
    va_list args;
    va_start(args, format);
    const HRESULT status = WriteRecord(
        level, categories, functionName,
        [&](char16_t (&message)[kMessageCapacity]) {
            va_list copy;
            va_copy(copy, args);
            qv::FormatWideBoundedV(message, kMessageCapacity, format, copy);
            va_end(copy);
        },
        SlotWait::kNever);
    va_end(args);
    return status;
}

HRESULT CQVLog::WriteText(DWORD level, DWORD categories, const char* functionName, const WCHAR* text) {
    return WriteTextView(level, categories, functionName, qv::WideView(text));
}

// Sends each piece as a record of its own, so records of other threads can land between them. 1100
// characters without a line feed become 510, 510 and 80; an empty text still gives one empty
// record.
HRESULT CQVLog::WriteLong(DWORD level, DWORD categories, const char* functionName, const WCHAR* text) {
    HRESULT status = S_OK;
    SplitLongText(qv::WideView(text), [&](std::u16string_view piece) {
        status = WriteTextView(level, categories, functionName, piece);
        return SUCCEEDED(status);
    });
    return status;
}

// Asks the writer thread for the dump and waits for its answer. The writer writes the file, clears
// the request, opens the ring again and then sets dumpAck. On the writer thread itself that wait
// could not end, so the dump is written directly.
HRESULT CQVLog::DumpLogBuffer(const WCHAR* path) {
    Admission admission;
    if (!admission.runtime || !path) return S_OK;
    LogRuntime& runtime = *admission.runtime;
    if (GetCurrentThreadId() == runtime.writerThreadId.load(std::memory_order_acquire)) {
        DumpOnWriterThread(runtime, path);
        return S_OK;
    }
    EnterCriticalSection(&runtime.dumpLock);
    std::size_t i = 0;
    // Holds up to 1023 characters and the terminator. The lock keeps the writer from copying a
    // half-written path.
    for (; path[i] && i + 1 < kDumpPathCapacity; ++i) runtime.dumpPath[i] = path[i];
    runtime.dumpPath[i] = 0;
    LeaveCriticalSection(&runtime.dumpLock);
    // Must come before the request is set, or an acknowledgement left from an earlier dump would
    // end the wait at once.
    ResetEvent(runtime.dumpAck);
    runtime.ring.CloseForCallers(kClosedForDump);
    SetEvent(runtime.dumpRequest);
    WaitForSingleObject(runtime.dumpAck, kDumpAckWaitMs);
    return S_OK;
}

// --- test hooks ------------------------------------------------------------------

namespace qv::log::testing {

void SetRecordObserver(RecordObserver observer, void* context) {
    gObserverContext.store(context, std::memory_order_relaxed);
    gObserver.store(observer, std::memory_order_release);
}

LONG ClaimCounter() {
    Admission admission;
    return admission.runtime ? admission.runtime->ring.ClaimCounter().load(std::memory_order_acquire) : -1;
}

int WaitingCallers() {
    Admission admission;
    return admission.runtime ? admission.runtime->ring.WaitingCallers() : 0;
}

bool DumpRequested() {
    Admission admission;
    // A zero wait only looks: the event is manual reset, so the request stays set for the writer.
    return admission.runtime && WaitForSingleObject(admission.runtime->dumpRequest, 0) == WAIT_OBJECT_0;
}

void FailNextWriterThreadStart() { gFailWriterThreadStart.store(true, std::memory_order_release); }

bool RearmInitialize() {
    // Clears the way for another Initialize only when no logger is enabled; a runtime left behind
    // must also have a finished thread, whose handle is then signalled.
    if (gLogMasks.enabled.load(std::memory_order_acquire)) return false;
    if (LogRuntime* runtime = gRuntime.load(std::memory_order_acquire)) {
        // A shutdown that ran out of time left the runtime in place; a test
        // reclaims it once the writer thread has ended.
        if (WaitForSingleObject(runtime->thread, 0) != WAIT_OBJECT_0) return false;
        gRuntime.store(nullptr, std::memory_order_release);
        delete runtime;
    }
    gInitialiseOnce.store(true, std::memory_order_release);
    return true;
}

}  // namespace qv::log::testing

namespace qv::log::detail {

// Loading the observer with acquire makes the context stored before it visible here.
void NotifyRecordObserver(const LogRecord& record) {
    if (const auto observer = gObserver.load(std::memory_order_acquire))
        observer(record, gObserverContext.load(std::memory_order_relaxed));
}

// Reads and clears the flag in one step, so one request fails a single Initialize.
bool TakeWriterThreadFailure() { return gFailWriterThreadStart.exchange(false, std::memory_order_acq_rel); }

}  // namespace qv::log::detail
