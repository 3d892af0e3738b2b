// CQVInteropCoClass: the interop hub of the process. It registers the hosted
// objects, drives them through its life cycle (the transition table), routes
// outgoing messages into the process or to the conduit dispatcher, queues
// incoming messages to its worker pool and dispatches each to the started
// object that it names, parks messages whose object does not exist yet, and
// fans hub events out to listener objects. The program hands it the
// dispatcher; the hub lives wrapped in CQVIDLObject<CQVInteropCoClass>.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "remoting/dispatcher/iqv_conduit_dispatcher.h"
#include "remoting/hub/name_set.h"
#include "remoting/hub/object_list.h"
#include "remoting/hub/transition_machine.h"
#include "remoting/hub/waiting_pool.h"
#include "remoting/interop/iqv_interop.h"
#include "remoting/objects/idl_object.h"
#include "remoting/threads/interop_background_thread.h"
#include "remoting/threads/interop_worker_thread.h"
#include "win/atl_com.h"
#include "win/atl_threadpool.h"

// {9FB03F8E-9B01-48EC-ADFC-84B031193611}
inline constexpr CLSID CLSID_QVInteropCoClass = {
    0x9FB03F8E, 0x9B01, 0x48EC, {0xAD, 0xFC, 0x84, 0xB0, 0x31, 0x19, 0x36, 0x11}};

// The hub's states and transition messages.
enum QVINTEROPSTATE : LONG {
    QVINTEROPSTATE_NONE = 0,
    QVINTEROPSTATE_PREINITIALIZED = 1,
    QVINTEROPSTATE_INITIALIZED = 2,
    QVINTEROPSTATE_STARTED = 3,
    QVINTEROPSTATE_STOPPED = 4,
    QVINTEROPSTATE_UNINITIALIZED = 5,
};
enum QVINTEROPSTATEMESSAGE : LONG {
    QVINTEROPSTATEMESSAGE_PREINITIALIZE = 1,
    QVINTEROPSTATEMESSAGE_INITIALIZE = 2,
    QVINTEROPSTATEMESSAGE_START = 3,
    QVINTEROPSTATEMESSAGE_STOP = 4,
    QVINTEROPSTATEMESSAGE_UNINITIALIZE = 5,
    QVINTEROPSTATEMESSAGE_PREINITIALIZE_OBJECTS = 6,
    QVINTEROPSTATEMESSAGE_INITIALIZE_OBJECTS = 7,
    QVINTEROPSTATEMESSAGE_START_OBJECTS = 8,
    QVINTEROPSTATEMESSAGE_ADVANCE_OBJECTS = 9,
    QVINTEROPSTATEMESSAGE_PURGE_CONDUITS = 10,
    QVINTEROPSTATEMESSAGE_PURGE_CONDUIT = 11,
};

// A message could not be queued to the hub's worker pool.
inline constexpr HRESULT QV_E_HUB_QUEUE_REFUSED = static_cast<HRESULT>(0x87FFE767);
// The dispatcher could not be uninitialised at UNINITIALIZE.
inline constexpr HRESULT QV_E_HUB_UNINITIALIZE_INCOMPLETE = static_cast<HRESULT>(0x87FFE38A);
// Counts of the hub's worker semaphore, and worker slots.
inline constexpr LONG kHubWorkerSlots = 12;
// How long STOP waits for each pool's thread.
inline constexpr DWORD kHubPoolStopWaitMs = 10000;
// Waiting messages are dropped after this many counted failures.
inline constexpr DWORD kHubMaxDeliveryFailures = 20;
// The name of a destination that is dropped without a word.
inline constexpr LPCWSTR kHubNoDestination = u"NONE{1F78DDA3-62AE-4763-8EBD-0CD5B2B4D081}";

