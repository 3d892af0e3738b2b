/*
 * Routes outgoing messages to endpoints by conduit name and passes endpoint events to one sink.
 * Endpoints report their conduits back while AddEndpoint connects them, and SendMessageW later
 * matches against those entries. A send works on a copied list and takes no lock around the
 * endpoint's Send; a count per endpoint lets RemoveEndpoint wait for such sends. Where locks nest,
 * the order is dispatcherLock_, conduitsLock_, sendsLock_, while endpointsLock_ is taken on its
 * own. The first failed send sets invalid_, which nothing here resets.
 */
#include "remoting/dispatcher/test_conduit_dispatcher.h"

#include <algorithm>
#include <string>

#include "remoting/dispatcher/conduit_match.h"
#include "remoting/message/message_fields.h"
#include "remoting/remoting_log.h"
#include "win/kernel.h"
#include "win/message.h"
#include "win/qv_status.h"

using qv::remoting::detail::Log;

namespace {

constexpr DWORD kLevelError = 2;
constexpr DWORD kLevelDebug = 16;
constexpr DWORD kDebugCategories = 0x2004C0;
constexpr DWORD kErrorCategories = 0x200740;

std::u16string ConduitOf(IQVInteropMessage* message) {
    return qv::remoting::ReadMessageField(message, QVIM_FIELD_CONDUIT);
}

}  // namespace

HRESULT CQVTestConduitDispatcher::Initialize() {
    ownerThread_.store(::GetCurrentThreadId());
    return S_OK;
}

HRESULT CQVTestConduitDispatcher::Uninitialize() { return S_OK; }

HRESULT CQVTestConduitDispatcher::InitializeDispatcher(IQVConduitDispatcherEvents* sink) {
    std::lock_guard guard(dispatcherLock_);
    sink_ = sink;
    if (sink_ == nullptr) return S_OK;
    // Names are copied so the sink runs without conduitsLock_: it may send from inside the event,
    // and BeginSends takes that non-recursive lock again.
    std::vector<CStringW> names;
    {
        std::lock_guard conduits(conduitsLock_);
        for (const auto& entry : conduits_) names.push_back(entry.name);
    }
    for (const auto& name : names) sink_->OnConduitEstablished(name);
    return S_OK;
}

HRESULT CQVTestConduitDispatcher::UninitializeDispatcher() {
    std::lock_guard guard(dispatcherLock_);
    sink_ = nullptr;
    return S_OK;
}

HRESULT CQVTestConduitDispatcher::StartDispatcher() {
    started_.store(true);
    return S_OK;
}

HRESULT CQVTestConduitDispatcher::StopDispatcher() {
    started_.store(false);
    return S_OK;
}

std::vector<CQVTestConduitDispatcher::ConduitEntry> CQVTestConduitDispatcher::BeginSends(LPCWSTR location) {
    std::vector<ConduitEntry> matching;
    std::lock_guard conduits(conduitsLock_);
    for (const auto& entry : conduits_)
        if (qv::remoting::ConduitMatchesLocation(entry.name, location)) matching.push_back(entry);
    // Counted while the list is still locked: once an endpoint's entries are
    // gone, RemoveEndpoint sees every send that could still reach it.
    std::lock_guard sends(sendsLock_);
    // Counted per entry, not per endpoint: an endpoint with two matching conduits stands at 2
    // here, and EndSends takes it back to 0 through the same two entries.
    for (const auto& entry : matching) ++sendsUnderWay_[entry.endpoint];
    return matching;
}

void CQVTestConduitDispatcher::EndSends(const std::vector<ConduitEntry>& entries) {
    {
        std::lock_guard sends(sendsLock_);
        for (const auto& entry : entries) {
            auto found = sendsUnderWay_.find(entry.endpoint);
            // A finished count is erased instead of left at 0, because RemoveEndpoint waits for
            // the key to be absent.
            if (--found->second == 0) sendsUnderWay_.erase(found);
        }
    }
    sendsEnded_.notify_all();
}

