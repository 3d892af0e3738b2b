/*
 * Runs a synchronous client against a scripted service inside the test process. A proxy call such
 * as GetUrl leaves through the connected client, and the test takes the raw bytes from the
 * scripted consumer and reads them back as a message. In the other direction the test queues reply
 * images on that consumer, and Listen fetches them and passes them through the stub to the
 * listener. The client needs a session id and then Connect before a call or Listen, while
 * HandleMessage works without either.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "remoting/contracts/callback_requests.h"
#include "remoting/contracts/proxies.h"
#include "remoting/contracts/stubs.h"
#include "remoting/endpoint/synchronous_client.h"
#include "remoting/message/message_fields.h"
#include "scripted_consumer.h"
#include "temp_machine_root.h"

namespace {

using namespace endpointtest;
using qv::test::WaitUntil;

class UrlReceiver final : public qvidl_framework::GetUrlListener {
public:
    // The receiver lives on the test's stack, so its reference counts are constants and Release
    // can never delete it. It is declared before the client that points to it and so outlives it.
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return 0; }
    ULONG Release() override { return 0; }
    HRESULT OnGetUrlReply(CStringW* url) override {
        urls.push_back(url->Str());
        return S_OK;
    }
    std::vector<std::u16string> urls;
};

using UrlClient = CQVSynchronousClient<qvidl_framework::DispatcherManagerProxy, qvidl_framework::GetUrlListenerStub,
                                       qvidl_framework::GetUrlListener>;

// Takes over the caller's reference. The bytes, header included, are copied before Release because
// the buffer belongs to the message.
VARIANT ImageOf(IQVInteropMessage* message) {
    std::vector<BYTE> bytes(message->GetInternalMessage(), message->GetInternalMessage() + message->GetSize());
    message->Release();
    return BytesVariant(bytes);
}

VARIANT UrlReply(const char16_t* url) {
    IQVInteropMessage* message = nullptr;
    qvidl_framework::service::GetUrlListenerCallbacks::OnGetUrlReply({u"local", u"framework.GetUrlListener", u"x"},
                                                                     url, &message);
    return ImageOf(message);
}

class SynchronousClient : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }

    qv::test::TempMachineRoot root;
    ScriptedService service;
};

TEST_F(SynchronousClient, CallGoesStraightToTheServiceAndTheAnswerToTheListener) {
    UrlReceiver receiver;
    UrlClient client(&receiver, u"DispatcherManager");
    ASSERT_EQ(client.CreateSessionId(), S_OK);
    client.SetClientName(u"ServiceAssist");
    ASSERT_EQ(client.Connect(), S_OK);
    CQVRemoteObject self(u"{listener}", u"local");
    ASSERT_EQ(client.GetUrl(&self, 204, u"", u"", u"", 77), S_OK);

    ScriptedConsumer* served = nullptr;
    // The lambda stores the consumer while it polls, so served is set once the wait succeeds.
    ASSERT_TRUE(WaitUntil([&] { return (served = service.factory.Last()) != nullptr; }));
    const auto received = served->Received();
    ASSERT_EQ(received.size(), 1u);
    // Create takes a payload, so QVIM_OVERHEAD comes off the size and the header is skipped. The
    // header that was sent is then copied over the new one, so that the field readers see the sent
    // values.
    CQVInteropMessage* sent = CQVInteropMessage::Create(static_cast<DWORD>(received[0].size() - QVIM_OVERHEAD),
                                                        received[0].data() + QVIM_HEADER_SIZE);
    std::memcpy(sent->GetInternalMessage(), received[0].data(), QVIM_HEADER_SIZE);
    EXPECT_EQ(qv::remoting::ReadMessageField(sent, QVIM_FIELD_FUNCTION_NAME), u"GetUrl");
    EXPECT_EQ(qv::remoting::ReadMessageField(sent, QVIM_FIELD_CONDUIT), u"local");
    EXPECT_EQ(qv::remoting::ReadMessageField(sent, QVIM_FIELD_CONTRACT), u"framework.DispatcherManager");
    EXPECT_EQ(qv::remoting::ReadMessageField(sent, QVIM_FIELD_OBJECT), u"DispatcherManager");
    // Arguments are joined with "~": the object name in quotes, 204 after two quotes, three empty
    // strings as four quotes each, then 77.
    EXPECT_EQ(qv::remoting::ReadMessagePayloadText(sent), uR"("{listener}"~""204~""""~""""~""""~""77)");
    sent->Release();

    // A callback the stub does not know is refused and the wait goes on.
    IQVInteropMessage* other = nullptr;
    qvidl_framework::service::ReplyCallbacks::Result({u"local", u"framework.Reply", u"x"}, {}, &other);
    // The refused message is queued first, so the URL can reach the receiver only if Listen
    // carries on past it.
    served->QueueForPoll(ImageOf(other));
    served->QueueForPoll(UrlReply(u"https://help.example/204"));
    EXPECT_EQ(client.Listen(2, 0, 0, nullptr), S_OK);
    ASSERT_EQ(receiver.urls.size(), 1u);
    EXPECT_EQ(receiver.urls[0], u"https://help.example/204");
    EXPECT_EQ(client.Disconnect(), S_OK);
    served->Release();
}

TEST_F(SynchronousClient, WithoutAListenerACallbackIsDroppedQuietly) {
    UrlClient client(nullptr, u"DispatcherManager");
    client.CreateSessionId();
    ASSERT_EQ(client.Connect(), S_OK);
    ScriptedConsumer* served = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (served = service.factory.Last()) != nullptr; }));
    served->QueueForPoll(UrlReply(u"https://x"));
    EXPECT_EQ(client.Listen(1, 0, 0, nullptr), S_OK);
    served->Release();
}

TEST_F(SynchronousClient, HandleMessageIsTheStubs) {
    UrlReceiver receiver;
    UrlClient client(&receiver, u"DispatcherManager");
    IQVInteropMessage* other = nullptr;
    qvidl_framework::service::ReplyCallbacks::Result({u"local", u"framework.Reply", u"x"}, {}, &other);
    // The stub's own result comes back unchanged. The message still belongs to the caller, which
    // releases it.
    EXPECT_EQ(client.HandleMessage(other), qvidl_framework::GetUrlListenerStub::kNotMine);
    other->Release();
}

}  // namespace
