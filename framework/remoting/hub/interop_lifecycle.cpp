// The hub's transition table and the handlers that move hosted objects
// between its lists.
#include <iterator>

#include "remoting/contracts/proxies.h"
#include "remoting/hub/interop_coclass.h"
#include "remoting/remoting_log.h"
#include "win/registry.h"

using qv::remoting::detail::Log;

namespace {

constexpr DWORD kHubCategory = 0x200000;

// These values tie kTransitions to CallHandler: a new handler needs both a row in the table and a
// case in the switch, or its message ends in E_UNEXPECTED.
enum Handler : int {
    kEnterPreInitialized = 1,
    kEnterInitialized,
    kEnterStarted,
    kEnterStopped,
    kEnterUninitialized,
    kAdvanceObjects,
    kPurgeConduits,
    kPurgeConduit
};

// A row holds the message, the state it is accepted in, the handler and the state that follows
// success. RunTransition rejects a pair that has no row with E_UNEXPECTED and calls no handler.
// PREINITIALIZE may be repeated; the other life-cycle messages go one step forward, so START
// passes in INITIALIZED but fails in STARTED. The ADVANCE and PURGE rows end in the state they
// began in, and no row leads out of UNINITIALIZED.
constexpr QVTransitionRow kTransitions[] = {
    {QVINTEROPSTATEMESSAGE_PREINITIALIZE, QVINTEROPSTATE_NONE, kEnterPreInitialized, QVINTEROPSTATE_PREINITIALIZED},
    {QVINTEROPSTATEMESSAGE_PREINITIALIZE, QVINTEROPSTATE_PREINITIALIZED, kEnterPreInitialized,
     QVINTEROPSTATE_PREINITIALIZED},
    {QVINTEROPSTATEMESSAGE_INITIALIZE, QVINTEROPSTATE_PREINITIALIZED, kEnterInitialized, QVINTEROPSTATE_INITIALIZED},
    {QVINTEROPSTATEMESSAGE_START, QVINTEROPSTATE_INITIALIZED, kEnterStarted, QVINTEROPSTATE_STARTED},
    {QVINTEROPSTATEMESSAGE_STOP, QVINTEROPSTATE_STARTED, kEnterStopped, QVINTEROPSTATE_STOPPED},
    {QVINTEROPSTATEMESSAGE_UNINITIALIZE, QVINTEROPSTATE_STOPPED, kEnterUninitialized, QVINTEROPSTATE_UNINITIALIZED},
    {QVINTEROPSTATEMESSAGE_ADVANCE_OBJECTS, QVINTEROPSTATE_PREINITIALIZED, kAdvanceObjects,
     QVINTEROPSTATE_PREINITIALIZED},
    {QVINTEROPSTATEMESSAGE_ADVANCE_OBJECTS, QVINTEROPSTATE_INITIALIZED, kAdvanceObjects, QVINTEROPSTATE_INITIALIZED},
    {QVINTEROPSTATEMESSAGE_ADVANCE_OBJECTS, QVINTEROPSTATE_STARTED, kAdvanceObjects, QVINTEROPSTATE_STARTED},
    {QVINTEROPSTATEMESSAGE_PURGE_CONDUITS, QVINTEROPSTATE_PREINITIALIZED, kPurgeConduits,
     QVINTEROPSTATE_PREINITIALIZED},
    {QVINTEROPSTATEMESSAGE_PURGE_CONDUITS, QVINTEROPSTATE_INITIALIZED, kPurgeConduits, QVINTEROPSTATE_INITIALIZED},
    {QVINTEROPSTATEMESSAGE_PURGE_CONDUITS, QVINTEROPSTATE_STARTED, kPurgeConduits, QVINTEROPSTATE_STARTED},
    {QVINTEROPSTATEMESSAGE_PURGE_CONDUIT, QVINTEROPSTATE_PREINITIALIZED, kPurgeConduit, QVINTEROPSTATE_PREINITIALIZED},
    {QVINTEROPSTATEMESSAGE_PURGE_CONDUIT, QVINTEROPSTATE_INITIALIZED, kPurgeConduit, QVINTEROPSTATE_INITIALIZED},
    {QVINTEROPSTATEMESSAGE_PURGE_CONDUIT, QVINTEROPSTATE_STARTED, kPurgeConduit, QVINTEROPSTATE_STARTED},
};

// LogObjectFailure supplies the HRESULT, the object name and the class text in that order, so
// these five formats must keep the same three placeholders.
constexpr const char16_t* kPreinitializeFailed =
    u"HRESULT: 0x%X. QVIDLObject(object: %s class: %s) owned by Interop was unable to preinitialize!";
constexpr const char16_t* kInitializeFailed =
    u"HRESULT: 0x%X. QVIDLObject(object: %s class: %s) owned by Interop was unable to initialize!";
constexpr const char16_t* kStartFailed =
    u"HRESULT: 0x%X. QVIDLObject(object: %s class: %s) owned by Interop was unable to start!";
constexpr const char16_t* kStopFailed =
    u"HRESULT: 0x%X. QVIDLObject(object: %s class: %s) owned by Interop was unable to stop!";
constexpr const char16_t* kUninitializeFailed =
    u"HRESULT: 0x%X. QVIDLObject(object: %s class: %s) owned by Interop was unable to uninitialize!";

}  // namespace

