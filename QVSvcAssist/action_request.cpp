/*
 * Maps the command line to one action and sends the matching request to the action broker over a
 * short-lived connection. ChooseAction picks the action; RequestAction opens the session, hands
 * the client to Send and closes it again. The definition update carries a data package, the custom
 * scan a path, and the other two scans an empty list.
 */
#include "action_request.h"

#include "logging/qv_log.h"
#include "remoting/contracts/proxies.h"
#include "remoting/contracts/records.h"
#include "remoting/contracts/stubs.h"
#include "remoting/endpoint/synchronous_client.h"
#include "win/kernel.h"

namespace qv::svcassist {

namespace {

using BrokerClient =
    CQVSynchronousClient<qvidl_framework::ActionBrokerProxy, qvidl_framework::ReplyStub, qvidl_framework::Reply>;

// The action broker's numbers.
constexpr INT kDefinitionUpdateAction = 5;
constexpr INT kFullScanAction = 1;
constexpr INT kQuickScanAction = 2;
constexpr INT kCustomScanAction = 3;

// A definition update of both kinds with progress, for this process.
CQVSerializableList<qvidl_framework::DataValuePackage> DefinitionUpdateData() {
    // The request travels as text: serialized, it becomes the single entry of one data value, in
    // one package whose path stays empty.
    qvidl_framework::DefUpdateRequest request;
    request.bGetAsDef = true;
    request.bGetAvDef = true;
    request.bNeedProgress = true;
    request.nCurProcessId = static_cast<INT>(GetCurrentProcessId());
    std::u16string text;
    request.SerializeToString(text);

    qvidl_framework::DataValue value;
    value.values.AddTail(CStringW(text.c_str()));
    qvidl_framework::DataValuePackage package;
    package.dataValues.AddTail(value);
    CQVSerializableList<qvidl_framework::DataValuePackage> data;
    data.AddTail(package);
    return data;
}

// The custom scan is sent this path in place of data; the order of the components is the order in
// the path.
CQVSerializableList<CStringW> CustomScanPath() {
    CQVSerializableList<CStringW> path;
    for (const char16_t* component : {u"Framework", u"KELDO", u"Sweep", u"CustomOptions"}) {
        path.AddTail(CStringW(component));
    }
    return path;
}

// There is no default case, so a new Action sends nothing until it gets a case here.
void Send(BrokerClient& client, Action action) {
    const CQVRemoteObject requester(u"QVSvcAssist", u"local");
    const CQVRemoteObject antimalware(u"antimalware", u"Server");
    switch (action) {
        case Action::DefinitionUpdate: {
            const CQVRemoteObject updater(u"DefUpdateManager", u"Server");
            client.RequestActionWithData(&updater, &requester, kDefinitionUpdateAction, DefinitionUpdateData());
            break;
        }
        case Action::FullScan:
            client.RequestActionWithData(&antimalware, &requester, kFullScanAction,
                                         CQVSerializableList<qvidl_framework::DataValuePackage>());
            break;
        case Action::QuickScan:
            client.RequestActionWithData(&antimalware, &requester, kQuickScanAction,
                                         CQVSerializableList<qvidl_framework::DataValuePackage>());
            break;
        case Action::CustomScan:
            client.RequestActionWithDataPath(&antimalware, &requester, kCustomScanAction, CustomScanPath());
            break;
    }
}

}  // namespace

// The order of the tests is the precedence: "/full" together with "/quick" gives the full scan,
// and a command line with none of the three switches gives the custom scan.
Action ChooseAction(const CQVCommandLineParser& parser) {
    if (parser.IsParameterPresent(u"/update")) return Action::DefinitionUpdate;
    if (parser.IsParameterPresent(u"/full")) return Action::FullScan;
    if (parser.IsParameterPresent(u"/quick")) return Action::QuickScan;
    return Action::CustomScan;
}

void RequestAction(Action action) {
    // Built without a listener, since no reply is waited for.
    BrokerClient client(nullptr, u"ActionBroker");
    client.CreateSessionId();
    client.SetClientName(u"QVSvcAssist");
    if (SUCCEEDED(client.Connect())) {
        Send(client, action);
        client.Disconnect();
    } else {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_GENRL, "QVSvcAssist::RequestAction", u"The action broker cannot be reached.");
    }
    // Runs on both paths, because the session identifier is created before Connect is tried.
    client.ClearSession();
}

}  // namespace qv::svcassist
