/*
 * Turns client request images into state changes and answers. Receive copies the header and
 * payload text into a record, picks a handler by the contract string, and adds the record to the
 * log after the handler has answered. The handlers and the control setters share the subscription
 * lists and the latest states under m_mutex; they copy what they need while holding it and send
 * after letting it go. Callbacks go out through Deliver, which also releases them. A listener is
 * stored before its first state is sent, so a change made in between still reaches it.
 */
#include "consumer_core.h"

#include <optional>
#include <utility>

#include "remoting/contracts/callback_requests.h"
#include "remoting/contracts/service_requests.h"
#include "remoting/message/image_bytes.h"
#include "win/utf.h"

namespace qv::consumer {

namespace {

// The contracts a request may name, by their header string.
constexpr char16_t kRepository[] = u"framework.DataRepository";
constexpr char16_t kInstallation[] = u"framework.updates.InstallationManager";
constexpr char16_t kActionBroker[] = u"framework.ActionBroker";
constexpr char16_t kDispatcher[] = u"framework.DispatcherManager";
// The name every program registers its standard controller under.
constexpr char16_t kControllerName[] = u"CONTROLLER(C8D1603E-C277-4b65-B428-57FD4C4C79CC)";
constexpr char16_t kServiceState[] = u"framework.ServiceStateManager";

// The UTF-8 of `unitCount` UTF-16LE units at `bytes`, up to the first zero
// unit: the text ReadImageUnits and ToUtf8 give, made in one step from the
// image when it is ASCII, as the names and parameters of calls almost are.
std::string ImageText(const BYTE* bytes, DWORD unitCount) {
    // ASCII needs one byte per unit, so the text is given its greatest length once and cut at the
    // end. With no units the loop reads nothing and the result is empty.
    std::string text(unitCount, '\0');
    DWORD length = 0;
    for (; length < unitCount; ++length) {
        // The unit is put together from single bytes, low byte first, so the image needs no
        // alignment: 41 00 gives 0x41, the letter A.
        const unsigned unit = bytes[2 * length] | (bytes[2 * length + 1] << 8);
        if (unit == 0) break;
        // The first unit outside ASCII drops what was gathered and converts the whole text again
        // from its start. A unit of 0xE9, for example, needs two bytes in UTF-8, and one character
        // may span two units, so going on unit by unit would not do.
        if (unit >= 0x80) return qv::ToUtf8(qv::remoting::ReadImageUnits(bytes, unitCount));
        text[length] = static_cast<char>(unit);
    }
    // Cuts the unused zeros away: a field of 64 units that holds "abc" and then a zero gives a
    // string of size 3. Without this the size would be 64 and comparisons such as IsName would
    // fail.
    text.resize(length);
    return text;
}

// A header field as ReadMessageField reads it, in UTF-8.
std::string FieldText(IQVInteropMessage* message, QVIM_FIELD field) {
    const BYTE* image = message != nullptr ? message->GetInternalMessage() : nullptr;
    // The size is checked before the field's offset is used. A null message, a message without an
    // image or an image shorter than QVIM_OVERHEAD gives an empty text, which matches none of the
    // contract names.
    if (image == nullptr || message->GetSize() < QVIM_OVERHEAD) return {};
    return ImageText(image + field.offset, field.units);
}

// The payload as ReadMessagePayloadText reads it, in UTF-8.
std::string PayloadText(IQVInteropMessage* message) {
    const BYTE* payload = message != nullptr ? message->GetPayload() : nullptr;
    if (payload == nullptr) return {};
    // The size is in bytes and ImageText counts units of two, so an odd last byte is left out: 7
    // bytes are read as 3 units.
    return ImageText(payload, message->GetPayloadSize() / 2);
}

// Whether the UTF-8 `narrow` is the ASCII name `wide`.
template <std::size_t N>
bool IsName(const std::string& narrow, const char16_t (&wide)[N]) {
    // N counts the literal's closing zero: u"framework.ActionBroker" has 22 characters and N is
    // 23. The size test comes first, so the loop stays inside `narrow` and a longer name with the
    // same beginning does not match.
    if (narrow.size() != N - 1) return false;
    for (std::size_t i = 0; i + 1 < N; ++i) {
        if (static_cast<unsigned char>(narrow[i]) != wide[i]) return false;
    }
    return true;
}

constexpr char16_t kAlertManager[] = u"framework.AlertManager";

}  // namespace

ConsumerCore::ConsumerCore(std::string callsFile) : m_calls(std::move(callsFile)) {}

unsigned ConsumerCore::NewConnection() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The lock makes reading and counting up one step, so two connections opening together get
    // different numbers. The first is 1; 0 is what a Caller holds before it is given one.
    return m_nextConnection++;
}

