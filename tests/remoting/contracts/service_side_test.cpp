// The service side: requests decoded into their method and typed parameters,
// callbacks built the way the service sends them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "contract_test_support.h"
#include "proxy_cases.h"
#include "recording_listener.h"
#include "remoting/contracts/callback_requests.h"
#include "remoting/contracts/service_requests.h"
#include "remoting/contracts/stubs.h"

namespace {

using namespace qvtest::proxy_cases;
using qv::contracts::CallbackAddress;
using qvtest::MessageRef;
using qvtest::RecordingListener;

// What any decoder tells about a request.
struct Decoded {
    // The starting values are all wrong for a good request: failed, unknown, extra text present,
    // and -2, which is neither -1 for nothing unread nor a parameter index. A field the decoder
    // wrapper forgot to fill in would make the whole-request test fail instead of passing by luck.
    HRESULT status = E_FAIL;
    std::u16string method;
    bool known = false;
    int unreadParameter = -2;
    bool extraText = true;
};

// Each contract has its own request type, which a single map cannot hold. The type is deduced from
// the decode function and hidden inside the lambda, leaving one common signature that yields the
// fields every request type shares.
template <typename Request>
std::function<Decoded(IQVInteropMessage*)> With(HRESULT (*decode)(IQVInteropMessage*, Request&)) {
    return [decode](IQVInteropMessage* message) {
        // A new request for each call, so nothing decoded earlier can show through.
        Request request;
        Decoded decoded;
        decoded.status = decode(message, request);
        decoded.method = request.method.Str();
        // The call is a variant whose first alternative stands for no recognised method. Any index
        // above zero means that the name was matched to a parameter struct.
        decoded.known = request.call.index() != 0;
        decoded.unreadParameter = request.unreadParameter;
        decoded.extraText = request.extraText;
        return decoded;
    };
}

// Keyed by the contract name as the proxies write it into their route, since the test below looks
// decoders up by that text. A contract added to the proxy cases needs a row here, or its lookup
// fails.
const std::map<std::u16string, std::function<Decoded(IQVInteropMessage*)>> kDecoders = {
    {u"framework.DataRepository", With(qvidl_framework::service::DecodeDataRepositoryRequest)},
    {u"framework.ActionBroker", With(qvidl_framework::service::DecodeActionBrokerRequest)},
    {u"framework.AlertManager", With(qvidl_framework::service::DecodeAlertManagerRequest)},
    {u"framework.DispatcherManager", With(qvidl_framework::service::DecodeDispatcherManagerRequest)},
    {u"framework.ServiceStateManager", With(qvidl_framework::service::DecodeServiceStateManagerRequest)},
    {u"framework.updates.InstallationManager",
     With(qvidl_framework_updates::service::DecodeInstallationManagerRequest)},
    {u"framework.licensing.LicenseManager", With(qvidl_framework_licensing::service::DecodeLicenseManagerRequest)},
    {u"framework.WscManager", With(qvidl_framework::service::DecodeWscManagerRequest)},
    {u"TrayIdl.IdleClient", With(qvidl_TrayIdl::service::DecodeIdleClientRequest)},
    {u"qcfcpp.ObjectCategoryListener", With(qvidl_qcfcpp::service::DecodeObjectCategoryListenerRequest)},
    {u"qcfcpp.ConduitListener", With(qvidl_qcfcpp::service::DecodeConduitListenerRequest)},
    {u"qcfcpp.SessionListener", With(qvidl_qcfcpp::service::DecodeSessionListenerRequest)},
    {u"qcfcpp.PowerEventListener", With(qvidl_qcfcpp::service::DecodePowerEventListenerRequest)},
    {u"qcfcpp.TimeChangeListener", With(qvidl_qcfcpp::service::DecodeTimeChangeListenerRequest)},
};

// Runs one proxy call against a capture instead of a live connection and takes out the message it
// built. A failed call gives null, which callers have to check. The capture ends with this
// function, so the message must be taken from it before returning; callers put it in a MessageRef.
IQVInteropMessage* Send(const ProxyCase& c) {
    qv::contracts::CQVRequestCapture capture;
    return SUCCEEDED(c.call(&capture)) ? capture.Take() : nullptr;
}

// A round trip: whatever the proxies write, the service decoders must read back completely.
// Complete means all of the checks at the end together, because S_OK alone does not rule out text
// left over after the last parameter.
TEST(ContractServiceSideTest, EveryRequestAProxySendsDecodesWhole) {
    // Fourteen contracts have decoders. The fixed number makes adding or dropping one a deliberate
    // change, and it also catches a key entered twice, which the map would silently merge.
    EXPECT_EQ(kDecoders.size(), 14u);
    for (const ProxyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        MessageRef message(Send(c));
        ASSERT_NE(message.get(), nullptr);
        const auto decoder = kDecoders.find(c.route.contract);
        // Has to stop the test, since the next line uses the iterator and the end of the map must
        // not be dereferenced.
        ASSERT_NE(decoder, kDecoders.end());
        const Decoded decoded = decoder->second(message.get());
        EXPECT_EQ(decoded.status, S_OK);
        EXPECT_EQ(decoded.method, c.method);
        EXPECT_TRUE(decoded.known);
        EXPECT_EQ(decoded.unreadParameter, -1);
        EXPECT_FALSE(decoded.extraText);
    }
}

TEST(ContractServiceSideTest, DecodedParametersAreTyped) {
    // Relies on DataSaveValue staying the first proxy case. If the table is reordered, the variant
    // holds another alternative and the null check on the call below fails.
    MessageRef message(Send(kCases[0]));  // DataSaveValue
    qvidl_framework::service::DataRepositoryRequest request;
    ASSERT_EQ(qvidl_framework::service::DecodeDataRepositoryRequest(message.get(), request), S_OK);
    // get_if gives null when another method was decoded, so the mismatch is reported as a failed
    // assertion before any field is read.
    const auto* call = std::get_if<qvidl_framework::service::DataRepositoryRequest::DataSaveValue>(&request.call);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->caller, u"TrayObject_1");
    ASSERT_EQ(call->path.GetCount(), 1u);
    EXPECT_EQ(call->path.GetHead(), u"TrayVisible");
    EXPECT_EQ(call->value.valueName, u"TrayVisible");
    // A negative number has to survive the trip as well as the texts do.
    EXPECT_EQ(call->value.versionToken, -1);

