#include "remoting/objects/proxy_base.h"

#include <gtest/gtest.h>

namespace {

IQVInterop* const kInterop = reinterpret_cast<IQVInterop*>(0x1000);

TEST(ProxyBase, DefaultHoldsEmptyStringsAndNoInterop) {
    CQVProxyBase proxy;
    EXPECT_FALSE(proxy.GetFlag());
    EXPECT_EQ(u"", proxy.GetLocation());
    EXPECT_EQ(u"", proxy.GetContract());
    EXPECT_EQ(u"", proxy.GetObjectName());
    EXPECT_EQ(u"", proxy.GetLocationCopy());
    EXPECT_EQ(u"", proxy.GetContractCopy());
    EXPECT_EQ(u"", proxy.GetObjectCopy());
    EXPECT_EQ(nullptr, proxy.GetInterop());
}

// The contract comes as 8-bit text and is kept as the same characters in UTF-16.
TEST(ProxyBase, InitStoresEveryStringAndWidensTheContracts) {
    CQVProxyBase proxy;
    EXPECT_EQ(0, proxy.Init(kInterop, u"Server", "framework.updates.InstallationManager", u"InstallationManager",
                            u"Server", "unknown", u"unknown"));
    EXPECT_EQ(u"Server", proxy.GetLocation());
    EXPECT_EQ(u"framework.updates.InstallationManager", proxy.GetContract());
    EXPECT_EQ(u"InstallationManager", proxy.GetObjectName());
    EXPECT_EQ(u"Server", proxy.GetLocationCopy());
    EXPECT_EQ(u"unknown", proxy.GetContractCopy());
    EXPECT_EQ(u"unknown", proxy.GetObjectCopy());
    EXPECT_EQ(kInterop, proxy.GetInterop());
    EXPECT_FALSE(proxy.GetFlag());
}

// An embedded client proxy is re-aimed at every attach: the second Init wins.
TEST(ProxyBase, SecondInitReplacesEverything) {
    CQVProxyBase proxy;
    proxy.Init(kInterop, u"local", "user@example.com", u"TrayObject_1", u"local", "user@example.com",
               u"TrayObject_1");
    EXPECT_EQ(0, proxy.Init(nullptr, u"Server", "c", u"TrayObject_2", nullptr, nullptr, nullptr));
    EXPECT_EQ(u"Server", proxy.GetLocation());
    EXPECT_EQ(u"c", proxy.GetContract());
    EXPECT_EQ(u"TrayObject_2", proxy.GetObjectName());
    EXPECT_EQ(u"", proxy.GetLocationCopy());
    EXPECT_EQ(u"", proxy.GetContractCopy());
    EXPECT_EQ(u"", proxy.GetObjectCopy());
    EXPECT_EQ(nullptr, proxy.GetInterop());
}

}  // namespace
