// The simulated service's contracts behind every connection: it decodes each
// image with the generated service-side decoders, records the call, and
// answers through the caller's reply channel (or the channels of those who
// subscribed).
//
// Thread-safe: every connection's calls arrive on its own thread, control
// commands on another.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "call_log.h"
#include "faults.h"
#include "remoting/message/iqv_interop_message.h"
#include "reply_channel.h"
#include "repository_store.h"

namespace qv::consumer {

struct Caller {
    ReplyChannelPtr channel;
    unsigned connection = 0;
};

class ConsumerCore {
public:
    // `callsFile` may be empty (nothing written to disk).
    explicit ConsumerCore(std::string callsFile);

    HRESULT OpenRepository(const std::string& file) { return m_store.Open(file); }

    // One request from a client: recorded, then answered as its contract says.
    void Receive(const Caller& caller, IQVInteropMessage* message);

    CallLog& Calls() { return m_calls; }
    Faults& GetFaults() { return m_faults; }
    unsigned NewConnection();

    // Control and scenario operations.
    HRESULT SaveValue(const RepositoryPath& path, const qvidl_framework::DataValue& value);
    void SetUrl(INT actionId, const std::u16string& url);
    void SetInstallationState(INT state);
    INT InstallationState();
    void SetUninstallSequence(std::vector<INT> states);

    // Every connection's channel, for what the service says unasked.
    void AddClient(const ReplyChannelPtr& channel);
    // Asks the controller of every connected program to end it; the number asked.
    unsigned SendExitRequest();

    // Deletes every value stored exactly at `path` and tells the subscribers,
    // each value as a removal (update type 2). The number deleted.
    unsigned DeleteValuesReported(const RepositoryPath& path);

    // Hands a built callback to one channel, through the image faults.
    HRESULT Deliver(const ReplyChannelPtr& channel, IQVInteropMessage* message);

private:
    struct DataSubscription {
        std::u16string listener;
        RepositoryPath path;
        Caller caller;
    };
    struct StateSubscription {
        std::u16string listener;
        Caller caller;
    };

    HRESULT HandleRepository(const Caller& caller, IQVInteropMessage* message, CallRecord& record);
    HRESULT HandleInstallation(const Caller& caller, IQVInteropMessage* message, CallRecord& record);
    HRESULT HandleActionBroker(const Caller& caller, IQVInteropMessage* message, CallRecord& record);
    HRESULT HandleDispatcher(const Caller& caller, IQVInteropMessage* message, CallRecord& record);
    HRESULT HandleRecordOnly(IQVInteropMessage* message, CallRecord& record);
    HRESULT HandleAlertManager(IQVInteropMessage* message, CallRecord& record);

    void Subscribe(const Caller& caller, const std::u16string& listener, const RepositoryPath& path);
    void Unsubscribe(const Caller& caller, const std::u16string& listener);
    // Tells every subscriber at or above `path` about `package`.
    void NotifyChange(const qvidl_framework::DataValuePackage& package);
    void SendState(const StateSubscription& subscription, INT state);

    CallLog m_calls;
    Faults m_faults;
    RepositoryStore m_store;

    std::mutex m_mutex;
    unsigned m_nextConnection = 1;
    LONGLONG m_sequence = 0;
    std::vector<DataSubscription> m_dataSubscriptions;
    std::vector<StateSubscription> m_stateSubscriptions;
    std::vector<std::weak_ptr<ReplyChannel>> m_clients;
    std::map<INT, std::u16string> m_urls;
    INT m_installationState = 0;
    std::vector<INT> m_uninstallSequence{11, 12};
};

}  // namespace qv::consumer
