// The process's conduit dispatcher: keeps the endpoints the program added and
// the conduits they reported, sends each outgoing message through every
// conduit whose name begins with its location, and hands incoming messages
// and conduit events to the hub.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "remoting/dispatcher/iqv_conduit_dispatcher.h"
#include "remoting/endpoint/iqv_endpoint.h"
#include "win/cstring.h"
#include "win/types.h"

// After the first failed send the transport counts as broken for good: the
// dispatcher sends nothing more and reports it once, to the sink's
// OnConduitBroken. Without a sink, or when the sink fails, it ends the message
// loop of the thread that ran Initialize (WM_QUIT: PostQuitMessage when that
// is the sending thread), so a send from a worker never ends the worker's loop
// instead of the program's.
//
// Thread-safety: every operation may be called from any thread between
// Initialize and Uninitialize. Sink calls are made with the dispatcher lock
// held (one event at a time); the lock is recursive, so a sink may send from
// inside an event.
class CQVTestConduitDispatcher : public IQVConduitDispatcher, public IQVEndpointEvents {
public:
    CQVTestConduitDispatcher() = default;
    ~CQVTestConduitDispatcher() override = default;
    CQVTestConduitDispatcher(const CQVTestConduitDispatcher&) = delete;
    CQVTestConduitDispatcher& operator=(const CQVTestConduitDispatcher&) = delete;

    // IQVConduitDispatcher
    HRESULT InitializeDispatcher(IQVConduitDispatcherEvents* sink) override;
    HRESULT UninitializeDispatcher() override;
    HRESULT StartDispatcher() override;
    HRESULT StopDispatcher() override;
    HRESULT SendMessageW(IQVInteropMessage* message, LPCWSTR location) override;
    HRESULT BroadcastMessage(IQVInteropMessage* message) override;
    // Records the calling thread as the one whose loop a broken transport ends.
    HRESULT Initialize() override;
    HRESULT Uninitialize() override;

    // IQVEndpointEvents
    HRESULT OnMessage(IQVInteropMessage* message) override;
    HRESULT OnConduitEstablished(LPCWSTR conduit, IQVEndpoint* endpoint) override;
    HRESULT OnConduitDestroyed(LPCWSTR conduit, IQVEndpoint* endpoint) override;

    // Adds the endpoint once and connects it to this dispatcher. Always 0.
    HRESULT AddEndpoint(IQVEndpoint* endpoint);
    // Disconnects the endpoint and returns once no send through it is under
    // way, so its owner may destroy it afterwards; never call it from inside
    // that endpoint's Send. Always 0.
    HRESULT RemoveEndpoint(IQVEndpoint* endpoint);

    bool IsStarted() const { return started_.load(); }
    // True once a send has failed.
    bool IsInvalid() const { return invalid_.load(); }

private:
    struct ConduitEntry {
        CStringW name;
        IQVEndpoint* endpoint = nullptr;
    };

    // The matching entries in list order, each counted as a send under way
    // on its endpoint until EndSends.
    std::vector<ConduitEntry> BeginSends(LPCWSTR location);
    void EndSends(const std::vector<ConduitEntry>& entries);
    void ReportBrokenTransport(LPCWSTR conduit);
    // QV_E_DISPATCHER_ENDPOINT_PRESENT when the endpoint is already listed.
    HRESULT AppendEndpoint(IQVEndpoint* endpoint);

    std::atomic<bool> started_{false};
    std::atomic<bool> invalid_{false};
    std::atomic<DWORD> ownerThread_{0};

    std::mutex endpointsLock_;
    std::vector<IQVEndpoint*> endpoints_;

    std::mutex conduitsLock_;
    std::vector<ConduitEntry> conduits_;

    // Sends under way per endpoint; RemoveEndpoint waits for its count to end.
    std::mutex sendsLock_;
    std::condition_variable sendsEnded_;
    std::map<IQVEndpoint*, int> sendsUnderWay_;

    std::recursive_mutex dispatcherLock_;
    IQVConduitDispatcherEvents* sink_ = nullptr;
};