    qvidl_framework::service::DispatcherManagerRequest url;
    // Parameters are joined by a tilde and two double quotes, and texts carry their own quotes.
    // The payload splits into "Tray", 204, "a", "b", "c" and 4242, so a text after a separator
    // shows three quotes in a row: two from the separator and one that opens the text.
    MessageRef get(qvtest::MakeRequest(u"GetUrl", uR"("Tray"~""204~"""a"~"""b"~"""c"~""4242)"));
    ASSERT_EQ(qvidl_framework::service::DecodeDispatcherManagerRequest(get.get(), url), S_OK);
    // Unlike get_if, std::get throws when the variant holds something else. The decode status was
    // asserted just above, so a throw here would mean that the name led to the wrong alternative.
    const auto& getUrl = std::get<qvidl_framework::service::DispatcherManagerRequest::GetUrl>(url.call);
    EXPECT_EQ(getUrl.listener, u"Tray");
    EXPECT_EQ(getUrl.actionId, 204);
    EXPECT_EQ(getUrl.first, u"a");
    EXPECT_EQ(getUrl.third, u"c");
    EXPECT_EQ(getUrl.processId, 4242);
}

// Status, unread index and extra text are separate findings. An unknown method fails with its own
// code and no unread parameter, a missing or mistyped parameter fails with its index, and a
// surplus parameter is only flagged while the status stays S_OK.
TEST(ContractServiceSideTest, FaultsAreReported) {
    using qvidl_framework_updates::service::DecodeInstallationManagerRequest;
    using qvidl_framework_updates::service::InstallationManagerRequest;
    const struct {
        const char* why;
        const char16_t* method;
        const char16_t* payload;
        HRESULT status;
        // Index of the first parameter that could not be read, counted from zero, or -1 for none.
        // With only "Tray" sent, parameter 0 is read and parameter 1 is missing, which gives 1.
        // With "id" followed by "one" where a number belongs, the answer is 1 again.
        int unread;
        // True when payload remains after reading stopped. That covers a third parameter after the
        // two expected, and also the mistyped case: the reader halts at "one" and leaves it and
        // everything behind it unread.
        bool extraText;
    } cases[] = {
        {"a method the contract lacks", u"Uninstall", u"", QV_E_SERVICE_UNKNOWN_METHOD, -1, false},
        {"a parameter too few", u"SubscribeToInstallationState", uR"("Tray")", E_FAIL, 1, false},
        {"a parameter too many", u"SubscribeToInstallationState", uR"("Tray"~""1000~""1)", S_OK, -1, true},
        {"a text where a number stands", u"ReportProgress", uR"("id"~"""one"~""2~"""t"~""0)", E_FAIL, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        MessageRef message(qvtest::MakeRequest(c.method, c.payload));
        InstallationManagerRequest request;
        EXPECT_EQ(DecodeInstallationManagerRequest(message.get(), request), c.status);
        // The name is kept even when the contract does not have it, so a caller can still tell
        // what was asked for.
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.unreadParameter, c.unread);
        EXPECT_EQ(request.extraText, c.extraText);
    }
}