class CQVInteropCoClass : public IQVInterop,
                          public IQVIDLObject,
                          public IQVConduitDispatcherEvents,
                          public IQVThreadPoolMessageQueueEvents,
                          public CQVTransitionMachine,
                          public IQVInteropBackgroundOwner,
                          public CComObjectRootEx<CComMultiThreadModel>,
                          public CComCoClass<CQVInteropCoClass, CLSID_QVInteropCoClass> {
public:
    enum ListId : int { kObjects, kPreinitialized, kInitialized, kStarted, kStopped, kUninitialized, kCriticallyFailed };
    static constexpr int kListCount = 7;
    static LPCWSTR ListName(int list);

    CQVInteropCoClass();
    ~CQVInteropCoClass() override;

    HRESULT FinalConstruct();
    void FinalRelease();
    HRESULT InternalQueryInterface(REFIID riid, void** object);

    // The program's conduit dispatcher, taken at INITIALIZE (not counted).
    void SetConduitDispatcher(IQVConduitDispatcher* dispatcher) { m_dispatcherSource.store(dispatcher); }
    // Bounds every wait on the worker semaphore (INFINITE by default); a wait
    // that runs out is logged and fails instead of hanging.
    void SetWaitLimit(DWORD milliseconds) { m_waitLimitMs.store(milliseconds); }
    // Registers under a new GUID name and hands that name back, so the owner
    // can remove the object by it later.
    HRESULT AddObjectUnderNewName(IUnknown* object, LPCWSTR category, std::u16string* name);

    // What the tests and diagnostics read.
    std::vector<QVObjectEntry> ListSnapshot(int list) { return m_lists[list].Snapshot(); }
    std::size_t WaitingCount() { return m_waitingPool.Count(); }
    LONG State() { return GetState(0); }
    bool PoolDispatch() const { return m_poolDispatch.load(); }

    // IQVInterop
    HRESULT AddObject(IUnknown* object, LPCWSTR category) override;
    HRESULT AddObject(IUnknown* object, LPCWSTR name, LPCWSTR category) override;
    HRESULT AddPendingClassName(LPCWSTR name) override;
    HRESULT RequestShutdown() override;
    HRESULT SendRequest(IQVInteropMessage* message) override;
    HRESULT SendRequestEx(IQVInteropMessage* message, DWORD extra) override;
    HRESULT RequestCategoryPurge(LPCWSTR category, LPCWSTR responder) override;
    HRESULT PostMainThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    HRESULT NotifyConnections(LPCWSTR listener, BOOL add) override;
    HRESULT NotifySessions(LPCWSTR listener, BOOL add) override;
    HRESULT NotifyPowerEvents(LPCWSTR listener, BOOL add) override;
    HRESULT NotifyTimeChanges(LPCWSTR listener, BOOL add) override;
    HRESULT GetDiagnostics(LPWSTR buffer, DWORD* sizeInBytes) override;
    HRESULT MessageLoop() override;
    HRESULT RepostWaitingMessages() override;
    HRESULT PurgePendingClassList() override { return S_OK; }
    HRESULT OnSessionChange(DWORD first, DWORD second) override;
    HRESULT OnPowerEvent(DWORD event) override;
    HRESULT OnTimeChange() override;
    HRESULT QueueIncomingRequest(IQVInteropMessage* message, DWORD extra) override;
    HRESULT DispatchMessageW(IQVInteropMessage* message) override;

    // IQVIDLObject: only Initialize and Uninitialize act.
    HRESULT Preinitialize() override { return S_OK; }
    HRESULT Initialize() override;
    HRESULT Uninitialize() override;
    HRESULT Start() override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
    HRESULT Attach(IUnknown*, LPCWSTR, LPCWSTR) override { return S_OK; }
    HRESULT ProcessRequest(IQVInteropMessage* message) override;
    HRESULT QVIDLError(DWORD first, DWORD second) override;

    // IQVConduitDispatcherEvents
    HRESULT OnConduitMessage(IQVInteropMessage* message) override;
    HRESULT OnConduitEstablished(LPCWSTR conduit) override;
    HRESULT OnConduitDestroyed(LPCWSTR conduit) override;
    HRESULT OnConduitBroken(LPCWSTR conduit) override;

    // IQVThreadPoolMessageQueueEvents
    HRESULT OnProcessThreadPoolMessage(IQVInteropMessage* message) override;
    HRESULT AllocateWorkerSlot(std::atomic<LONG>** processed, std::atomic<LONG>** pending,
                               std::atomic<DWORD>** threadId) override;

    // CQVTransitionMachine (and the background thread's view of it)
    HRESULT TransitionState(LONG message, LONG ignored, void* parameter) override;
    HRESULT TransitionStateImp(LONG message, LONG machine, void* parameter, bool validateOnly) override;
    DWORD LogCategory() const override { return 0x200000; }
    LPCWSTR StateName(LONG state) const override;
    LPCWSTR MessageName(LONG message) const override;
    LPCWSTR MachineName(LONG machine) const override;

    // Takes every count of the worker semaphore, so that nothing is
    // dispatched while objects leave the started list.
    class CQVAutoHaltMessageProcessing {
    public:
        explicit CQVAutoHaltMessageProcessing(CQVInteropCoClass& hub);
        ~CQVAutoHaltMessageProcessing();
        CQVAutoHaltMessageProcessing(const CQVAutoHaltMessageProcessing&) = delete;
        CQVAutoHaltMessageProcessing& operator=(const CQVAutoHaltMessageProcessing&) = delete;
        // False when a count could not be had within the wait limit.
        bool Held() const { return m_taken == kHubWorkerSlots; }

    private:
        CQVInteropCoClass& m_hub;
        LONG m_taken = 0;
    };

protected:
    HRESULT CallHandler(int handler, LONG fromState, LONG message, LONG toState, void* parameter) override;

private:
    enum class StepFailure { Forget, CriticallyFail, UninitializeThenForget };
    using Step = HRESULT (IQVIDLObject::*)();
    struct Pass {
        Step step;
        int target;
        const char16_t* failureLine;  // "%X %s %s": HRESULT, object, class
        StepFailure queryFailure;
        StepFailure stepFailure;
    };

    HRESULT OnEnterPreInitialized();
    HRESULT OnEnterInitialized();
    HRESULT OnEnterStarted();
    HRESULT OnEnterStopped();
    HRESULT OnEnterUninitialized();
    HRESULT OnAdvanceObjects(LONG fromState);
    HRESULT OnPurgeConduits(LONG fromState);
    HRESULT OnPurgeConduit(LONG fromState, const QVPurgeConduitData* data);

    void RunPass(std::vector<QVObjectEntry> entries, const Pass& pass, bool inLimbo);
    void RunPassOverList(int source, const Pass& pass);
    void HandleStepFailure(const QVObjectEntry& entry, IQVIDLObject* object, StepFailure failure);
    // Stop, then Uninitialize; a failure sends the entry to the critically failed list.
    bool StopAndRemove(const QVObjectEntry& entry, bool reportCounts);
    void PutEntry(int list, const QVObjectEntry& entry);
    void RetireDisplaced(int list, const QVObjectEntry& displaced);
    void ReleaseEntry(const QVObjectEntry& entry);
    void ReleaseListedObjects();
    void LogObjectFailure(const char16_t* format, HRESULT hr, const QVObjectEntry& entry);
    // Moves out of `list` the entries (not the hub's own) the predicate holds for.
    std::vector<QVObjectEntry> TakeWhere(int list, const std::function<bool(const QVObjectEntry&)>& predicate);
    bool IsHubEntry(const QVObjectEntry& entry) const;

    void ParkMessage(IQVInteropMessage* message, bool hubNotRunning);
    void PostToBackground(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    HRESULT StartPools(IUnknown* self);
    void ShutdownPools();
    void ReadPoolDispatchSetting();
    bool WaitForWorkerCount();
    void ReleaseWorkerCounts(LONG count);
    template <typename Proxy, typename Send>
    void FanOut(CQVNameSet& listeners, Send send);

    CQVObjectList m_lists[kListCount];
    std::atomic<LONG> m_limboCount{0};
    CThreadPool<CQVInteropWorkerThread> m_pools[2];
    std::atomic<IQVConduitDispatcher*> m_dispatcherSource{nullptr};
    std::atomic<IQVConduitDispatcher*> m_dispatcher{nullptr};
    std::atomic<DWORD> m_mainThreadId{0};
    // Guards the background thread's life against the threads that post to it.
    std::mutex m_backgroundLock;
    CQVInteropBackgroundThread* m_background = nullptr;
    CQVNameSet m_establishedConduits;
    CQVNameSet m_destroyedConduits;
    CQVNameSet m_pendingClassNames;
    CQVNameSet m_connectionListeners;
    CQVNameSet m_sessionListeners;
    CQVNameSet m_powerListeners;
    CQVNameSet m_timeListeners;
    CQVWaitingPool m_waitingPool;
    std::atomic<HANDLE> m_workerSemaphore{nullptr};
    std::atomic<LONG> m_workerProcessed[kHubWorkerSlots] = {};
    std::atomic<DWORD> m_workerThreadIds[kHubWorkerSlots] = {};
    std::atomic<LONG> m_sentMessageCount{0};
    std::atomic<LONG> m_processedMessageCount{0};
    std::atomic<LONG> m_pendingMessageCount{0};
    std::atomic<LONG> m_nextWorkerSlot{-1};
    std::atomic<bool> m_poolDispatch{false};
    std::atomic<DWORD> m_waitLimitMs{INFINITE};
    bool m_initialized = false;
};