// Takes over the caller's reference: the message is released whether or not the channel accepted
// it, so it must not be used after this call, and sending to several channels needs a message for
// each. The channel itself must not be null.
HRESULT ConsumerCore::Deliver(const ReplyChannelPtr& channel, IQVInteropMessage* message) {
    if (message == nullptr) return E_POINTER;
    // The channel gets a pointer into the message's own image, so this has to come before Release,
    // which may free that image.
    const HRESULT hr = channel->Deliver(message->GetInternalMessage(), message->GetSize());
    message->Release();
    return hr;
}

// Runs one request from start to end on the calling thread. The request itself is not released
// here; that stays with whoever passed it in.
void ConsumerCore::Receive(const Caller& caller, IQVInteropMessage* message) {
    CallRecord record;
    record.contract = FieldText(message, QVIM_FIELD_CONTRACT);
    record.object = FieldText(message, QVIM_FIELD_OBJECT);
    record.method = FieldText(message, QVIM_FIELD_FUNCTION_NAME);
    record.conduit = FieldText(message, QVIM_FIELD_CONDUIT);
    record.parameters = PayloadText(message);
    record.connection = caller.connection;
    // This is a reference into the record, not a copy. It must not be used once the record has
    // been moved into the log at the end.
    const std::string& contract = record.contract;
    // Answers go out before the record is added, so a test that sees the
    // record also sees every answer sent.
    if (IsName(contract, kRepository)) {
        // The handler returns the decoder's result. A save the store refused, or an answer the
        // channel did not take, does not show in the recorded status.
        record.status = HandleRepository(caller, message, record);
    } else if (IsName(contract, kInstallation)) {
        record.status = HandleInstallation(caller, message, record);
    } else if (IsName(contract, kActionBroker)) {
        record.status = HandleActionBroker(caller, message, record);
    } else if (IsName(contract, kDispatcher)) {
        record.status = HandleDispatcher(caller, message, record);
    } else if (IsName(contract, kServiceState)) {
        record.status = HandleServiceState(caller, message, record);
    } else if (IsName(contract, SignInAccounts::kContract)) {
        record.status = m_signIn.Handle(*this, caller, message);
    } else if (IsName(contract, kAlertManager)) {
        record.status = HandleAlertManager(caller, message, record);
    } else {
        // A contract that matches no name above, even an empty one, is still recorded, so a test
        // can see calls that nothing answers.
        record.status = HandleRecordOnly(message, record);
    }
    m_calls.Add(std::move(record));
}

HRESULT ConsumerCore::HandleRecordOnly(IQVInteropMessage* message, CallRecord& record) {
    // FIXME: the licence and Security Center managers only record their
    // calls until the parts that use them are built.
    if (record.contract == "framework.WscManager") {
        qvidl_framework::service::WscManagerRequest request;
        // Only the status is of use here; the decoded request is dropped.
        return qvidl_framework::service::DecodeWscManagerRequest(message, request);
    }
    // The message was not decoded, so a status of 0 for these contracts says nothing about whether
    // its parameters could be read.
    return S_OK;
}

