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

#include "alert_answers.h"
#include "call_log.h"
#include "faults.h"
#include "remoting/message/iqv_interop_message.h"
#include "reply_channel.h"
#include "repository_store.h"
#include "sign_in_accounts.h"

namespace qv::consumer {

struct Caller {
    ReplyChannelPtr channel;
    unsigned connection = 0;
};

// What the installation manager reports with a state.
struct InstallationStatus {
    INT state = 0;
    std::vector<qvidl_framework_updates::QVInstallationEvent> events;
    LONGLONG timestamp = 0;
    INT flags = 0;
};

struct InstallationProgress {
    std::u16string text;
    INT value = 0;
    std::u16string textA;
    std::u16string textB;
    LONGLONG timestamp = 0;
};

struct PluginInfo {
    std::vector<qvidl_framework_updates::QVPluginInfo> plugins;
    INT state = 0;
    LONGLONG timestamp = 0;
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
    // Subscribers at or above `path` get the deleted value with update type 2.
    HRESULT DeleteValue(const RepositoryPath& path, const std::u16string& valueName);
    SignInAccounts& SignIn() { return m_signIn; }
    void SetUrl(INT actionId, const std::u16string& url);
    // A new state with no events, the flags kept and the next time stamp.
    void SetInstallationState(INT state);
    // Reported as given to every installation-state subscriber.
    void SetInstallationStatus(const InstallationStatus& status);
    INT InstallationState();
    // One more than the time stamp of the last state reported.
    LONGLONG NextInstallationTimestamp();
    void SendInstallationProgress(const InstallationProgress& progress);
    // Kept for later subscribers and sent to the current ones.
    void SetPluginInfo(const PluginInfo& info);
    void SetServiceState(const qvidl_framework::QVServiceStateInfo& info);
    void SetUninstallSequence(std::vector<INT> states);

    // Every connection's channel, for what the service says unasked.
    void AddClient(const ReplyChannelPtr& channel);
    // Asks the controller of every connected program to end it; the number asked.
    unsigned SendExitRequest();

    // Deletes every value stored exactly at `path` and tells the subscribers,
    // each value as a removal (update type 2). The number deleted.
    unsigned DeleteValuesReported(const RepositoryPath& path);

    // Saves `alert` as the value "alert" at the path its alertId names
    // ("Alerts/ImmediatelyVisible/A1"), told to the subscribers.
    HRESULT PublishAlert(const qvidl_framework::QVAlert& alert);
    // The value "Game Mode" under "KELDO/State", told to the subscribers.
    HRESULT SetGameMode(bool on);
    // NumAlertDataLinks(count) to every drawer listener; the number told.
    unsigned SendNotificationCount(INT count);
    // What the alert manager heard of each alert.
    AlertAnswers& Answers() { return m_answers; }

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
    HRESULT HandleServiceState(const Caller& caller, IQVInteropMessage* message, CallRecord& record);
    HRESULT HandleRecordOnly(IQVInteropMessage* message, CallRecord& record);
    HRESULT HandleAlertManager(const Caller& caller, IQVInteropMessage* message, CallRecord& record);
    void TellDrawerEntryAdded(const std::string& alertId);

    void Subscribe(const Caller& caller, const std::u16string& listener, const RepositoryPath& path);
    void Unsubscribe(const Caller& caller, const std::u16string& listener);
    // Tells every subscriber at or above `path` about `package`.
    // Stamps the package with the next sequence number first.
    void NotifyChange(qvidl_framework::DataValuePackage package);
    void SendState(const StateSubscription& subscription, const InstallationStatus& status);
    void SendPluginInfo(const StateSubscription& subscription, const PluginInfo& info);
    void SendServiceState(const StateSubscription& subscription, const qvidl_framework::QVServiceStateInfo& info);
    // The live subscriptions of `list`, those of clients gone forgotten.
    std::vector<StateSubscription> LiveSubscriptions(std::vector<StateSubscription>& list);

    CallLog m_calls;
    Faults m_faults;
    RepositoryStore m_store;
    SignInAccounts m_signIn;

    std::mutex m_mutex;
    unsigned m_nextConnection = 1;
    LONGLONG m_sequence = 0;
    std::vector<DataSubscription> m_dataSubscriptions;
    std::vector<StateSubscription> m_stateSubscriptions;
    std::vector<std::weak_ptr<ReplyChannel>> m_clients;
    std::vector<StateSubscription> m_pluginSubscriptions;
    std::vector<StateSubscription> m_serviceStateSubscriptions;
    std::vector<StateSubscription> m_linkListeners;
    AlertAnswers m_answers;
    std::map<INT, std::u16string> m_urls;
    InstallationStatus m_installation;
    bool m_pluginInfoSet = false;
    PluginInfo m_pluginInfo;
    qvidl_framework::QVServiceStateInfo m_serviceState;
    std::vector<INT> m_uninstallSequence{11, 12};
};

}  // namespace qv::consumer