// The second argument has no effect: the base class drops it and runs the message on machine 0,
// with the handler really called rather than only validated.
HRESULT CQVInteropCoClass::TransitionState(LONG message, LONG ignored, void* parameter) {
    return CQVTransitionMachine::TransitionState(message, ignored, parameter);
}

// Binds this class's table to the generic engine, which calls back into CallHandler and the three
// name functions below.
HRESULT CQVInteropCoClass::TransitionStateImp(LONG message, LONG machine, void* parameter, bool validateOnly) {
    return RunTransition(message, machine, parameter, validateOnly, kTransitions, std::size(kTransitions));
}

// The state number is the index, so the array must follow the numeric order of the state
// constants. An unknown state gives null, which RunTransition takes as the sign to log plain
// numbers.
LPCWSTR CQVInteropCoClass::StateName(LONG state) const {
    static constexpr LPCWSTR kNames[] = {u"NONE",    u"PREINITIALIZED", u"INITIALIZED",
                                         u"STARTED", u"STOPPED",        u"UNINITIALIZED"};
    return state >= 0 && state < static_cast<LONG>(std::size(kNames)) ? kNames[state] : nullptr;
}

// Indexed by message number like StateName; slot 0 is null, so message 0 is treated as nameless,
// just like a number past the end.
LPCWSTR CQVInteropCoClass::MessageName(LONG message) const {
    static constexpr LPCWSTR kNames[] = {nullptr,
                                         u"PREINITIALIZE",
                                         u"INITIALIZE",
                                         u"START",
                                         u"STOP",
                                         u"UNINITIALIZE",
                                         u"PREINITIALIZE_OBJECTS",
                                         u"INITIALIZE_OBJECTS",
                                         u"START_OBJECTS",
                                         u"ADVANCE_OBJECTS",
                                         u"PURGE_CONDUITS",
                                         u"PURGE_CONDUIT"};
    return message >= 0 && message < static_cast<LONG>(std::size(kNames)) ? kNames[message] : nullptr;
}

LPCWSTR CQVInteropCoClass::MachineName(LONG machine) const { return machine == 0 ? u"InteropCoClass" : nullptr; }

// RunTransition calls this while it holds the state lock, and changes the state only if the result
// is a success. The parameter is used for PURGE_CONDUIT alone and must then point to a
// QVPurgeConduitData or be null.
HRESULT CQVInteropCoClass::CallHandler(int handler, LONG fromState, LONG, LONG, void* parameter) {
    switch (handler) {
    case kEnterPreInitialized: return OnEnterPreInitialized();
    case kEnterInitialized: return OnEnterInitialized();
    case kEnterStarted: return OnEnterStarted();
    case kEnterStopped: return OnEnterStopped();
    case kEnterUninitialized: return OnEnterUninitialized();
    case kAdvanceObjects: return OnAdvanceObjects(fromState);
    case kPurgeConduits: return OnPurgeConduits(fromState);
    case kPurgeConduit: return OnPurgeConduit(fromState, static_cast<const QVPurgeConduitData*>(parameter));
    default: return E_UNEXPECTED;
    }
}