void ConsumerCore::AddClient(const ReplyChannelPtr& channel) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Forgets channels that are destroyed and those that are closed but still held elsewhere.
    // Doing this at each new client keeps the list from growing with every connection ever made.
    std::erase_if(m_clients, [](const std::weak_ptr<ReplyChannel>& client) {
        const ReplyChannelPtr open = client.lock();
        return open == nullptr || !open->IsOpen();
    });
    // Kept as a weak pointer, so this list does not keep a channel alive after its connection has
    // dropped it.
    m_clients.push_back(channel);
}

unsigned ConsumerCore::SendExitRequest() {
    std::vector<ReplyChannelPtr> targets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& client : m_clients) {
            // lock() makes a strong pointer, which keeps the channel alive between leaving the
            // mutex and sending to it.
            if (ReplyChannelPtr open = client.lock(); open != nullptr && open->IsOpen()) targets.push_back(open);
        }
    }
    unsigned asked = 0;
    for (const ReplyChannelPtr& channel : targets) {
        // A fresh message for each channel, because Deliver releases the one it is given.
        IQVInteropMessage* request = nullptr;
        if (FAILED(qvidl_qcfcpp::service::ControllerCallbacks::ExitRequest(
                {u"local", u"qcfcpp.Controller", kControllerName}, &request))) {
            continue;
        }
        // Counts the deliveries that were accepted, not the channels tried: with three open
        // clients and one refusing, the result is 2.
        if (SUCCEEDED(Deliver(channel, request))) ++asked;
    }
    return asked;
}

// --- Data repository -------------------------------------------------------------------------

void ConsumerCore::Subscribe(const Caller& caller, const std::u16string& listener, const RepositoryPath& path) {
    {
        // The subscription is stored before the values are read. A value saved in between then
        // reaches the listener as an update, perhaps a second time in the first list. In the other
        // order it could be missed altogether.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dataSubscriptions.push_back({listener, path, caller});
    }
    // The current values at once.
    std::vector<qvidl_framework::DataValuePackage> packages = m_store.PackagesUnder(path);
    // With nothing stored under the path no message is sent, so a listener cannot count on a first
    // update.
    if (packages.empty()) return;
    CQVSerializableList<qvidl_framework::DataValuePackage> list;
    for (auto& package : packages) {
        // The lock is taken anew for each package, so a change on another thread may take a number
        // in between. The numbers in one list rise but may have gaps, such as 5, 7, 8.
        std::lock_guard<std::mutex> lock(m_mutex);
        package.sequence = ++m_sequence;
        list.AddTail(package);
    }
    IQVInteropMessage* update = nullptr;
    // The flag is true for this first list of stored values; NotifyChange passes false for later
    // changes.
    if (SUCCEEDED(qvidl_framework::service::DataSubscriberCallbacks::DataValuesUpdate(
            {u"local", u"framework.DataSubscriber", listener.c_str()}, list, true, &update))) {
        Deliver(caller.channel, update);
    }
}

void ConsumerCore::Unsubscribe(const Caller& caller, const std::u16string& listener) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_dataSubscriptions, [&](const DataSubscription& subscription) {
        // Both must match, since two clients may use the same listener name. Everything the
        // listener subscribed to on this channel goes, whatever the path and however often it was
        // added.
        return subscription.listener == listener && subscription.caller.channel == caller.channel;
    });
}

