/*
 * Checks the COM calls from apartment set-up to object creation and the lookup of class names. An
 * apartment belongs to a thread, so the Apartment tests run on threads of their own, while the
 * ComCreation fixture enters the multithreaded apartment before each test and leaves it
 * afterwards. Creation is tried against a factory registered by code, then against a class known
 * just from the registry, and the failures are told apart by their status codes.
 */
#include <gtest/gtest.h>

#include <thread>

#include "temp_machine_root.h"
#include "test_objects.h"
#include "win/com.h"
#include "win/registry.h"
#include "win/utf.h"

namespace {

using comtest::ChannelFactory;
using comtest::CLSID_TestChannel;
using comtest::IID_ITestChannel;
using comtest::ITestChannel;

// Runs `body` on a thread of its own, so each case starts without an apartment.
template <typename Body>
void OnFreshThread(Body body) {
    // Joined before returning, so the body's checks are finished and anything it captured by
    // reference is still alive.
    std::thread thread(body);
    thread.join();
}

TEST(Apartment, FirstCallSucceedsNestedOnesAnswerFalse) {
    OnFreshThread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        // S_FALSE still counts as a successful entry and needs its own CoUninitialize. The refused
        // change of mode does not count, so two calls balance the two entries.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        CoUninitialize();
        CoUninitialize();  // one too many does nothing
        // S_OK with the other mode shows that the thread had really left its apartment: still
        // inside, it would have got RPC_E_CHANGED_MODE.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
}

TEST(Apartment, CreationNeedsAnApartmentUnlessTheProcessHoldsTheMultithreadedOne) {
    OnFreshThread([] {
        // Starts out non-null, so the check below proves that a failed call clears the pointer.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(CLSID_TestChannel, nullptr, CLSCTX_ALL, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
    });
    // While one thread holds the multithreaded apartment, threads that never initialized COM
    // belong to it implicitly. The holder stays in it until done is set.
    std::thread holder;
    std::atomic<bool> holding{false}, done{false};
    holder = std::thread([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // Set after CoInitializeEx, so the main thread does not go on before the apartment exists.
        holding = true;
        while (!done) std::this_thread::yield();
        CoUninitialize();
    });
    while (!holding) std::this_thread::yield();
    OnFreshThread([] {
        void* object = nullptr;
        // The implicit multithreaded apartment: past the apartment test, to the class lookup.
        EXPECT_EQ(CoCreateInstance(CLSID_TestChannel, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
                  REGDB_E_CLASSNOTREG);
    });
    done = true;
    holder.join();
}

// TearDown runs before the members are destroyed, so the factory is still there when the thread
// leaves its apartment.
class ComCreation : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }

    qv::test::TempMachineRoot root;
    ChannelFactory factory;
};

TEST_F(ComCreation, InProcessClassRegisteredByCodeIsMadeByItsFactory) {
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestChannel, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    ITestChannel* channel = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestChannel, nullptr, CLSCTX_INPROC_SERVER, IID_ITestChannel,
                               reinterpret_cast<void**>(&channel)),
              S_OK);
    EXPECT_EQ(factory.live.load(), 1);
    IUnknown* other = nullptr;
    // The factory is found, but the object it makes does not offer IID_IClassFactory; the caller
    // gets the error and a null pointer.
    EXPECT_EQ(CoCreateInstance(CLSID_TestChannel, nullptr, CLSCTX_ALL, IID_IClassFactory,
                               reinterpret_cast<void**>(&other)),
              E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    channel->Release();
    // The count is expected to be 0 after both the caller's Release and this call, not after the
    // Release alone.
    factory.ForgetLast();
    EXPECT_EQ(factory.live.load(), 0);

    IUnknown* outer = channel;  // any pointer: aggregation is refused before use
    EXPECT_EQ(CoCreateInstance(CLSID_TestChannel, outer, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&other)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    // A cookie is good for one revocation. After it the class is unknown again, as the creation
    // below confirms.
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_TestChannel, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&other)),
              REGDB_E_CLASSNOTREG);
}

TEST_F(ComCreation, LocalServerClassWithoutRunningServerFailsToStart) {
    HKEY key = nullptr;
    // The braced text is CLSID_TestChannel in registry form. The key marks the class as having a
    // local server, but no server is running or named.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{6A1D2C55-0E43-4B6B-9D1E-0C4C8E2F6A03}\\LocalServer32", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    IUnknown* object = nullptr;
    // Asking for in-process servers alone passes over the LocalServer32 key, so the class counts
    // as not registered. With CLSCTX_ALL the key is found and the failure is that of starting the
    // server.
    EXPECT_EQ(CoCreateInstance(CLSID_TestChannel, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_TestChannel, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
              CO_E_SERVER_EXEC_FAILURE);
    EXPECT_EQ(object, nullptr);
}

TEST_F(ComCreation, ProgIdIsReadFromClassesRoot) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Test.Channel\\CLSID", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const std::u16string text = u"{6A1D2C55-0E43-4B6B-9D1E-0C4C8E2F6A03}";
    // The class id is the key's default value, hence the null name. The size is in bytes and
    // includes the terminator: 38 characters and one more, at 2 bytes each, make 78.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Broken.Channel\\CLSID", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    // A key that exists but holds no valid class id must give the same status as a missing key.
    const std::u16string broken = u"not a clsid";
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(broken.c_str()),
                   static_cast<DWORD>((broken.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);

    const struct {
        const char16_t* progId;
        HRESULT status;
        CLSID clsid;
    } cases[] = {
        {u"Test.Channel", S_OK, CLSID_TestChannel},
        {u"test.channel", S_OK, CLSID_TestChannel},  // registry names ignore case
        {u"Missing.Channel", CO_E_CLASSSTRING, GUID_NULL},
        {u"Broken.Channel", CO_E_CLASSSTRING, GUID_NULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qv::ToUtf8(c.progId));
        // Starts as a real class id, so the failing cases prove that it is overwritten with
        // GUID_NULL.
        CLSID clsid = CLSID_TestChannel;
        EXPECT_EQ(CLSIDFromProgID(c.progId, &clsid), c.status);
        EXPECT_TRUE(clsid == c.clsid);
    }
    // Null arguments have a status of their own, distinct from that of an unknown name.
    EXPECT_EQ(CLSIDFromProgID(nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
