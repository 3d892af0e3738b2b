// The hosted-object model: creation, interface table, attach, the worker
// that runs requests in order, and the standard controller.
#include <gtest/gtest.h>

#include "../hub/hub_test_support.h"
#include "remoting/contracts/listeners.h"
#include "remoting/interop/send_only_interop.h"
#include "remoting/threads/standard_controller.h"

namespace {

using namespace qvtest;

// An interop face that counts its references and shutdown requests.
class CountingInterop : public CQVSendOnlyInterop {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (riid != IID_IQVInterop && riid != IID_IUnknown) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IQVInterop*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    // Only the count changes and nothing is deleted, because the tests keep this object on the
    // stack; the count can therefore still be read after it reaches 0.
    ULONG Release() override { return --references; }
    HRESULT SendRequest(IQVInteropMessage*) override { return S_OK; }
    HRESULT SendRequestEx(IQVInteropMessage*, DWORD) override { return S_OK; }
    HRESULT RequestShutdown() override {
        ++shutdowns;
        // A failure on purpose: the controller test needs it to show that the hub's answer does
        // not reach the caller of ExitRequest.
        return E_FAIL;
    }
    std::atomic<ULONG> references{0};
    std::atomic<int> shutdowns{0};
};

TEST(HostedObjectTest, CreateInstanceRefusesANullOutPointerAndHandsOutNoReference) {
    EXPECT_EQ(RecordingObject::CreateInstance(nullptr), E_POINTER);
    const LONG locks = CAtlModuleLock::GetLockCount();
    RecordingObject* object = nullptr;
    ASSERT_EQ(RecordingObject::CreateInstance(&object), S_OK);
    // The module lock count stands in for the object's lifetime. It rises by one at creation,
    // while the reference count is still 0, so the first AddRef returns 1. The Release back to 0
    // must destroy the object, which shows as the lock count returning to its starting value.
    EXPECT_EQ(CAtlModuleLock::GetLockCount(), locks + 1);
    EXPECT_EQ(object->AddRef(), 1u);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(CAtlModuleLock::GetLockCount(), locks);
}

TEST(HostedObjectTest, QueryInterfaceAnswersItsTable) {
    Ref<RecordingObject> object(NewRecordingObject(nullptr, u"o"));
    const struct {
        const char* name;
        IID iid;
        HRESULT expected;
    } cases[] = {
        {"IUnknown", IID_IUnknown, S_OK},
        {"IQVIDLObject", IID_IQVIDLObject, S_OK},
        {"pool events", IID_IQVThreadPoolMessageQueueEvents, S_OK},
        {"Controller", qvidl_qcfcpp::IID_Controller, S_OK},
        {"IQVInterop", IID_IQVInterop, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        void* face = nullptr;
        EXPECT_EQ(object->QueryInterface(c.iid, &face), c.expected);
        // A refused interface must leave the pointer null, and a granted one carries a reference
        // that is given back here; otherwise the object would outlive its Ref.
        EXPECT_EQ(face != nullptr, c.expected == S_OK);
        if (face != nullptr) static_cast<IUnknown*>(face)->Release();
    }
}

TEST(HostedObjectTest, AttachKeepsOneInteropReferenceAndUninitializeDropsIt) {
    CountingInterop first;
    CountingInterop second;
    Ref<RecordingObject> object(NewRecordingObject(nullptr, u"o"));
    const std::u16string guidName(object->m_objectName.GetString());
    // Before any Attach the name is the generated braced GUID, 38 characters long, and the
    // location is empty; Attach then replaces both.
    EXPECT_EQ(guidName.size(), 38u);
    EXPECT_EQ(object->m_location.GetLength(), 0);

    ASSERT_EQ(object->Attach(&first, u"local", u"first"), S_OK);
    EXPECT_EQ(first.references, 1u);
    ASSERT_EQ(object->Attach(&second, u"Server", u"second"), S_OK);
    // Attaching again without Uninitialize must release the earlier interop: first goes 1 to 0
    // while second goes 0 to 1.
    EXPECT_EQ(first.references, 0u);
    EXPECT_EQ(second.references, 1u);
    EXPECT_EQ(std::u16string(object->m_objectName.GetString()), u"second");
    EXPECT_EQ(std::u16string(object->m_location.GetString()), u"Server");
    EXPECT_EQ(object->Uninitialize(), S_OK);
    EXPECT_EQ(second.references, 0u);
    EXPECT_EQ(object->m_interop, nullptr);
}

TEST(HostedObjectTest, RequestsRunOnTheWorkerInArrivalOrderFromStartToStop) {
    Journal journal;
    Ref<RecordingObject> object(NewRecordingObject(&journal, u"o"));
    Ref<IQVInteropMessage> early(MakeMessage(u"local", u"o", u"Early"));
    EXPECT_EQ(object->ProcessRequest(early.get()), E_FAIL);  // no worker before Start
    // A refused request must leave no reference behind: the Ref holds one, so AddRef gives 2,
    // where a kept reference would have given 3.
    EXPECT_EQ(early->AddRef(), 2u);
    early->Release();

    ASSERT_EQ(object->Start(), S_OK);
    for (const char16_t* name : {u"A", u"B", u"C"}) {
        Ref<IQVInteropMessage> message(MakeMessage(u"local", u"o", name));
        // The local Ref ends with each pass, possibly before the worker gets to the message, so
        // the queue has to hold a reference of its own.
        EXPECT_EQ(object->ProcessRequest(message.get()), S_OK);
    }
    // Requests are handled on another thread, so the test waits for all three before it calls
    // Stop, and compares the journal only after Stop has returned.
    ASSERT_TRUE(qv::test::WaitUntil([&] { return object->handled == 3; }));
    EXPECT_EQ(object->Stop(), S_OK);
    const std::vector<std::u16string> expected = {u"o:Start", u"o:A", u"o:B", u"o:C", u"o:Stop"};
    EXPECT_EQ(journal.Lines(), expected);
    EXPECT_EQ(object->QVIDLError(1, 2), S_OK);
}

TEST(HostedObjectTest, UnhandledMethodsFallThroughTheStubsAndEndWithTheLastNotMineCode) {
    // Holder adds no method of its own, so a call named Result finds no handler and its failure
    // code has to come back as the result.
    class Holder : public qvidl_framework::DataSubscriberDefaultBase {};
    CQVIDLObject<Holder>* holder = nullptr;
    ASSERT_EQ(CQVIDLObject<Holder>::CreateInstance(&holder), S_OK);
    holder->AddRef();
    IQVInteropMessage* message = MakeMessage(u"local", u"h", u"Result");
    message->AddRef();  // the reference ProcessRequest would have taken
    EXPECT_EQ(holder->OnProcessThreadPoolMessage(message), static_cast<HRESULT>(0x87FFE226));
    EXPECT_EQ(message->Release(), 0u);
    holder->Release();
}

TEST(HostedObjectTest, ControllerAsksTheHubToShutDownAndAnswersZeroWhateverItSays) {
    CountingInterop interop;
    CQVIDLObject<CQVStandardController>* controller = nullptr;
    ASSERT_EQ(CQVIDLObject<CQVStandardController>::CreateInstance(&controller), S_OK);
    controller->AddRef();
    controller->Attach(&interop, u"local", CQVStandardController::kObjectName);
    EXPECT_EQ(controller->ExitRequest(), S_OK);
    EXPECT_EQ(interop.shutdowns, 1);
    // Uninitialize drops the reference to the interop, which is a local of this test, before the
    // controller itself is released.
    controller->Uninitialize();
    controller->Release();
}

}  // namespace