void ConsumerCore::NotifyChange(qvidl_framework::DataValuePackage package) {
    const RepositoryPath changed = ToPath(package.path);
    std::vector<DataSubscription> targets;
    {
        // Numbering the package, dropping closed channels and choosing the targets happen under
        // one lock. The subscriptions are copied, so others may change the list while the updates
        // go out.
        std::lock_guard<std::mutex> lock(m_mutex);
        package.sequence = ++m_sequence;
        // Subscribers whose client went away are forgotten here.
        std::erase_if(m_dataSubscriptions,
                      [](const DataSubscription& subscription) { return !subscription.caller.channel->IsOpen(); });
        for (const DataSubscription& subscription : m_dataSubscriptions) {
            const RepositoryPath& path = subscription.path;
            // A subscription matches when its path is the beginning of the changed one: for a
            // change at A/B, those at A and A/B match, those at A/C and A/B/C do not, and an empty
            // path matches everything. The size is compared first because std::equal would
            // otherwise read past the end of `changed`.
            if (path.size() <= changed.size() && std::equal(path.begin(), path.end(), changed.begin())) {
                // A listener subscribed at both A and A/B is taken twice and gets two updates for
                // one change at A/B.
                targets.push_back(subscription);
            }
        }
    }
    for (const DataSubscription& subscription : targets) {
        CQVSerializableList<qvidl_framework::DataValuePackage> list;
        list.AddTail(package);
        IQVInteropMessage* update = nullptr;
        if (SUCCEEDED(qvidl_framework::service::DataSubscriberCallbacks::DataValuesUpdate(
                {u"local", u"framework.DataSubscriber", subscription.listener.c_str()}, list, false, &update))) {
            Deliver(subscription.caller.channel, update);
        }
    }
}

HRESULT ConsumerCore::SaveValue(const RepositoryPath& path, const qvidl_framework::DataValue& value) {
    const HRESULT hr = m_store.Save(path, value);
    // A refused value is not announced. Once it is stored the result is S_OK, whether or not a
    // subscriber could be reached.
    if (FAILED(hr)) return hr;
    qvidl_framework::DataValuePackage package;
    package.path = ToList(path);
    package.dataValues.AddTail(value);
    NotifyChange(std::move(package));
    return S_OK;
}

HRESULT ConsumerCore::DeleteValue(const RepositoryPath& path, const std::u16string& valueName) {
    qvidl_framework::DataValue value;
    // Read before the deletion, because the notice carries the value and the store no longer has
    // it afterwards.
    const bool existed = m_store.Find(path, valueName, value);
    const HRESULT hr = m_store.Delete(path, valueName);
    // Deleting a value that was not there returns the store's result and tells nobody.
    if (FAILED(hr) || !existed) return hr;
    // Subscribers learn of a deletion as the last value with update type 2.
    value.updateType = 2;
    qvidl_framework::DataValuePackage package;
    package.path = ToList(path);
    package.dataValues.AddTail(value);
    NotifyChange(std::move(package));
    return S_OK;
}

HRESULT ConsumerCore::HandleRepository(const Caller& caller, IQVInteropMessage* message, CallRecord&) {
    using namespace qvidl_framework::service;
    DataRepositoryRequest request;
    const HRESULT decoded = DecodeDataRepositoryRequest(message, request);
    // Only an unknown method ends here. After another decoding failure the handler goes on with
    // what `request` holds, and the record keeps the failure as its status.
    if (decoded == QV_E_SERVICE_UNKNOWN_METHOD) return decoded;
    if (auto* call = std::get_if<DataRepositoryRequest::DataSaveValue>(&request.call)) {
        SaveValue(ToPath(call->path), call->value);
    } else if (auto* call = std::get_if<DataRepositoryRequest::DataSavePackage>(&request.call)) {
        const RepositoryPath path = ToPath(call->package.path);
        for (POSITION position = call->package.dataValues.GetHeadPosition(); position != nullptr;) {
            // Saved straight into the store rather than through SaveValue, so a package of three
            // values is announced once below, under one sequence number, instead of three times.
            m_store.Save(path, call->package.dataValues.GetNext(position));
        }
        NotifyChange(call->package);
    } else if (auto* call = std::get_if<DataRepositoryRequest::DataSubscribe>(&request.call)) {
        Subscribe(caller, call->listener.Str(), ToPath(call->path));
    } else if (auto* call = std::get_if<DataRepositoryRequest::DataSubscribeEx>(&request.call)) {
        Subscribe(caller, call->listener.Str(), ToPath(call->path));
    } else if (auto* call = std::get_if<DataRepositoryRequest::DataUnsubscribeAll>(&request.call)) {
        Unsubscribe(caller, call->listener.Str());
    } else if (auto* call = std::get_if<DataRepositoryRequest::DataDeleteValue>(&request.call)) {
        DeleteValue(ToPath(call->path), call->valueName.Str());
    } else if (auto* call = std::get_if<DataRepositoryRequest::DataDeleteValues>(&request.call)) {
        const RepositoryPath path = ToPath(call->path);
        for (POSITION position = call->valueNames.GetHeadPosition(); position != nullptr;) {
            // Each name goes through DeleteValue and is announced by itself: three names of which
            // two exist give two updates.
            DeleteValue(path, call->valueNames.GetNext(position).Str());
        }
    } else if (auto* call = std::get_if<DataRepositoryRequest::DataDeleteNode>(&request.call)) {
        m_store.DeleteNode(ToPath(call->path));
    } else if (auto* call = std::get_if<DataRepositoryRequest::SetPersistence>(&request.call)) {
        m_store.SetPersistent(ToPath(call->path), call->persistent);
    }
    return decoded;
}