HRESULT CQVTestConduitDispatcher::SendMessageW(IQVInteropMessage* message, LPCWSTR location) {
    static constexpr const char* kFunction = "CQVTestConduitDispatcher::SendMessageW";
    // Named by address in hex at full width, as the message names itself.
    const void* id = message;
    // From here each matching entry is counted, so the loop below must run on to EndSends; the
    // early return is possible because an empty list counted nothing.
    const std::vector<ConduitEntry> matching = BeginSends(location);
    if (matching.empty()) {
        Log(kLevelError, kErrorCategories, kFunction,
            u"Message %p NOT QUEUED because no conduit is available to service the request.", id);
        return E_FAIL;
    }
    Log(kLevelDebug, kDebugCategories, kFunction, u"Sending Message %p.", id);
    const std::u16string conduit = ConduitOf(message);
    HRESULT status = S_OK;
    for (const auto& entry : matching) {
        Log(kLevelDebug, kDebugCategories, kFunction, u"Dispatcher sending message %p to endpoint (conduit %s).",
            id, conduit.c_str());
        // Checked per entry because a send on another thread may fail while this loop runs. After
        // a failure here the remaining entries are skipped too, so status keeps that failure.
        if (invalid_.load()) {
            Log(kLevelError, kErrorCategories, kFunction,
                u"Conduit is invalid because of a previous COM error - message %p (conduit %s).", id,
                conduit.c_str());
            continue;
        }
        status = entry.endpoint->Send(message);
        // Only the first failure reports: sends racing on other threads may fail too.
        if (FAILED(status) && !invalid_.exchange(true)) ReportBrokenTransport(entry.name);
    }
    EndSends(matching);
    return status;
}

void CQVTestConduitDispatcher::ReportBrokenTransport(LPCWSTR conduit) {
    {
        std::lock_guard guard(dispatcherLock_);
        if (sink_ != nullptr && SUCCEEDED(sink_->OnConduitBroken(conduit))) return;
    }
    const DWORD owner = ownerThread_.load();
    // An owner of 0 means Initialize has not run, so the quit goes to the calling thread's own
    // loop.
    if (owner == 0 || owner == ::GetCurrentThreadId()) {
        ::PostQuitMessage(0);
    } else {
        ::PostThreadMessageW(owner, WM_QUIT, 0, 0);
    }
}

HRESULT CQVTestConduitDispatcher::BroadcastMessage(IQVInteropMessage* message) {
    // Copied because SendMessageW locks conduitsLock_ itself. Each name then serves as a location,
    // which its own conduit matches since a name begins with itself; the results of single sends
    // are dropped.
    std::vector<CStringW> names;
    {
        std::lock_guard conduits(conduitsLock_);
        for (const auto& entry : conduits_) names.push_back(entry.name);
    }
    Log(kLevelDebug, kDebugCategories, "CQVTestConduitDispatcher::BroadcastMessage", u"Broadcasting Message %p.",
        static_cast<const void*>(message));
    for (const auto& name : names) SendMessageW(message, name);
    return S_OK;
}

HRESULT CQVTestConduitDispatcher::OnMessage(IQVInteropMessage* message) {
    std::lock_guard guard(dispatcherLock_);
    if (sink_ == nullptr) return QV_E_DISPATCHER_NO_SINK_FOR_MESSAGE;
    Log(kLevelDebug, kDebugCategories, "CQVTestConduitDispatcher::OnMessage",
        u"Received a message from an endpoint conduit.");
    sink_->OnConduitMessage(message);
    return S_OK;
}