// --- Entries ----------------------------------------------------------------------

bool CQVInteropCoClass::IsHubEntry(const QVObjectEntry& entry) const { return entry.classId == CLSID_QVInteropCoClass; }

// Gives up the reference that the list held for the entry. The hub's own entry stores a plain
// pointer without an AddRef, so releasing it would take away a reference that belongs to someone
// else.
void CQVInteropCoClass::ReleaseEntry(const QVObjectEntry& entry) {
    if (!IsHubEntry(entry) && entry.object != nullptr) entry.object->Release();
}

// The format must take exactly the HRESULT, name and class text, as the k...Failed strings do.
void CQVInteropCoClass::LogObjectFailure(const char16_t* format, HRESULT hr, const QVObjectEntry& entry) {
    Log(QV_LOG_ERROR, kHubCategory, "CQVInteropCoClass", format, static_cast<DWORD>(hr), entry.name,
        ClassIdText(entry.classId).c_str());
}

// Hands the entry's reference over to the list. Add has let go of the list's lock by the time it
// returns the displaced entry, so the displaced object is stopped and released without that lock
// held.
void CQVInteropCoClass::PutEntry(int list, const QVObjectEntry& entry) {
    if (auto displaced = m_lists[list].Add(entry)) RetireDisplaced(list, *displaced);
}

// A name added again displaces the entry before it: that object is taken
// back down as far as it had come and released, not leaked.
void CQVInteropCoClass::RetireDisplaced(int list, const QVObjectEntry& displaced) {
    if (IsHubEntry(displaced) || displaced.object == nullptr) return;
    // This second reference lasts only for the calls below; the list's own reference is given up
    // separately at the end.
    IQVIDLObject* object = nullptr;
    if (SUCCEEDED(displaced.object->QueryInterface(IID_IQVIDLObject, reinterpret_cast<void**>(&object))) &&
        object != nullptr) {
        // An object displaced from the started list gets Stop and then Uninitialize, one from the
        // initialized list gets Uninitialize only, and one from any other list is just released.
        // Failures are ignored, since the entry has already lost its place.
        if (list == kStarted) object->Stop();
        if (list == kStarted || list == kInitialized) object->Uninitialize();
        object->Release();
    }
    displaced.object->Release();
}

// The entry is in no list at this point, so each branch has to settle its reference: release it,
// or pass it to the critically failed list, which keeps the object.
void CQVInteropCoClass::HandleStepFailure(const QVObjectEntry& entry, IQVIDLObject* object, StepFailure failure) {
    switch (failure) {
    case StepFailure::Forget:
        ReleaseEntry(entry);
        break;
    case StepFailure::CriticallyFail:
        PutEntry(kCriticallyFailed, entry);
        break;
    case StepFailure::UninitializeThenForget:
        // Without an interface to call, or when Uninitialize itself fails, the object cannot be
        // taken down and is kept as critically failed. After a failed Start, for example, a
        // successful Uninitialize leads to release, a failed one to the critically failed list.
        if (object == nullptr || FAILED(object->Uninitialize()))
            PutEntry(kCriticallyFailed, entry);
        else
            ReleaseEntry(entry);
        break;
    }
}