// Each callback built by the service and handed to the stub of its interface.
struct BuiltCase {
    const char* name;
    // Writes a message for the given address through the out pointer. The test takes the pointer
    // over into a MessageRef.
    std::function<HRESULT(const CallbackAddress&, IQVInteropMessage**)> build;
    std::function<HRESULT(RecordingListener*, IQVInteropMessage*)> dispatch;
    // What RecordingListener is expected to note down: the handler's name, then its arguments
    // between brackets, separated by a bar.
    const char16_t* call;
};

// Gives every stub's dispatch one plain signature for the table. The call converts the recording
// listener to the interface the stub expects. Naming Stub::Dispatch directly in the table would be
// ambiguous, as the stubs also have a one-argument member of that name.
template <typename Stub>
HRESULT Through(RecordingListener* listener, IQVInteropMessage* message) {
    return Stub::Dispatch(listener, message);
}

// Argument values are picked so that a slip shows in the text: neighbours of the same type mostly
// differ, as in 1 and 2 for RegisterWsc, and some are negative, as the -3 of UpdateWscStatus. Two
// arguments written in the wrong order would then give a different call.
const BuiltCase kBuilt[] = {
    {"Result",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         qvidl_framework::ReplyResultParameter result;
         // Only two of the four fields are set. The expected text still lists all four, because
         // unset texts are written as empty and not left out.
         result.errorCode = -1;
         result.sender = u"Server";
         return qvidl_framework::service::ReplyCallbacks::Result(to, result, m);
     },
     Through<qvidl_framework::ReplyStub>,
     uR"(Result({"errorCode":-1,"extendedErrorInfo":"","identifier":"","sender":"Server"}))"},
    {"DataValuesUpdate",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         // The one package is left at its defaults, which shows how empty lists inside a record
         // travel: as empty brackets, not as missing members.
         CQVSerializableList<qvidl_framework::DataValuePackage> packages;
         packages.AddTail(qvidl_framework::DataValuePackage());
         return qvidl_framework::service::DataSubscriberCallbacks::DataValuesUpdate(to, packages, true, m);
     },
     Through<qvidl_framework::DataSubscriberStub>, uR"(DataValuesUpdate([{"dataValues":[],"path":[],"sequence":0}]|true))"},
    {"OnInstallationStateChange",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         // 1700000000000 does not fit in 32 bits, so a time narrowed anywhere between builder and
         // handler would come out as another number. The empty list must still take its place
         // between 13 and the time.
         return qvidl_framework_updates::service::InstallationStateListenerCallbacks::OnInstallationStateChange(
             to, 13, CQVSerializableList<qvidl_framework_updates::QVInstallationEvent>(), 1700000000000LL, 1, m);
     },
     Through<qvidl_framework_updates::InstallationStateListenerStub>, u"OnInstallationStateChange(13|[]|1700000000000|1)"},
    {"OnInstallationProgress",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         return qvidl_framework_updates::service::InstallationStateListenerCallbacks::OnInstallationProgress(
             to, u"a", 50, u"b", u"c", 9, m);
     },
     Through<qvidl_framework_updates::InstallationStateListenerStub>, uR"(OnInstallationProgress("a"|50|"b"|"c"|9))"},
    {"OnPluginInfoChange",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         return qvidl_framework_updates::service::PluginInfoListenerCallbacks::OnPluginInfoChange(
             to, CQVSerializableList<qvidl_framework_updates::QVPluginInfo>(), 2, 3, m);
     },
     Through<qvidl_framework_updates::PluginInfoListenerStub>, u"OnPluginInfoChange([]|2|3)"},
    {"ServiceStateUpdate",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         return qvidl_framework::service::StateListenerCallbacks::ServiceStateUpdate(
             to, qvidl_framework::QVServiceStateInfo(), m);
     },
     Through<qvidl_framework::StateListenerStub>,
     uR"(ServiceStateUpdate({"priority":0,"resolveActionData":"","resolveActionId":0,"state":0,"stateObjectId":""}))"},
    {"OnGetUrlReply",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         return qvidl_framework::service::GetUrlListenerCallbacks::OnGetUrlReply(to, u"http://x/", m);
     },
     Through<qvidl_framework::GetUrlListenerStub>, uR"(OnGetUrlReply("http://x/"))"},
    {"AlertDataLinkChanged",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         return qvidl_framework::service::AlertDataLinkListenerCallbacks::AlertDataLinkChanged(
             to, CQVSerializableList<qvidl_framework::QVAlertDataItem>(), 2, 1, m);
     },
     Through<qvidl_framework::AlertDataLinkListenerStub>, u"AlertDataLinkChanged([]|2|1)"},
    {"AlertDataLinkRemoved",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         qvidl_framework::QVAlertDataLinkItem item;
         // One of two similar flags is set and the other left false, so the text would give away a
         // mix-up between historyDrawer and notificationDrawer.
         item.historyDrawer = true;
         return qvidl_framework::service::AlertDataLinkListenerCallbacks::AlertDataLinkRemoved(to, item, 2, m);
     },
     Through<qvidl_framework::AlertDataLinkListenerStub>,
     uR"(AlertDataLinkRemoved({"alertId":"","childId":"","grandchildId":"","historyDrawer":true,"itemDataBaseId":0,)"
     uR"("notificationDrawer":false,"numUniqueChildren":0,"numUniqueGrandchildren":0,"parentId":"","source":"",)"
     uR"("timestamp":0,"userSID":""}|2))"},
    {"NumAlertDataLinks",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         return qvidl_framework::service::AlertDataLinkListenerCallbacks::NumAlertDataLinks(to, 7, m);
     },
     Through<qvidl_framework::AlertDataLinkListenerStub>, u"NumAlertDataLinks(7)"},
    {"AlertDataLinkEntriesCleared",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         return qvidl_framework::service::AlertDataLinkListenerCallbacks::AlertDataLinkEntriesCleared(to, 2, m);
     },
     Through<qvidl_framework::AlertDataLinkListenerStub>, u"AlertDataLinkEntriesCleared(2)"},
    {"OnGetDispatcherUserAccountReply",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         return qvidl_framework_licensing::service::GetDispatcherUserAccountListenerCallbacks::
             OnGetDispatcherUserAccountReply(to, true, true, false, m);
     },
     Through<qvidl_framework_licensing::GetDispatcherUserAccountListenerStub>,
     u"OnGetDispatcherUserAccountReply(true|true|false)"},
    {"OnStandByInitiated",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         return qvidl_TrayIdl::service::IdleClientCallbacks::OnStandByInitiated(to, m);
     },
     Through<qvidl_TrayIdl::IdleClientStub>, u"OnStandByInitiated()"},
    {"OnStandByResume",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         return qvidl_TrayIdl::service::IdleClientCallbacks::OnStandByResume(to, m);
     },
     Through<qvidl_TrayIdl::IdleClientStub>, u"OnStandByResume()"},
    {"ExitRequest",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         return qvidl_qcfcpp::service::ControllerCallbacks::ExitRequest(to, m);
     },
     Through<qvidl_qcfcpp::ControllerStub>, u"ExitRequest()"},
    {"RegisterWsc",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         return qvidl_framework::service::WscManagerCallbacks::RegisterWsc(to, 1, 2, true, m);
     },
     Through<qvidl_framework::WscManagerStub>, u"RegisterWsc(1|2|true)"},
    {"UpdateWscStatus",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         return qvidl_framework::service::WscManagerCallbacks::UpdateWscStatus(to, 1, 2, false, -3, m);
     },
     Through<qvidl_framework::WscManagerStub>, u"UpdateWscStatus(1|2|false|-3)"},
    {"UnRegisterWsc",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         return qvidl_framework::service::WscManagerCallbacks::UnRegisterWsc(to, 2, m);
     },
     Through<qvidl_framework::WscManagerStub>, u"UnRegisterWsc(2)"},
    {"EnableWscStatus",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         return qvidl_framework::service::WscManagerCallbacks::EnableWscStatus(to, 0, m);
     },
     Through<qvidl_framework::WscManagerStub>, u"EnableWscStatus(0)"},
    {"UpdateASAVDefs",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         return qvidl_framework::service::WscManagerCallbacks::UpdateASAVDefs(to, 1, m);
     },
     Through<qvidl_framework::WscManagerStub>, u"UpdateASAVDefs(1)"},
    {"RetrieveCurWSCStatus",
     [](const CallbackAddress& to, IQVInteropMessage** m) {
         return qvidl_framework::service::WscManagerCallbacks::RetrieveCurWSCStatus(to, m);
     },
     Through<qvidl_framework::WscManagerStub>, u"RetrieveCurWSCStatus()"},
};

