// The generated server bases: callback defaults, stubs tried in the order of
// the interface table, the interfaces they answer for, their client proxy.
#include "remoting/contracts/server_bases.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "contract_test_support.h"
#include "win/guid.h"

namespace {

using namespace qvidl_TrayIdl;
using qvidl_framework::DataSubscriberDefaultBase;
using qvidl_qcfcpp::ControllerDefaultBase;
using qvtest::MakeRequest;
using qvtest::MessageRef;

// A server base made concrete the way the hosted-object model will: the
// IUnknown part counted here.
template <typename Base>
class Hosted : public Base {
public:
    // Interface lookup is left wholly to the base. A successful query is expected to count itself
    // through the AddRef below, which is how a test can see how many references were handed out.
    HRESULT QueryInterface(REFIID riid, void** object) override { return this->QueryCallbackInterface(riid, object); }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    // Starts at zero, and Release only counts down without deleting. Objects can therefore live on
    // the stack and be left with references open at the end of a test.
    ULONG references = 0;
};

// The tray object's base with the reply handled, as the tray object does.
class TrayObject : public Hosted<QVTrayContractServerBase> {
public:
    // Keeps the error code for the test and answers E_FAIL on purpose: an S_OK coming out of the
    // dispatch can then only be the stub's own status.
    HRESULT Result(qvidl_framework::ReplyResultParameter* result) override {
        results.push_back(result->errorCode);
        return E_FAIL;  // not the stub's answer
    }
    std::vector<INT> results;
};

HRESULT Dispatch(auto& object, const char16_t* method, std::u16string_view payload) {
    // The stubs receive a bare pointer, so the message reference has to stay in scope until
    // DispatchToStubs has returned.
    MessageRef message(MakeRequest(method, payload));
    return object.DispatchToStubs(message.get());
}

TEST(ContractServerBasesTest, ResultPassesTheEarlierStubsToReachTheReplyStub) {
    TrayObject tray;
    EXPECT_EQ(Dispatch(tray, u"Result", uR"({"errorCode":7,"extendedErrorInfo":"","identifier":"","sender":""})"), S_OK);
    ASSERT_EQ(tray.results.size(), 1u);
    EXPECT_EQ(tray.results[0], 7);
}

// A base tries its stubs in turn, and each refuses a foreign name with its own status, so the
// status that comes out tells which stub was asked last. The idle client ends with 0x87FFE262, the
// reply stub's status, and not with 0x87FFE0F1, the one of the idle client stub.
TEST(ContractServerBasesTest, AMethodNoStubKnowsEndsWithTheLastStubsStatus) {
    const struct {
        const char* base;
        // Each dispatch builds its own object, so no row depends on what an earlier one left
        // behind.
        std::function<HRESULT()> dispatch;
        HRESULT expected;
    } cases[] = {
        {"tray object", [] { TrayObject o; return Dispatch(o, u"Unknown", u""); }, static_cast<HRESULT>(0x87FFE262)},
        {"alert listener", [] { Hosted<QVTrayAlertListenerContractServerBase> o; return Dispatch(o, u"Unknown", u""); },
         static_cast<HRESULT>(0x87FFE2EB)},
        {"sign-in object", [] { Hosted<QVLoginObjectContractServerBase> o; return Dispatch(o, u"Unknown", u""); },
         static_cast<HRESULT>(0x87FFE262)},
        {"idle client", [] { Hosted<QVIdleClientContractServerBase> o; return Dispatch(o, u"ExitRequest", u""); },
         static_cast<HRESULT>(0x87FFE262)},
        {"alert holder", [] { Hosted<DataSubscriberDefaultBase> o; return Dispatch(o, u"Result", u""); },
         static_cast<HRESULT>(0x87FFE226)},
        {"controller", [] { Hosted<ControllerDefaultBase> o; return Dispatch(o, u"OnStandByResume", u""); },
         static_cast<HRESULT>(0x87FFE09E)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(c.dispatch(), c.expected);
    }
}

TEST(ContractServerBasesTest, DefaultCallbacksAnswerZero) {
    Hosted<QVIdleClientContractServerBase> idle;
    EXPECT_EQ(Dispatch(idle, u"OnStandByInitiated", u""), S_OK);
    EXPECT_EQ(idle.OnStandByResume(), S_OK);
    // Called directly with null: the default has to answer without reading its parameter.
    EXPECT_EQ(idle.Result(nullptr), S_OK);
    Hosted<ControllerDefaultBase> controller;
    EXPECT_EQ(Dispatch(controller, u"ExitRequest", u""), S_OK);
}

TEST(ContractServerBasesTest, AnswersForItsCallbackInterfacesOnly) {
    Hosted<QVTrayAlertListenerContractServerBase> listener;
    const IID answered[] = {qvidl_framework::IID_DataSubscriber, qvidl_framework::IID_Reply,
                            qvidl_framework::IID_GetUrlListener, qvidl_framework::IID_AlertDataLinkListener};
    for (const IID& iid : answered) {
        void* face = nullptr;
        EXPECT_EQ(listener.QueryInterface(iid, &face), S_OK);
        EXPECT_NE(face, nullptr);
    }
    // One reference for each of the four successful queries. This has to be checked before the
    // comparison below, whose extra query raises the count to five.
    EXPECT_EQ(listener.references, 4u);
    // With several interface bases in one object, each has its own address. The query must hand
    // out the same pointer as a static cast to Reply; another base's address would make callers go
    // through the wrong function table.
    EXPECT_EQ(static_cast<void*>(static_cast<qvidl_framework::Reply*>(&listener)),
              [&] { void* face = nullptr; listener.QueryInterface(qvidl_framework::IID_Reply, &face); return face; }());

    // Starts as a non-null pointer so that the null check afterwards proves the failed query
    // cleared it.
    void* face = &listener;
    EXPECT_EQ(listener.QueryInterface(qvidl_framework_updates::IID_PluginInfoListener, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(listener.QueryInterface(qvidl_framework::IID_Reply, nullptr), E_POINTER);
}

TEST(ContractServerBasesTest, ClientProxyHoldsTheObjectsOwnAddress) {
    Hosted<QVTrayMenuItemContractServerBase> item;
    EXPECT_TRUE(item.GetClientProxy().GetObjectName().IsEmpty());
    CQVIDLObjectProperties identity;
    // The second pass runs on the same item, so initialising again has to replace the name kept
    // from the first: Menu_1 must give way to Menu_2.
    for (const char16_t* name : {u"Menu_1", u"Menu_2"}) {
        identity.m_objectName = name;
        identity.m_location = u"local";
        ASSERT_EQ(item.InitClientProxy(identity), S_OK);
        // Only name and location are set in the identity above. The contract expected below is
        // therefore not something this test passes in.
        const CQVProxyBase& proxy = item.GetClientProxy();
        EXPECT_EQ(proxy.GetLocation(), u"local");
        EXPECT_EQ(proxy.GetContract(), u"user@example.com");
        EXPECT_EQ(proxy.GetObjectName(), name);
        EXPECT_EQ(proxy.GetLocationCopy(), u"local");
        EXPECT_EQ(proxy.GetContractCopy(), u"user@example.com");
        EXPECT_EQ(proxy.GetObjectCopy(), name);
        EXPECT_EQ(proxy.GetInterop(), nullptr);
    }
}

TEST(ContractServerBasesTest, ClassIdentifiers) {
    const struct {
        const char* name;
        // Bound by reference, so the comparison reads the class's own constant and not a copy made
        // for the table.
        const CLSID& clsid;
        const char16_t* text;
    } cases[] = {
        {"tray object", QVTrayContractServerBase::kClassId, u"{569DE461-4B55-40CE-AF2D-1D28C655D7BF}"},
        {"alert listener", QVTrayAlertListenerContractServerBase::kClassId, u"{F5B15EFD-136D-4B1E-9524-A54C161AEAD9}"},
        {"sign-in", QVLoginObjectContractServerBase::kClassId, u"{F16CD77C-B3FD-4D93-8FC9-524BBDE000C3}"},
        {"long operations", QVLongOperationHandlerContractServerBase::kClassId,
         u"{8EFDDA86-65C7-440B-9395-E31505EC28F0}"},
        {"menu item", QVTrayMenuItemContractServerBase::kClassId, u"{1533000C-10BD-4200-9C3A-D4D65CEB6FEA}"},
        {"idle client", QVIdleClientContractServerBase::kClassId, u"{412F8A04-1C83-4898-9976-D956B5D6F665}"},
        {"alert holder", DataSubscriberDefaultBase::kClassId, u"{8A8A87CF-1ED9-A2AD-011E-D9A360A20001}"},
        {"controller", ControllerDefaultBase::kClassId, u"{B77166DD-3D49-4C0F-847C-4DA71BC4D676}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLSID expected{};
        // A text that does not parse ends the test here, before a zeroed identifier could be
        // compared and reported as a mismatch.
        ASSERT_EQ(CLSIDFromString(c.text, &expected), S_OK);
        EXPECT_EQ(c.clsid, expected);
    }
}

}  // namespace