// Calls one life-cycle step on each entry and files it in the pass's target list or by the pass's
// failure rule. The entries have already been taken out of their list, so no list lock is held
// while an object's method runs, and this function owns their references until it passes them on.
void CQVInteropCoClass::RunPass(std::vector<QVObjectEntry> entries, const Pass& pass, bool inLimbo) {
    for (const QVObjectEntry& entry : entries) {
        if (IsHubEntry(entry)) continue;
        IQVIDLObject* object = nullptr;
        // Every entry except the hub's needs a non-null object here, as it is called without a
        // test.
        HRESULT hr = entry.object->QueryInterface(IID_IQVIDLObject, reinterpret_cast<void**>(&object));
        if (FAILED(hr) || object == nullptr) {
            // A forgotten entry leaves no other trace, so it is logged here; a critically failed
            // one remains visible in its list.
            if (pass.queryFailure == StepFailure::Forget) LogObjectFailure(pass.failureLine, hr, entry);
            HandleStepFailure(entry, nullptr, pass.queryFailure);
            continue;
        }
        hr = (object->*pass.step)();
        if (SUCCEEDED(hr)) {
            PutEntry(pass.target, entry);
        } else {
            LogObjectFailure(pass.failureLine, hr, entry);
            HandleStepFailure(entry, object, pass.stepFailure);
        }
        // Only the queried reference ends here. It has to outlast HandleStepFailure, which may
        // still call Uninitialize through it.
        object->Release();
    }
    // TakeAll raised the count once for each entry, the hub's included, so the full number comes
    // off however each one ended. Three entries taken, of which one failed, add 3 and subtract 3.
    // It happens last, when every surviving entry is in a list again.
    if (inLimbo) m_limboCount -= static_cast<LONG>(entries.size());
}

// TakeAll gets no counter here, so the pass must run with inLimbo false; otherwise m_limboCount
// would fall by entries that were never added to it.
void CQVInteropCoClass::RunPassOverList(int source, const Pass& pass) { RunPass(m_lists[source].TakeAll(), pass, false); }

// Takes down an entry the caller has already removed from the started list. True means that the
// hub's reference is gone; false means that the query, Stop or Uninitialize failed and the entry
// now sits in the critically failed list with its reference kept. A failed Stop skips
// Uninitialize.
bool CQVInteropCoClass::StopAndRemove(const QVObjectEntry& entry, bool reportCounts) {
    static constexpr const char16_t* kSentToCriticallyFailed =
        u"QVIDLObject(object: %s class: %s) sent to \"critically failed\" object list!";
    const std::u16string classId = ClassIdText(entry.classId);
    IQVIDLObject* object = nullptr;
    HRESULT hr = entry.object->QueryInterface(IID_IQVIDLObject, reinterpret_cast<void**>(&object));
    if (SUCCEEDED(hr) && object != nullptr) {
        hr = object->Stop();
        if (FAILED(hr)) {
            LogObjectFailure(kStopFailed, hr, entry);
        } else {
            hr = object->Uninitialize();
            if (FAILED(hr)) LogObjectFailure(kUninitializeFailed, hr, entry);
        }
    }
    if (FAILED(hr) || object == nullptr) {
        if (object != nullptr) object->Release();
        Log(QV_LOG_ERROR, kHubCategory, "CQVInteropCoClass", kSentToCriticallyFailed, entry.name, classId.c_str());
        PutEntry(kCriticallyFailed, entry);
        return false;
    }
    // Release returns the count that is left. With no outside holders the object has 2 references
    // here, so this call returns 1, the list's own, and the one further down returns 0. Other
    // values are only logged, and only when reportCounts is set.
    const ULONG interfaceCount = object->Release();
    if (reportCounts && interfaceCount != 1)
        Log(QV_LOG_ERROR, kHubCategory, "CQVInteropCoClass",
            u"QVIDLObject(object: %s class: %s) should have a remaining reference count of 1 (the only remaining "
            u"reference being the interop) but it does not!  its count is: %d",
            entry.name, classId.c_str(), static_cast<int>(interfaceCount));
    const ULONG ownCount = entry.object->Release();
    if (reportCounts) {
        if (ownCount != 0)
            Log(QV_LOG_ERROR, kHubCategory, "CQVInteropCoClass",
                u"QVIDLObject(object: %s class: %s) should have a remaining reference count of 0 (we are trying to get "
                u"rid of it) but it does not!  its count is now: %d",
                entry.name, classId.c_str(), static_cast<int>(ownCount));
        Log(QV_LOG_DEBUG, kHubCategory, "CQVInteropCoClass",
            u"QVIDLObject(object: %s class: %s) successfully stopped and released!", entry.name, classId.c_str());
    }
    return true;
}