// One address serves all the callbacks, whatever their interface: the stubs here are chosen by the
// table and not by the address in the message.
const CallbackAddress kTrayObject{u"local", u"TrayIdl.QVTrayContract", u"TrayObject_1"};

TEST(ContractServiceSideTest, EveryCallbackBuiltReachesItsHandler) {
    // Fails when a row is added or lost without this number being changed along with it.
    EXPECT_EQ(std::size(kBuilt), 21u);
    for (const BuiltCase& c : kBuilt) {
        SCOPED_TRACE(c.name);
        IQVInteropMessage* built = nullptr;
        ASSERT_EQ(c.build(kTrayObject, &built), S_OK);
        MessageRef message(built);
        // A builder could report S_OK and still leave the pointer null, so both are checked before
        // the message is dispatched.
        ASSERT_NE(message.get(), nullptr);
        // A new listener for each case, so that exactly one recorded call means this message
        // caused it.
        RecordingListener listener;
        EXPECT_EQ(c.dispatch(&listener, message.get()), S_OK);
        // Must stop on a mismatch, because the next line reads the first element.
        ASSERT_EQ(listener.calls.size(), 1u);
        EXPECT_EQ(listener.calls[0], c.call);
    }
}

TEST(ContractServiceSideTest, ABuiltCallbackCarriesItsAddressAndText) {
    IQVInteropMessage* built = nullptr;
    // The texts include the two awkward ones: an empty string and one with a real tab character in
    // it.
    ASSERT_EQ(qvidl_framework_updates::service::InstallationStateListenerCallbacks::OnInstallationProgress(
                  kTrayObject, u"Copying", 3, u"", u"x\ty", -1, &built),
              S_OK);
    MessageRef message(built);
    // Reads the message back without a stub, so the address and the raw payload are checked
    // themselves and not merely what a stub makes of them.
    const qvtest::SentRequest sent = qvtest::Read(message.get());
    EXPECT_EQ(sent.function, u"OnInstallationProgress");
    EXPECT_EQ(sent.conduit, u"local");
    EXPECT_EQ(sent.contract, u"TrayIdl.QVTrayContract");
    EXPECT_EQ(sent.object, u"TrayObject_1");
    // A raw literal, so the backslash and the t are two characters: the tab given above has been
    // escaped. The empty text is two quotes, which after the separator makes four in a row, while
    // 3 and -1 stand bare.
    EXPECT_EQ(sent.payload, uR"("Copying"~""3~""""~"""x\ty"~""-1)");
}

// Without an out pointer there is nowhere to hand the message over, so the builder has to refuse
// with E_POINTER and not write through null.
TEST(ContractServiceSideTest, BuildingNeedsSomewhereToPutTheMessage) {
    EXPECT_EQ(qvidl_qcfcpp::service::ControllerCallbacks::ExitRequest(kTrayObject, nullptr), E_POINTER);
}

}  // namespace
