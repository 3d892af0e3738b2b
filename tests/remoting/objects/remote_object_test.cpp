/*
 * Checks the two ways to build a remote address: from a name and location, which are kept as given
 * with no interop, or from a hosted object's identity, which keeps its name and interop but is
 * placed at "local". Null strings become empty ones.
 */
#include "remoting/objects/remote_object.h"

#include <gtest/gtest.h>

#include <memory>

#include "remoting/objects/idl_object_properties.h"

namespace {

TEST(RemoteObject, FromNameAndLocationHasNoInterop) {
    static const struct {
        const char16_t* name;
        const char16_t* location;
        const char16_t* expectedName;
        const char16_t* expectedLocation;
    } cases[] = {
        {u"DataRepository", u"Server", u"DataRepository", u"Server"},
        {u"TrayObject_1", u"local", u"TrayObject_1", u"local"},
        {u"Anything", u"*", u"Anything", u"*"},
        {nullptr, nullptr, u"", u""},
    };
    for (const auto& c : cases) {
        CQVRemoteObject target(c.name, c.location);
        EXPECT_EQ(c.expectedName, target.m_objectName);
        EXPECT_EQ(c.expectedLocation, target.m_location);
        EXPECT_EQ(nullptr, target.m_interop);
    }
}

TEST(RemoteObject, FromHostedIdentityIsLocalWithItsInterop) {
    CQVIDLObjectProperties identity;
    identity.m_objectName = u"TrayObject_1";
    identity.m_location = u"Server";  // the address names the hosting process, whatever the identity says
    // A made-up address with no object behind it: the constructor may copy and compare it but must
    // not call through it.
    identity.m_interop = reinterpret_cast<IQVInterop*>(0x1000);
    CQVRemoteObject self(identity);
    EXPECT_EQ(u"TrayObject_1", self.m_objectName);
    EXPECT_EQ(u"local", self.m_location);
    EXPECT_EQ(identity.m_interop, self.m_interop);
}

TEST(RemoteObject, OwnedAndDeletedThroughItsBase) {
    // The unique_ptr deletes through CQVAutoBase, which therefore needs a virtual destructor.
    std::unique_ptr<CQVAutoBase> owned = std::make_unique<CQVRemoteObject>(u"DataRepository", u"Server");
    EXPECT_NE(nullptr, dynamic_cast<CQVRemoteObject*>(owned.get()));
}

}  // namespace
