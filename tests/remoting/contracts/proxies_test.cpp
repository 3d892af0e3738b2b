// The generated proxies against requests written by hand from the interface
// definitions: every method of every proxy, its header and its exact text.
#include "remoting/contracts/proxies.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "contract_test_support.h"
#include "proxy_cases.h"
#include "remoting/contracts/service/request_capture.h"

namespace {

using namespace qvidl_framework;
using namespace qvtest::proxy_cases;
using qvidl_qcfcpp::ConduitListenerProxy;
using qvtest::Strings;

TEST(ContractProxiesTest, EveryMethodSendsItsGoldenRequest) {
    EXPECT_EQ(std::size(kCases), 43u);
    for (const ProxyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        qv::contracts::CQVRequestCapture capture;
        ASSERT_EQ(c.call(&capture), S_OK);
        EXPECT_FALSE(capture.WasSentEx());
        qvtest::MessageRef message(capture.Take());
        ASSERT_NE(message.get(), nullptr);
        const qvtest::SentRequest sent = qvtest::Read(message.get());
        EXPECT_EQ(sent.function, c.method);
        EXPECT_EQ(sent.conduit, c.route.conduit);
        EXPECT_EQ(sent.contract, c.route.contract);
        EXPECT_EQ(sent.object, c.route.object);
        EXPECT_EQ(sent.originConduit, c.route.conduit);
        EXPECT_EQ(sent.originContract, c.route.contract);
        EXPECT_EQ(sent.originObject, c.route.object);
        EXPECT_EQ(sent.payload, c.payload);
        EXPECT_EQ(sent.payloadSize, (sent.payload.size() + 1) * sizeof(char16_t));
    }
}

TEST(ContractProxiesTest, NullObjectsAndScalarsSendTheirStandIns) {
    qv::contracts::CQVRequestCapture capture;
    DispatcherManagerProxy proxy(&capture, CQVRemoteObject(u"DispatcherManager", u"Server"));
    ASSERT_EQ(proxy.GetUrl(nullptr, static_cast<const INT*>(nullptr), static_cast<const CStringW*>(nullptr), nullptr,
                           nullptr, static_cast<const LONGLONG*>(nullptr)),
              S_OK);
    qvtest::MessageRef message(capture.Take());
    EXPECT_EQ(qvtest::Read(message.get()).payload, uR"(""~""0~""""~""""~""""~""0)");

    // A null flag is the integer 0, not false.
    DataRepositoryProxy repository(&capture, CQVRemoteObject(u"DataRepository", u"Server"));
    ASSERT_EQ(repository.SetPersistence(nullptr, Strings(), static_cast<const bool*>(nullptr)), S_OK);
    qvtest::MessageRef second(capture.Take());
    EXPECT_EQ(qvtest::Read(second.get()).payload, uR"(""~""[]~""0)");
}

TEST(ContractProxiesTest, ByAddressFormSendsTheValuesPointedAt) {
    qv::contracts::CQVRequestCapture capture;
    qvidl_framework_updates::InstallationManagerProxy proxy(&capture, u"InstallationManager");
    const CStringW id(u"id");
    const INT first = -1;
    const INT second = 2147483647;
    const CStringW text(u"a\"b");
    const LONGLONG value = -9000000000LL;
    ASSERT_EQ(proxy.ReportProgress(&id, &first, &second, &text, &value), S_OK);
    qvtest::MessageRef message(capture.Take());
    EXPECT_EQ(qvtest::Read(message.get()).payload, uR"("id"~""-1~""2147483647~"""a\"b"~""-9000000000)");
}

TEST(ContractProxiesTest, ExtraArgumentSendsThroughSendRequestEx) {
    qv::contracts::CQVRequestCapture capture;
    WscManagerProxy proxy(&capture, u"WscManager");
    ASSERT_EQ(proxy.EnableWscStatus(1, 1), S_OK);
    EXPECT_TRUE(capture.WasSentEx());
    EXPECT_EQ(capture.GetExtra(), 1u);
    qvtest::MessageRef message(capture.Take());
    EXPECT_EQ(qvtest::Read(message.get()).payload, u"1");
}

TEST(ContractProxiesTest, AimingFillsTheSixStrings) {
    qv::contracts::CQVRequestCapture capture;
    const struct {
        const char* kind;
        CQVProxyBase proxy;
        const char16_t* location;
        const char16_t* contract;
        const char16_t* object;
        const char16_t* locationCopy;
    } cases[] = {
        {"target", AlertManagerProxy(&capture, CQVRemoteObject(u"AlertManager", u"Server")), u"Server",
         u"framework.AlertManager", u"AlertManager", u"Server"},
        {"located", AlertManagerProxy(&capture, u"*", u"AlertManager"), u"*", u"framework.AlertManager",
         u"AlertManager", u"local"},
        {"local", ConduitListenerProxy(&capture, u"Watcher"), u"local", u"qcfcpp.ConduitListener", u"Watcher",
         u"local"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.proxy.GetInterop(), &capture);
        EXPECT_FALSE(c.proxy.GetFlag());
        EXPECT_EQ(c.proxy.GetLocation(), c.location);
        EXPECT_EQ(c.proxy.GetContract(), c.contract);
        EXPECT_EQ(c.proxy.GetObjectName(), c.object);
        EXPECT_EQ(c.proxy.GetLocationCopy(), c.locationCopy);
        EXPECT_EQ(c.proxy.GetContractCopy(), u"unknown");
        EXPECT_EQ(c.proxy.GetObjectCopy(), u"unknown");
    }
}

TEST(ContractProxiesTest, ReAimingSendsToTheNewObject) {
    qv::contracts::CQVRequestCapture capture;
    ConduitListenerProxy proxy;
    EXPECT_TRUE(proxy.GetObjectName().IsEmpty());
    for (const char16_t* listener : {u"First", u"Second"}) {
        ASSERT_EQ(proxy.AimAt(&capture, listener), S_OK);
        ASSERT_EQ(proxy.OnConduitEstablished(u"Server"), S_OK);
        qvtest::MessageRef message(capture.Take());
        EXPECT_EQ(qvtest::Read(message.get()).object, listener);
    }
}

TEST(ContractProxiesTest, SendFailureIsReturned) {
    DataRepositoryProxy proxy(nullptr, CQVRemoteObject(u"DataRepository", u"Server"));
    EXPECT_EQ(proxy.DataUnsubscribeAll(&kSelf), E_POINTER);
}

}  // namespace
