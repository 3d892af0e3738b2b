#include "remoting/objects/proxy_base.h"

#include <gtest/gtest.h>

namespace {

IQVInterop* const kInterop = reinterpret_cast<IQVInterop*>(0x1000);

// The six routing strings of a proxy, in field order.
struct Routing {
    const char16_t* location;
    const char16_t* contract;
    const char16_t* object;
    const char16_t* locationCopy;
    const char16_t* contractCopy;
    const char16_t* objectCopy;
};

void ExpectRouting(const CQVProxyBase& proxy, const Routing& expected, IQVInterop* interop) {
    EXPECT_EQ(expected.location, proxy.GetLocation());
    EXPECT_EQ(expected.contract, proxy.GetContract());
    EXPECT_EQ(expected.object, proxy.GetObjectName());
    EXPECT_EQ(expected.locationCopy, proxy.GetLocationCopy());
    EXPECT_EQ(expected.contractCopy, proxy.GetContractCopy());
    EXPECT_EQ(expected.objectCopy, proxy.GetObjectCopy());
    EXPECT_EQ(interop, proxy.GetInterop());
    EXPECT_FALSE(proxy.GetFlag());
}

TEST(ProxyBase, DefaultHoldsEmptyStringsAndNoInterop) {
    CQVProxyBase proxy;
    ExpectRouting(proxy, {u"", u"", u"", u"", u"", u""}, nullptr);
}

// The contract comes as 8-bit text and is kept as the same characters in UTF-16.
TEST(ProxyBase, InitStoresEveryStringAndWidensTheContracts) {
    CQVProxyBase proxy;
    EXPECT_EQ(0, proxy.Init(kInterop, u"Server", "framework.updates.InstallationManager", u"InstallationManager",
                            u"Server", "unknown", u"unknown"));
    ExpectRouting(proxy,
                  {u"Server", u"framework.updates.InstallationManager", u"InstallationManager", u"Server", u"unknown",
                   u"unknown"},
                  kInterop);
}

// An embedded client proxy is re-aimed at every attach: the second Init wins.
TEST(ProxyBase, SecondInitReplacesEverything) {
    CQVProxyBase proxy;
    proxy.Init(kInterop, u"local", "user@example.com", u"TrayObject_1", u"local", "user@example.com",
               u"TrayObject_1");
    EXPECT_EQ(0, proxy.Init(nullptr, u"Server", "c", u"TrayObject_2", nullptr, nullptr, nullptr));
    ExpectRouting(proxy, {u"Server", u"c", u"TrayObject_2", u"", u"", u""}, nullptr);
}

}  // namespace