HRESULT CQVTestConduitDispatcher::OnConduitEstablished(LPCWSTR conduit, IQVEndpoint* endpoint) {
    std::lock_guard guard(dispatcherLock_);
    Log(kLevelDebug, kDebugCategories, "CQVTestConduitDispatcher::OnConduitEstablished", u"A conduit was established.");
    {
        std::lock_guard conduits(conduitsLock_);
        // Recorded even without a sink, so a later InitializeDispatcher can still report it.
        // dispatcherLock_ spans both steps, so a sink being installed meanwhile hears of the
        // conduit once, by replay or by event.
        conduits_.push_back({CStringW(conduit), endpoint});
    }
    if (sink_ == nullptr) return QV_E_DISPATCHER_NO_SINK_FOR_ESTABLISHED;
    sink_->OnConduitEstablished(conduit);
    return S_OK;
}

HRESULT CQVTestConduitDispatcher::OnConduitDestroyed(LPCWSTR conduit, IQVEndpoint* /*endpoint*/) {
    std::lock_guard guard(dispatcherLock_);
    Log(kLevelDebug, kDebugCategories, "CQVTestConduitDispatcher::OnConduitDestroyed", u"A conduit was destroyed.");
    bool found = false;
    {
        std::lock_guard conduits(conduitsLock_);
        // Matched by prefix like a location: "Server" removes "Server: {1}" as well as "Server".
        // The sink still gets one event, carrying the name passed in.
        found = std::erase_if(conduits_, [&](const ConduitEntry& entry) {
                    return qv::remoting::ConduitMatchesLocation(entry.name, conduit);
                }) != 0;
    }
    if (!found) return QV_E_DISPATCHER_CONDUIT_NOT_FOUND;
    if (sink_ == nullptr) return QV_E_DISPATCHER_NO_SINK_FOR_DESTROYED;
    sink_->OnConduitDestroyed(conduit);
    return S_OK;
}

HRESULT CQVTestConduitDispatcher::AppendEndpoint(IQVEndpoint* endpoint) {
    std::lock_guard endpoints(endpointsLock_);
    if (std::find(endpoints_.begin(), endpoints_.end(), endpoint) != endpoints_.end())
        return QV_E_DISPATCHER_ENDPOINT_PRESENT;
    endpoints_.push_back(endpoint);
    return S_OK;
}

HRESULT CQVTestConduitDispatcher::AddEndpoint(IQVEndpoint* endpoint) {
    // An endpoint already listed is left alone, so it is not initialised a second time; the caller
    // sees success either way.
    if (FAILED(AppendEndpoint(endpoint))) return S_OK;
    Log(kLevelDebug, kDebugCategories, "CQVTestConduitDispatcher::AddEndpoint", u"Endpoint added: %p.",
        static_cast<const void*>(endpoint));
    // Outside the list's lock: the endpoint reports its conduit back from here.
    endpoint->InitializeEndpoint(this);
    return S_OK;
}

HRESULT CQVTestConduitDispatcher::RemoveEndpoint(IQVEndpoint* endpoint) {
    bool removed = false;
    {
        std::lock_guard endpoints(endpointsLock_);
        removed = std::erase(endpoints_, endpoint) != 0;
    }
    if (!removed) return S_OK;
    Log(kLevelDebug, kDebugCategories, "CQVTestConduitDispatcher::RemoveEndpoint", u"Endpoint removed: %p.",
        static_cast<const void*>(endpoint));
    // Called without endpointsLock_ or conduitsLock_, because the endpoint may report its conduit
    // destroyed from inside and OnConduitDestroyed takes conduitsLock_.
    endpoint->UninitializeEndpoint();
    // An endpoint that did not report its conduit destroyed must still not be
    // reached once its owner may free it.
    {
        std::lock_guard conduits(conduitsLock_);
        std::erase_if(conduits_, [&](const ConduitEntry& entry) { return entry.endpoint == endpoint; });
    }
    std::unique_lock sends(sendsLock_);
    // With its entries gone, BeginSends can no longer pick this endpoint, so the count can only
    // fall. The wait gives up sendsLock_ while sleeping, which EndSends needs to lower the count.
    sendsEnded_.wait(sends, [&] { return sendsUnderWay_.find(endpoint) == sendsUnderWay_.end(); });
    return S_OK;
}