std::vector<QVObjectEntry> CQVInteropCoClass::TakeWhere(int list,
                                                     const std::function<bool(const QVObjectEntry&)>& predicate) {
    // The hub's own entry is held back whatever the predicate says, so removal by name or category
    // cannot take it. References move to the caller together with the entries.
    std::vector<QVObjectEntry> taken;
    m_lists[list].TakeIf([&](const QVObjectEntry& entry) { return !IsHubEntry(entry) && predicate(entry); },
                             &taken);
    return taken;
}

// --- Life cycle -----------------------------------------------------------------------

HRESULT CQVInteropCoClass::OnEnterPreInitialized() {
    // An object that fails is logged and released, and the transition still succeeds. Because
    // PREINITIALIZE is accepted again in PREINITIALIZED, a repeat picks up objects added since.
    RunPassOverList(kObjects, {&IQVIDLObject::Preinitialize, kPreinitialized, kPreinitializeFailed,
                               StepFailure::Forget, StepFailure::Forget});
    return S_OK;
}

void CQVInteropCoClass::ReadPoolDispatchSetting() {
    // Pool dispatch is on unless a readable DWORD of 0 says otherwise: a missing key, a missing
    // value or another type leaves this 1 in place, and a stored 5 also means on.
    DWORD value = 1;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD type = 0;
        DWORD stored = 0;
        DWORD size = sizeof stored;
        // The size passed in is that of a DWORD, so longer data makes the query fail instead of
        // overrunning the variable, and the default stays.
        if (RegQueryValueExW(key, u"IQ", nullptr, &type, reinterpret_cast<LPBYTE>(&stored), &size) == ERROR_SUCCESS &&
            type == REG_DWORD)
            value = stored;
        RegCloseKey(key);
    }
    m_poolDispatch.store(value != 0);
}

// Brings up the dispatcher first and initialises the hosted objects only if that worked. A failed
// result keeps the hub in PREINITIALIZED with its objects still listed, so INITIALIZE can be sent
// again.
HRESULT CQVInteropCoClass::OnEnterInitialized() {
    ReadPoolDispatchSetting();
    IUnknown* self = nullptr;
    // This reference keeps the hub alive until the dispatcher and object calls are over; it is
    // released below on success and failure alike.
    HRESULT hr = static_cast<IQVInterop*>(this)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self));
    if (SUCCEEDED(hr)) {
        // A program that handed no dispatcher cannot be initialised.
        IQVConduitDispatcher* dispatcher = m_dispatcherSource.load();
        hr = dispatcher != nullptr ? S_OK : E_POINTER;
        if (SUCCEEDED(hr)) {
            // Set before the call, so that an event raised from inside it already finds the
            // dispatcher. It is cleared on failure because OnEnterStarted and the later handlers
            // take a non-null pointer as one that was initialised.
            m_dispatcher.store(dispatcher);
            hr = dispatcher->InitializeDispatcher(static_cast<IQVConduitDispatcherEvents*>(this));
            if (FAILED(hr)) m_dispatcher.store(nullptr);
        }
    }
    if (SUCCEEDED(hr))
        RunPassOverList(kPreinitialized, {&IQVIDLObject::Initialize, kInitialized, kInitializeFailed,
                                          StepFailure::CriticallyFail, StepFailure::Forget});
    if (self != nullptr) self->Release();
    if (FAILED(hr)) {
        Log(QV_LOG_ERROR, kHubCategory, "CQVInteropCoClass::OnEnterInitialized",
            u"HRESULT: 0x%X. Interop Not able to Initialize!", static_cast<DWORD>(hr));
        return hr;
    }
    Log(QV_LOG_DEBUG, kHubCategory, "CQVInteropCoClass::OnEnterInitialized", u"Interop Initialized.");
    return S_OK;
}

// Starts both pools or leaves neither running.
HRESULT CQVInteropCoClass::StartPools(IUnknown* self) {
    HRESULT hr = m_pools[0].Initialize(self, 1, 0, nullptr);
    if (SUCCEEDED(hr)) {
        hr = m_pools[1].Initialize(self, 1, 0, nullptr);
        // A START that fails can be sent again: nothing of this one stays running.
        if (FAILED(hr)) m_pools[0].Shutdown(kHubPoolStopWaitMs);
    }
    return hr;
}