// --- Installation manager ------------------------------------------------------------------------

namespace {

template <class Record>
CQVSerializableList<Record> ToRecordList(const std::vector<Record>& records) {
    CQVSerializableList<Record> list;
    for (const Record& record : records) list.AddTail(record);
    return list;
}

}  // namespace

// Call this with m_mutex held: it removes entries from the member list in place. What it returns
// is a copy, which the caller can walk and send to after letting the lock go.
std::vector<ConsumerCore::StateSubscription> ConsumerCore::LiveSubscriptions(std::vector<StateSubscription>& list) {
    std::erase_if(list, [](const StateSubscription& subscription) { return !subscription.caller.channel->IsOpen(); });
    return list;
}

void ConsumerCore::SendState(const StateSubscription& subscription, const InstallationStatus& status) {
    IQVInteropMessage* change = nullptr;
    if (SUCCEEDED(qvidl_framework_updates::service::InstallationStateListenerCallbacks::OnInstallationStateChange(
            {u"local", u"framework.updates.InstallationStateListener", subscription.listener.c_str()}, status.state,
            ToRecordList(status.events), status.timestamp, status.flags, &change))) {
        Deliver(subscription.caller.channel, change);
    }
}

void ConsumerCore::SetInstallationState(INT state) {
    InstallationStatus status;
    {
        // Held only for this copy. SetInstallationStatus locks the same mutex, and a std::mutex
        // must not be locked twice by one thread.
        std::lock_guard<std::mutex> lock(m_mutex);
        status.flags = m_installation.flags;
        status.timestamp = m_installation.timestamp + 1;
    }
    status.state = state;
    SetInstallationStatus(status);
}

void ConsumerCore::SetInstallationStatus(const InstallationStatus& status) {
    std::vector<StateSubscription> targets;
    {
        // Storing the status and choosing the targets under one lock means that a listener
        // subscribing at this moment either is among the targets or reads the new status in
        // HandleInstallation.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_installation = status;
        targets = LiveSubscriptions(m_stateSubscriptions);
    }
    for (const StateSubscription& subscription : targets) SendState(subscription, status);
}

INT ConsumerCore::InstallationState() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_installation.state;
}

LONGLONG ConsumerCore::NextInstallationTimestamp() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Nothing is stored or set aside: with a last time stamp of 7 this gives 8 each time, until a
    // status with another time stamp is set.
    return m_installation.timestamp + 1;
}

// Progress goes to the installation-state subscribers of this moment and is not kept, so one who
// subscribes later does not get it.
void ConsumerCore::SendInstallationProgress(const InstallationProgress& progress) {
    std::vector<StateSubscription> targets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        targets = LiveSubscriptions(m_stateSubscriptions);
    }
    for (const StateSubscription& subscription : targets) {
        IQVInteropMessage* update = nullptr;
        if (SUCCEEDED(qvidl_framework_updates::service::InstallationStateListenerCallbacks::OnInstallationProgress(
                {u"local", u"framework.updates.InstallationStateListener", subscription.listener.c_str()},
                progress.text.c_str(), progress.value, progress.textA.c_str(), progress.textB.c_str(),
                progress.timestamp, &update))) {
            Deliver(subscription.caller.channel, update);
        }
    }
}

