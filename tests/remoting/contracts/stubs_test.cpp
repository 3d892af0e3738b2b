// The generated stubs against callbacks written by hand from the interface
// definitions: payload in, handler arguments out; other names refused with
// the stub's own status.
#include "remoting/contracts/stubs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "contract_test_support.h"
#include "recording_listener.h"
#include "win/guid.h"

namespace {

using namespace qvidl_framework;
using qvidl_framework_licensing::GetDispatcherUserAccountListenerStub;
using qvidl_framework_updates::InstallationStateListenerStub;
using qvidl_framework_updates::PluginInfoListenerStub;
using qvidl_qcfcpp::ControllerStub;
using qvidl_TrayIdl::IdleClientStub;
using qvtest::MakeRequest;
using qvtest::MessageRef;
using qvtest::RecordingListener;

using Dispatch = std::function<HRESULT(RecordingListener*, IQVInteropMessage*)>;

// Each stub is wrapped once in a named object with a common signature. The tables refer to these
// objects by address, and that address also serves as the stub's identity when one test skips a
// stub's own rows. A second wrapper for the same stub would break that comparison.
const Dispatch kReply = [](RecordingListener* l, IQVInteropMessage* m) { return ReplyStub::Dispatch(l, m); };
const Dispatch kDataSubscriber = [](RecordingListener* l, IQVInteropMessage* m) {
    return DataSubscriberStub::Dispatch(l, m);
};
const Dispatch kInstallationState = [](RecordingListener* l, IQVInteropMessage* m) {
    return InstallationStateListenerStub::Dispatch(l, m);
};
const Dispatch kPluginInfo = [](RecordingListener* l, IQVInteropMessage* m) {
    return PluginInfoListenerStub::Dispatch(l, m);
};
const Dispatch kState = [](RecordingListener* l, IQVInteropMessage* m) { return StateListenerStub::Dispatch(l, m); };
const Dispatch kGetUrl = [](RecordingListener* l, IQVInteropMessage* m) { return GetUrlListenerStub::Dispatch(l, m); };
const Dispatch kAlertDataLink = [](RecordingListener* l, IQVInteropMessage* m) {
    return AlertDataLinkListenerStub::Dispatch(l, m);
};
const Dispatch kAccount = [](RecordingListener* l, IQVInteropMessage* m) {
    return GetDispatcherUserAccountListenerStub::Dispatch(l, m);
};
const Dispatch kIdleClient = [](RecordingListener* l, IQVInteropMessage* m) { return IdleClientStub::Dispatch(l, m); };
const Dispatch kController = [](RecordingListener* l, IQVInteropMessage* m) { return ControllerStub::Dispatch(l, m); };
const Dispatch kWscManager = [](RecordingListener* l, IQVInteropMessage* m) { return WscManagerStub::Dispatch(l, m); };

struct CallbackCase {
    const char* stub;
    // A pointer and not a copy: std::function objects cannot be compared with each other, but
    // their addresses can.
    const Dispatch* dispatch;
    const char16_t* method;
    const char16_t* payload;
    // The handler's name and arguments as the listener writes them down. Comparing this one text
    // checks both which handler ran and what it was given.
    const char16_t* call;
};

// In a payload the parameters are joined by a tilde and two double quotes, in a recorded call by a
// bar. So 12, a list, 99 and 7 arrive as four arguments of OnInstallationStateChange. Records are
// expected back with their members in the same order as sent. The account row sends its last flag
// as TRUE and expects true, so capital letters are accepted there.
const CallbackCase kCallbacks[] = {
    {"Reply", &kReply, u"Result", uR"({"errorCode":5,"extendedErrorInfo":"bad","identifier":"id","sender":"S"})",
     uR"(Result({"errorCode":5,"extendedErrorInfo":"bad","identifier":"id","sender":"S"}))"},
    {"DataSubscriber", &kDataSubscriber, u"DataValuesUpdate",
     uR"([{"dataValues":[{"updateType":0,"userTag":0,"valueName":"TrayVisible","valueType":3,"values":["true"],)"
     uR"("versionToken":-1}],"path":["TrayVisible"],"sequence":1}]~""true)",
     uR"(DataValuesUpdate([{"dataValues":[{"updateType":0,"userTag":0,"valueName":"TrayVisible","valueType":3,)"
     uR"("values":["true"],"versionToken":-1}],"path":["TrayVisible"],"sequence":1}]|true))"},
    {"InstallationStateListener", &kInstallationState, u"OnInstallationStateChange",
     uR"(12~""[{"code":1,"details":"d","eventType":2,"timeStamp":3}]~""99~""7)",
     uR"(OnInstallationStateChange(12|[{"code":1,"details":"d","eventType":2,"timeStamp":3}]|99|7))"},
    {"InstallationStateListener", &kInstallationState, u"OnInstallationProgress",
     uR"("a"~""5~"""b"~"""c"~""77)", uR"(OnInstallationProgress("a"|5|"b"|"c"|77))"},
    {"PluginInfoListener", &kPluginInfo, u"OnPluginInfoChange", uR"([{"pluginName":"p","state":2}]~""1~""5)",
     uR"(OnPluginInfoChange([{"pluginName":"p","state":2}]|1|5))"},
    {"StateListener", &kState, u"ServiceStateUpdate",
     uR"({"priority":1,"resolveActionData":"r","resolveActionId":2,"state":3,"stateObjectId":"o"})",
     uR"(ServiceStateUpdate({"priority":1,"resolveActionData":"r","resolveActionId":2,"state":3,"stateObjectId":"o"}))"},
    {"GetUrlListener", &kGetUrl, u"OnGetUrlReply", uR"("http://example.com/help")",
     uR"(OnGetUrlReply("http://example.com/help"))"},
    {"AlertDataLinkListener", &kAlertDataLink, u"AlertDataLinkChanged",
     uR"([{"alertId":"a","description":"","itemDataBaseId":1,"numGroupBy":0,"serializedActionsList":"",)"
     uR"("serializedCheckboxList":"","serializedDetailsList":"","serializedExpires":"","source":"s","stringId":"",)"
     uR"("timestamp":2,"title":"t"}]~""4~""1)",
     uR"(AlertDataLinkChanged([{"alertId":"a","description":"","itemDataBaseId":1,"numGroupBy":0,)"
     uR"("serializedActionsList":"","serializedCheckboxList":"","serializedDetailsList":"","serializedExpires":"",)"
     uR"("source":"s","stringId":"","timestamp":2,"title":"t"}]|4|1))"},
    {"AlertDataLinkListener", &kAlertDataLink, u"AlertDataLinkRemoved",
     uR"({"alertId":"a","childId":"c","grandchildId":"g","historyDrawer":true,"itemDataBaseId":1,)"
     uR"("notificationDrawer":false,"numUniqueChildren":2,"numUniqueGrandchildren":3,"parentId":"p","source":"s",)"
     uR"("timestamp":4,"userSID":"u"}~""6)",
     uR"(AlertDataLinkRemoved({"alertId":"a","childId":"c","grandchildId":"g","historyDrawer":true,)"
     uR"("itemDataBaseId":1,"notificationDrawer":false,"numUniqueChildren":2,"numUniqueGrandchildren":3,)"
     uR"("parentId":"p","source":"s","timestamp":4,"userSID":"u"}|6))"},
    {"AlertDataLinkListener", &kAlertDataLink, u"NumAlertDataLinks", u"3", u"NumAlertDataLinks(3)"},
    {"AlertDataLinkListener", &kAlertDataLink, u"AlertDataLinkEntriesCleared", u"2", u"AlertDataLinkEntriesCleared(2)"},
    {"GetDispatcherUserAccountListener", &kAccount, u"OnGetDispatcherUserAccountReply", uR"(true~""false~""TRUE)",
     u"OnGetDispatcherUserAccountReply(true|false|true)"},
    {"IdleClient", &kIdleClient, u"OnStandByInitiated", u"", u"OnStandByInitiated()"},
    {"IdleClient", &kIdleClient, u"OnStandByResume", u"", u"OnStandByResume()"},
    {"Controller", &kController, u"ExitRequest", u"", u"ExitRequest()"},
    {"WscManager", &kWscManager, u"RegisterWsc", uR"(1~""2~""true)", u"RegisterWsc(1|2|true)"},
    {"WscManager", &kWscManager, u"UpdateWscStatus", uR"(1~""2~""false~""3)", u"UpdateWscStatus(1|2|false|3)"},
    {"WscManager", &kWscManager, u"UnRegisterWsc", u"2", u"UnRegisterWsc(2)"},
    {"WscManager", &kWscManager, u"EnableWscStatus", u"0", u"EnableWscStatus(0)"},
    {"WscManager", &kWscManager, u"UpdateASAVDefs", u"1", u"UpdateASAVDefs(1)"},
    {"WscManager", &kWscManager, u"RetrieveCurWSCStatus", u"", u"RetrieveCurWSCStatus()"},
};

// The listener may be null, which one test uses on purpose. The message lives until the dispatch
// has returned, so a handler's arguments have to be recorded during the call.
HRESULT Deliver(const Dispatch& dispatch, RecordingListener* listener, const char16_t* method,
                std::u16string_view payload) {
    MessageRef message(MakeRequest(method, payload));
    return dispatch(listener, message.get());
}

TEST(ContractStubsTest, EveryCallbackReachesItsHandlerWithTheValuesSent) {
    // Fails when a row is added or lost without this number being changed along with it.
    EXPECT_EQ(std::size(kCallbacks), 21u);
    for (const CallbackCase& c : kCallbacks) {
        // The method name is narrowed character by character, which loses nothing because the
        // names in the table are plain ASCII. Rows of the same stub can be told apart only by this
        // part of the trace.
        SCOPED_TRACE(std::string(c.stub) + " " + std::string(c.method, c.method + std::char_traits<char16_t>::length(c.method)));
        RecordingListener listener;
        ASSERT_EQ(Deliver(*c.dispatch, &listener, c.method, c.payload), S_OK);
        // Has to stop on a mismatch, because the next line reads the first element.
        ASSERT_EQ(listener.calls.size(), 1u);
        EXPECT_EQ(listener.calls[0], c.call);
    }
}

// Each stub is offered the callbacks of all the others. Eleven stubs times 21 rows, less the 21
// pairings of a row with its own stub, make 210 refusals. The statuses differ from stub to stub,
// so a refusal also tells who gave it.
TEST(ContractStubsTest, OtherMethodNamesGetTheStubsOwnStatus) {
    const struct {
        const char* stub;
        const Dispatch* dispatch;
        // The values lie above the largest positive HRESULT, hence the casts; as signed numbers
        // they are negative and so count as failures.
        HRESULT notMine;
    } stubs[] = {
        {"Reply", &kReply, static_cast<HRESULT>(0x87FFE262)},
        {"DataSubscriber", &kDataSubscriber, static_cast<HRESULT>(0x87FFE226)},
        {"InstallationStateListener", &kInstallationState, static_cast<HRESULT>(0x87FFE174)},
        {"PluginInfoListener", &kPluginInfo, static_cast<HRESULT>(0x87FFE1A1)},
        {"StateListener", &kState, static_cast<HRESULT>(0x87FFE0A8)},
        {"GetUrlListener", &kGetUrl, static_cast<HRESULT>(0x87FFE155)},
        {"AlertDataLinkListener", &kAlertDataLink, static_cast<HRESULT>(0x87FFE2EB)},
        {"GetDispatcherUserAccountListener", &kAccount, static_cast<HRESULT>(0x87FFE1DC)},
        {"IdleClient", &kIdleClient, static_cast<HRESULT>(0x87FFE0F1)},
        {"Controller", &kController, static_cast<HRESULT>(0x87FFE09E)},
        {"WscManager", &kWscManager, static_cast<HRESULT>(0x87FFE06E)},
    };
    for (const auto& s : stubs) {
        SCOPED_TRACE(s.stub);
        for (const CallbackCase& c : kCallbacks) {
            // Compares addresses, not stub names. A stub may have several rows, such as the four
            // of AlertDataLinkListener, and all of them are skipped, leaving 17 for it to refuse.
            if (c.dispatch == s.dispatch) continue;
            RecordingListener listener;
            // The payload is valid for the stub it was written for, so the refusal can rest on the
            // method name alone.
            EXPECT_EQ(Deliver(*s.dispatch, &listener, c.method, c.payload), s.notMine);
            EXPECT_TRUE(listener.calls.empty());
        }
    }
}

// Covers other letter case, a trailing space, a name cut short and an empty name. None may be
// trimmed, folded or matched by its beginning.
TEST(ContractStubsTest, NamesAreComparedExactly) {
    // One listener is shared by all the attempts, so the single check at the end covers every one
    // of them.
    RecordingListener listener;
    for (const char16_t* name : {u"result", u"RESULT", u"Result ", u"Resul", u""}) {
        EXPECT_EQ(Deliver(kReply, &listener, name, uR"({"errorCode":1})"), static_cast<HRESULT>(0x87FFE262));
    }
    // A real callback name, but one of the idle client's: being known to some other stub must not
    // help it here.
    EXPECT_EQ(Deliver(kController, &listener, u"OnStandByResume", u""), static_cast<HRESULT>(0x87FFE09E));
    EXPECT_TRUE(listener.calls.empty());
}

// A stub calls its handler even when parameters cannot be read, with fresh values in their place,
// and still answers S_OK. This differs from the service's request decoders, which answer E_FAIL
// for a missing or mistyped parameter. Handlers must therefore expect zeros, empty texts and false
// flags that nobody sent.
TEST(ContractStubsTest, UnreadableParametersReachTheHandlerFresh) {
    const struct {
        const char* why;
        const Dispatch* dispatch;
        const char16_t* method;
        const char16_t* payload;
        // Shows how far a bad value reaches. A record that breaks at its second member loses the
        // first as well: errorCode 5 was sent, yet 0 arrives. Among parameters, those read before
        // the bad one are kept: 12, an empty list and 5 arrive, and only the last number falls
        // back to 0. A 0 sent as a flag counts as false, and a null string as an empty one.
        const char16_t* call;
    } cases[] = {
        {"a number where a record stands", &kReply, u"Result", u"17",
         uR"(Result({"errorCode":0,"extendedErrorInfo":"","identifier":"","sender":""}))"},
        {"a record broken half way", &kReply, u"Result", uR"({"errorCode":5,"extendedErrorInfo":1})",
         uR"(Result({"errorCode":0,"extendedErrorInfo":"","identifier":"","sender":""}))"},
        {"an empty payload", &kReply, u"Result", u"",
         uR"(Result({"errorCode":0,"extendedErrorInfo":"","identifier":"","sender":""}))"},
        {"a text where the last number stands", &kInstallationState, u"OnInstallationStateChange",
         uR"(12~""[]~""5~"""x")", u"OnInstallationStateChange(12|[]|5|0)"},
        // The reader does not pass over what it could not read: what follows stays fresh too.
        {"a text where the first number stands", &kInstallationState, u"OnInstallationStateChange",
         uR"("x"~""[]~""5~""6)", u"OnInstallationStateChange(0|[]|0|0)"},
        {"parameters missing at the end", &kInstallationState, u"OnInstallationProgress", uR"("a")",
         uR"(OnInstallationProgress("a"|0|""|""|0))"},
        {"a flag that is not one", &kDataSubscriber, u"DataValuesUpdate", uR"([]~""0)", u"DataValuesUpdate([]|false)"},
        {"a null string", &kGetUrl, u"OnGetUrlReply", u"null", uR"(OnGetUrlReply(""))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingListener listener;
        // Also S_OK for unreadable parameters, so this status alone does not tell a sender that
        // its values arrived.
        ASSERT_EQ(Deliver(*c.dispatch, &listener, c.method, c.payload), S_OK);
        ASSERT_EQ(listener.calls.size(), 1u);
        EXPECT_EQ(listener.calls[0], c.call);
    }
}

TEST(ContractStubsTest, TheHandlersAnswerIsNotTheStubs) {
    RecordingListener listener;
    // Makes the handler fail with a status the stub would not produce here, so the two answers
    // cannot be confused.
    listener.answer = E_OUTOFMEMORY;
    // S_OK says that the callback was recognised, not that the handler succeeded. The handler's
    // failure goes no further than the stub.
    EXPECT_EQ(Deliver(kGetUrl, &listener, u"OnGetUrlReply", uR"("u")"), S_OK);
    EXPECT_EQ(listener.calls.size(), 1u);
}

// A missing listener is not an error: a known method is accepted and nothing is called. The stub
// still tells its own names from foreign ones, as the last check shows, so whoever tries stubs in
// turn gets the same statuses with or without a listener.
TEST(ContractStubsTest, WithoutAListenerNobodyIsCalled) {
    for (const CallbackCase& c : kCallbacks) {
        EXPECT_EQ(Deliver(*c.dispatch, nullptr, c.method, c.payload), S_OK);
    }
    EXPECT_EQ(Deliver(kReply, nullptr, u"Other", u""), static_cast<HRESULT>(0x87FFE262));
}

// Here the stub is used as an object that keeps its listener, in place of the static form that is
// given one with each call. The listener is declared before the stub and so outlives it; the stub
// has only a pointer to it.
TEST(ContractStubsTest, AStubHoldsItsListener) {
    RecordingListener listener;
    GetUrlListenerStub stub;
    EXPECT_EQ(stub.GetListener(), nullptr);
    MessageRef message(MakeRequest(u"OnGetUrlReply", uR"("http://x/")"));
    EXPECT_EQ(stub.Dispatch(message.get()), S_OK);  // no listener: nothing happens
    stub.SetListener(&listener);
    // The same message is dispatched a second time, so the first dispatch must not have used it
    // up. Exactly one recorded call afterwards proves that the first attempt, made without a
    // listener, reached nobody.
    EXPECT_EQ(stub.Dispatch(message.get()), S_OK);
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0], uR"(OnGetUrlReply("http://x/"))");

    // The listener can also be given on construction, and reading it back has to work on a const
    // stub.
    const InstallationStateListenerStub held(&listener);
    EXPECT_EQ(held.GetListener(), &listener);
}

TEST(ContractStubsTest, InterfaceIdentifiers) {
    const struct {
        const char* name;
        // Bound by reference, so the interface's own constant is what gets compared. These values
        // are how callers ask for an interface, and changing one would make existing callers get
        // E_NOINTERFACE.
        const IID& iid;
        const char16_t* text;
    } cases[] = {
        {"Reply", IID_Reply, u"{8A8A87A9-1EF4-D929-011E-F4D929020000}"},
        {"DataSubscriber", IID_DataSubscriber, u"{8A8A87CF-1ED9-A2AD-011E-D9A360A20001}"},
        {"InstallationStateListener", qvidl_framework_updates::IID_InstallationStateListener,
         u"{504DF5E1-C781-49F0-8F1B-31A2DA43AB33}"},
        {"PluginInfoListener", qvidl_framework_updates::IID_PluginInfoListener,
         u"{3F49EE41-F62A-4B50-94A1-BE0198E84B03}"},
        {"StateListener", IID_StateListener, u"{BF37A625-EC5E-47C9-8615-680E0A93A89B}"},
        {"GetUrlListener", IID_GetUrlListener, u"{0B83B7A4-0E92-45B1-B7E6-02C318752EFC}"},
        {"AlertDataLinkListener", IID_AlertDataLinkListener, u"{7DEF28D4-4C27-4EDF-ADB6-70A0380BDEE0}"},
        {"GetDispatcherUserAccountListener", qvidl_framework_licensing::IID_GetDispatcherUserAccountListener,
         u"{BD9C0C70-81EB-4484-A2BE-950908A5C182}"},
        {"IdleClient", qvidl_TrayIdl::IID_IdleClient, u"{9865B717-CC0E-4825-BFC3-20B86523FF07}"},
        {"Controller", qvidl_qcfcpp::IID_Controller, u"{B77166DD-3D49-4C0F-847C-4DA71BC4D676}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IID expected{};
        // A text that does not parse ends the test here, before the zeroed identifier could be
        // compared and mistaken for a wrong constant.
        ASSERT_EQ(IIDFromString(c.text, &expected), S_OK);
        EXPECT_EQ(c.iid, expected);
    }
}

}  // namespace