void CQVInteropCoClass::ShutdownPools() {
    m_pools[0].Shutdown(kHubPoolStopWaitMs);
    m_pools[1].Shutdown(kHubPoolStopWaitMs);
}

// The dispatcher is started first, then the pools, then the local objects, and each stage needs
// the one before it. The result reflects the dispatcher and the pools; an object that fails to
// start does not make START fail.
HRESULT CQVInteropCoClass::OnEnterStarted() {
    const char* function = "CQVInteropCoClass::OnEnterStarted";
    IUnknown* self = nullptr;
    HRESULT hr = static_cast<IQVInterop*>(this)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self));
    if (FAILED(hr)) Log(QV_LOG_ERROR, kHubCategory, function, u"Conduit dispatcher did not start due to previous errors.");
    if (SUCCEEDED(hr)) {
        IQVConduitDispatcher* dispatcher = m_dispatcher.load();
        hr = dispatcher != nullptr ? dispatcher->StartDispatcher() : E_POINTER;
        if (FAILED(hr))
            Log(QV_LOG_ERROR, kHubCategory, function, u"HRESULT: 0x%X. Conduit dispatcher failed to start.",
                static_cast<DWORD>(hr));
    }
    if (SUCCEEDED(hr)) hr = StartPools(self);
    if (SUCCEEDED(hr)) {
        // Only objects of category "local" start within this transition. The rest stay in the
        // initialized list until OnAdvanceObjects runs in STARTED.
        RunPass(TakeWhere(kInitialized,
                                 [](const QVObjectEntry& entry) { return std::u16string_view(entry.category) == u"local"; }),
                {&IQVIDLObject::Start, kStarted, kStartFailed, StepFailure::CriticallyFail,
                 StepFailure::UninitializeThenForget},
                false);
    }
    // The hub lists itself under the name "interop", whatever the result so far. If START is sent
    // again while that entry is still listed, the new one displaces it, and RetireDisplaced leaves
    // the hub's entry alone.
    QVObjectEntry hubEntry;
    CopyEntryText(hubEntry.category, u"local");
    CopyEntryText(hubEntry.name, u"interop");
    hubEntry.classId = CLSID_QVInteropCoClass;
    // No AddRef goes with this pointer; ReleaseEntry, RetireDisplaced and the passes all skip the
    // hub's entry to match.
    hubEntry.object = static_cast<IQVInterop*>(this);
    PutEntry(kPreinitialized, hubEntry);
    if (self != nullptr) self->Release();
    // Posted, not run here: this transition still holds the state lock, and the state becomes
    // STARTED only after the handler returns. OnAdvanceObjects does nothing in an earlier state.
    PostToBackground(WM_QV_ADVANCE_OBJECTS);
    return hr;
}

// A hub without a dispatcher counts as having stopped it. The dispatcher goes first because its
// failure aborts the transition, and at that point no object or pool has been touched.
HRESULT CQVInteropCoClass::OnEnterStopped() {
    IQVConduitDispatcher* dispatcher = m_dispatcher.load();
    const HRESULT hr = dispatcher != nullptr ? dispatcher->StopDispatcher() : S_OK;
    if (FAILED(hr)) {
        Log(QV_LOG_ERROR, kHubCategory, "CQVInteropCoClass::OnEnterStopped",
            u"HRESULT: 0x%X. Conduit dispatcher was unable to stop.", static_cast<DWORD>(hr));
        // The hub stays STARTED: its objects and pools keep running with it.
        return hr;
    }
    // Either kind of failure parks the object as critically failed, so this pass releases nothing.
    // Entries in the earlier lists are not visited.
    RunPassOverList(kStarted, {&IQVIDLObject::Stop, kStopped, kStopFailed, StepFailure::CriticallyFail,
                               StepFailure::CriticallyFail});
    // The pools go last, so they are still up while the objects run their Stop.
    ShutdownPools();
    return S_OK;
}