void ConsumerCore::SendPluginInfo(const StateSubscription& subscription, const PluginInfo& info) {
    IQVInteropMessage* change = nullptr;
    if (SUCCEEDED(qvidl_framework_updates::service::PluginInfoListenerCallbacks::OnPluginInfoChange(
            {u"local", u"framework.updates.PluginInfoListener", subscription.listener.c_str()},
            ToRecordList(info.plugins), info.state, info.timestamp, &change))) {
        Deliver(subscription.caller.channel, change);
    }
}

void ConsumerCore::SetPluginInfo(const PluginInfo& info) {
    std::vector<StateSubscription> targets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pluginInfo = info;
        // From now on a new plugin-info subscriber gets an answer at once. Before the first call
        // there is nothing to report and it gets none.
        m_pluginInfoSet = true;
        targets = LiveSubscriptions(m_pluginSubscriptions);
    }
    for (const StateSubscription& subscription : targets) SendPluginInfo(subscription, info);
}

void ConsumerCore::SetUninstallSequence(std::vector<INT> states) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces the whole sequence. A ChainUninstall already running works on its own copy and is
    // not affected.
    m_uninstallSequence = std::move(states);
}

HRESULT ConsumerCore::HandleInstallation(const Caller& caller, IQVInteropMessage* message, CallRecord&) {
    using namespace qvidl_framework_updates::service;
    InstallationManagerRequest request;
    const HRESULT decoded = DecodeInstallationManagerRequest(message, request);
    if (decoded == QV_E_SERVICE_UNKNOWN_METHOD) return decoded;
    if (auto* call = std::get_if<InstallationManagerRequest::SubscribeToInstallationState>(&request.call)) {
        StateSubscription subscription{call->listener.Str(), caller};
        InstallationStatus status;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Added under the same lock that copies the current status, so no status set by
            // another thread can fall between the two unseen.
            m_stateSubscriptions.push_back(subscription);
            status = m_installation;
        }
        SendState(subscription, status);
    } else if (auto* call = std::get_if<InstallationManagerRequest::SubscribeToPluginInfo>(&request.call)) {
        StateSubscription subscription{call->listener.Str(), caller};
        // Stays empty when no plugin info was ever set, which differs from info that was set with
        // an empty plugin list; that one is sent.
        std::optional<PluginInfo> info;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pluginSubscriptions.push_back(subscription);
            if (m_pluginInfoSet) info = m_pluginInfo;
        }
        if (info) SendPluginInfo(subscription, *info);
    } else if (std::get_if<InstallationManagerRequest::ChainUninstall>(&request.call)) {
        std::vector<INT> sequence;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Copied out because SetInstallationState takes m_mutex itself for each step.
            sequence = m_uninstallSequence;
        }
        // Each state is stored and sent to every live subscriber before the next. With the default
        // sequence and a last time stamp of 5, they get state 11 stamped 6, then state 12 stamped
        // 7.
        for (INT state : sequence) SetInstallationState(state);
    }
    // ReportProgress and CancelDownloading are recorded only.
    return decoded;
}

// --- Service-state manager -----------------------------------------------------------------------

void ConsumerCore::SendServiceState(const StateSubscription& subscription,
                                    const qvidl_framework::QVServiceStateInfo& info) {
    IQVInteropMessage* update = nullptr;
    if (SUCCEEDED(qvidl_framework::service::StateListenerCallbacks::ServiceStateUpdate(
            {u"local", u"framework.StateListener", subscription.listener.c_str()}, info, &update))) {
        Deliver(subscription.caller.channel, update);
    }
}