// Uninitialises the stopped objects while the dispatcher still exists, then takes down the
// dispatcher, releases the objects and reports whatever is left in the lists.
HRESULT CQVInteropCoClass::OnEnterUninitialized() {
    const char* function = "CQVInteropCoClass::OnEnterUninitialized";
    RunPassOverList(kStopped, {&IQVIDLObject::Uninitialize, kUninitialized, kUninitializeFailed,
                               StepFailure::CriticallyFail, StepFailure::CriticallyFail});
    HRESULT hr = S_OK;
    // The exchange removes the pointer before the call, so the dispatcher is uninitialised at most
    // once. If that fails, the cleanup below still runs, but the error keeps the hub in STOPPED; a
    // second UNINITIALIZE then finds no dispatcher and succeeds.
    if (IQVConduitDispatcher* dispatcher = m_dispatcher.exchange(nullptr); dispatcher != nullptr)
        if (FAILED(dispatcher->UninitializeDispatcher())) hr = QV_E_HUB_UNINITIALIZE_INCOMPLETE;
    for (const QVObjectEntry& entry : m_lists[kUninitialized].TakeAll()) {
        if (IsHubEntry(entry)) continue;
        // The list's reference should be the last one, so a count other than 0 means that someone
        // else still holds the object. It is logged and the loop goes on.
        if (entry.object->Release() != 0)
            Log(QV_LOG_ERROR, kHubCategory, function,
                u"QVIDLObject(object: %s class: %s) had a interface leak. (this release should have cause the object "
                u"to be deallocated but it didn't)",
                entry.name, ClassIdText(entry.classId).c_str());
    }
    // This only reports: Snapshot copies the entries, so the lists and their references stay as
    // they are. Critically failed objects show up here too.
    for (int list = 0; list < kListCount; ++list) {
        const std::vector<QVObjectEntry> remaining = m_lists[list].Snapshot();
        if (remaining.empty()) continue;
        Log(QV_LOG_ERROR, kHubCategory, "LogQVConnectedObjectListContents", u"QVIDLObject Erroneously remains in %s list",
            ListName(list));
        for (const QVObjectEntry& entry : remaining)
            Log(QV_LOG_ERROR, kHubCategory, "LogQVConnectedObjectListContents",
                u"QVIDLObject(object: %s class: %s) hanging out in list.", entry.name,
                ClassIdText(entry.classId).c_str());
    }
    if (FAILED(hr))
        Log(QV_LOG_ERROR, kHubCategory, function, u"HRESULT: 0x%X. Interop Not able to uninitialize completely!",
            static_cast<DWORD>(hr));
    else
        Log(QV_LOG_DEBUG, kHubCategory, function, u"Interop successfully uninitialized.");
    return hr;
}

// First removes the started objects whose names are pending, then moves waiting objects forward
// through the lists. The table accepts the message in PREINITIALIZED and INITIALIZED too, but
// there it succeeds without doing anything and the pending names stay.
HRESULT CQVInteropCoClass::OnAdvanceObjects(LONG fromState) {
    if (fromState != QVINTEROPSTATE_STARTED) return S_OK;
    // The names arrive newest first, which matters wherever they are put back.
    const std::vector<std::u16string> names = m_pendingClassNames.TakeAll();
    if (!names.empty()) {
        std::vector<QVObjectEntry> removed;
        std::vector<std::u16string> unmatched;
        {
            CQVAutoHaltMessageProcessing halt(*this);
            if (!halt.Held()) {
                // Walking backwards restores the order: A then B pending comes out as B, A and is
                // appended as A, B. Returning here also puts off the three passes until a later
                // message.
                for (auto it = names.rbegin(); it != names.rend(); ++it) m_pendingClassNames.Append(*it);
                return S_OK;
            }
            for (const std::u16string& name : names) {
                const auto taken = TakeWhere(kStarted, [&](const QVObjectEntry& e) { return name == e.name; });
                // A name that is pending twice takes its object the first time and counts as
                // unmatched the second.
                if (taken.empty()) unmatched.push_back(name);
                removed.insert(removed.end(), taken.begin(), taken.end());
            }
        }
        // A name whose object is still on its way stays pending for a later pass.
        for (auto it = unmatched.rbegin(); it != unmatched.rend(); ++it) {
            // These are the three lists ahead of the started one. A name found in none of them is
            // dropped, otherwise it would stay pending with nothing to match.
            const bool onItsWay = SUCCEEDED(m_lists[kObjects].Find(it->c_str(), nullptr)) ||
                                  SUCCEEDED(m_lists[kPreinitialized].Find(it->c_str(), nullptr)) ||
                                  SUCCEEDED(m_lists[kInitialized].Find(it->c_str(), nullptr));
            if (onItsWay) m_pendingClassNames.Append(*it);
        }
        for (const QVObjectEntry& entry : removed) StopAndRemove(entry, false);
    }
    // The passes run in life-cycle order, so a new object can go from the first list to started
    // within one message. Unlike the passes in OnEnterInitialized and OnEnterStarted, these also
    // release an object that cannot be queried.
    RunPass(m_lists[kObjects].TakeAll(&m_limboCount),
            {&IQVIDLObject::Preinitialize, kPreinitialized, kPreinitializeFailed, StepFailure::Forget,
             StepFailure::Forget},
            true);
    RunPass(m_lists[kPreinitialized].TakeAll(&m_limboCount),
            {&IQVIDLObject::Initialize, kInitialized, kInitializeFailed, StepFailure::Forget, StepFailure::Forget},
            true);
    RunPass(m_lists[kInitialized].TakeAll(&m_limboCount),
            {&IQVIDLObject::Start, kStarted, kStartFailed, StepFailure::Forget, StepFailure::UninitializeThenForget},
            true);
    return S_OK;
}

// Objects leave the started list while dispatch is halted; they are stopped
// after it resumed, so a worker of theirs that sends on the delivering thread
// ("IQ" = 0) is not left waiting for a count the halt holds.
HRESULT CQVInteropCoClass::OnPurgeConduits(LONG fromState) {
    // In any other state the conduit names stay in the set for a later message.
    if (fromState != QVINTEROPSTATE_STARTED) return S_OK;
    std::vector<QVObjectEntry> removed;
    {
        CQVAutoHaltMessageProcessing halt(*this);
        if (!halt.Held()) return S_OK;
        // The names are taken only once the halt is held, so a failed halt loses none and nothing
        // has to be put back. Each conduit name is compared, case included, with the category of
        // the entries, and one name may remove several objects.
        for (const std::u16string& conduit : m_destroyedConduits.TakeAll()) {
            const auto taken =
                TakeWhere(kStarted, [&](const QVObjectEntry& e) { return conduit == e.category; });
            removed.insert(removed.end(), taken.begin(), taken.end());
        }
    }
    for (const QVObjectEntry& entry : removed) StopAndRemove(entry, false);
    return S_OK;
}

// Removes the objects of one category and then tells the responder. The notice goes out in every
// accepted state, even if the halt was not held or nothing matched, and the result is S_OK
// throughout.
HRESULT CQVInteropCoClass::OnPurgeConduit(LONG fromState, const QVPurgeConduitData* data) {
    const char* function = "CQVInteropCoClass::OnPurgeConduit";
    const std::u16string responder = data != nullptr && data->responder != nullptr ? data->responder : u"";
    const std::u16string category = data != nullptr && data->category != nullptr ? data->category : u"";
    if (fromState == QVINTEROPSTATE_STARTED) {
        std::vector<QVObjectEntry> removed;
        {
            CQVAutoHaltMessageProcessing halt(*this);
            if (halt.Held())
                removed = TakeWhere(kStarted, [&](const QVObjectEntry& e) { return category == e.category; });
        }
        // Asks for the reference counts to be checked and logged, which the two bulk removals do
        // not.
        for (const QVObjectEntry& entry : removed) StopAndRemove(entry, true);
    }
    Log(QV_LOG_DEBUG, kHubCategory, function, u"Sending OnObjectCategoryStopped Message to %s for %s",
        responder.c_str(), category.c_str());
    // Sent after the removed objects were stopped and with dispatch no longer halted by this
    // handler.
    qvidl_qcfcpp::ObjectCategoryListenerProxy proxy(this, u"local", responder.c_str());
    proxy.OnObjectCategoryStopped(category.c_str());
    Log(QV_LOG_DEBUG, kHubCategory, function, u"OnObjectCategoryStopped Message Sent to %s for %s", responder.c_str(),
        category.c_str());
    return S_OK;
}