void ConsumerCore::SetServiceState(const qvidl_framework::QVServiceStateInfo& info) {
    std::vector<StateSubscription> targets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Kept so that a later subscriber starts from this state rather than from the one before
        // it.
        m_serviceState = info;
        targets = LiveSubscriptions(m_serviceStateSubscriptions);
    }
    for (const StateSubscription& subscription : targets) SendServiceState(subscription, info);
}

HRESULT ConsumerCore::HandleServiceState(const Caller& caller, IQVInteropMessage* message, CallRecord&) {
    using namespace qvidl_framework::service;
    ServiceStateManagerRequest request;
    const HRESULT decoded = DecodeServiceStateManagerRequest(message, request);
    auto* call = std::get_if<ServiceStateManagerRequest::ListenForState>(&request.call);
    // Tests the call rather than the status, so a request that holds no ListenForState returns its
    // decoding result with nothing stored or sent.
    if (call == nullptr) return decoded;
    StateSubscription subscription{call->listener.Str(), caller};
    qvidl_framework::QVServiceStateInfo info;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_serviceStateSubscriptions.push_back(subscription);
        // There is no flag as for the plugin info: a listener that comes before the first
        // SetServiceState gets a default-constructed state.
        info = m_serviceState;
    }
    SendServiceState(subscription, info);
    return decoded;
}

// --- Action broker and dispatcher manager ------------------------------------------------------------

HRESULT ConsumerCore::HandleActionBroker(const Caller& caller, IQVInteropMessage* message, CallRecord&) {
    using namespace qvidl_framework::service;
    ActionBrokerRequest request;
    const HRESULT decoded = DecodeActionBrokerRequest(message, request);
    if (decoded == QV_E_SERVICE_UNKNOWN_METHOD) return decoded;
    CStringW source;
    CStringW target;
    INT actionId = 0;
    if (auto* call = std::get_if<ActionBrokerRequest::RequestActionWithData>(&request.call)) {
        source = call->source;
        target = call->target;
        actionId = call->actionId;
    } else if (auto* call = std::get_if<ActionBrokerRequest::RequestActionWithDataPath>(&request.call)) {
        source = call->source;
        target = call->target;
        actionId = call->actionId;
    }
    qvidl_framework::ReplyResultParameter result;
    // The reply names the action by its number as decimal text, so action 42 is answered with the
    // identifier "42".
    result.identifier.Format(u"%d", actionId);
    // The roles turn round in the answer: the target of the request becomes the sender, and the
    // source becomes the listener the reply is addressed to.
    result.sender = target;
    IQVInteropMessage* reply = nullptr;
    if (SUCCEEDED(ReplyCallbacks::Result({u"local", u"framework.Reply", source}, result, &reply))) {
        Deliver(caller.channel, reply);
    }
    return decoded;
}

void ConsumerCore::SetUrl(INT actionId, const std::u16string& url) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A later address for the same action replaces the earlier one.
    m_urls[actionId] = url;
}

HRESULT ConsumerCore::HandleDispatcher(const Caller& caller, IQVInteropMessage* message, CallRecord&) {
    using namespace qvidl_framework::service;
    DispatcherManagerRequest request;
    const HRESULT decoded = DecodeDispatcherManagerRequest(message, request);
    auto* call = std::get_if<DispatcherManagerRequest::GetUrl>(&request.call);
    if (call == nullptr) return decoded;
    std::u16string url;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_urls.find(call->actionId);
        // An action without an entry leaves the text empty, and the reply is still sent, so the
        // client is not left waiting for an answer. Using find instead of the index operator keeps
        // the question from adding an entry.
        if (it != m_urls.end()) url = it->second;
    }
    IQVInteropMessage* reply = nullptr;
    if (SUCCEEDED(GetUrlListenerCallbacks::OnGetUrlReply({u"local", u"framework.GetUrlListener", call->listener},
                                                         url.c_str(), &reply))) {
        Deliver(caller.channel, reply);
    }
    return decoded;
}

}  // namespace qv::consumer
