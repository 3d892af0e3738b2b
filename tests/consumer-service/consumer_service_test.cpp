/*
 * Sends requests through real clients and compares the answers with what the service recorded
 * about the calls. Values, URLs and states are scripted by command lines before the request that
 * asks for them, since a request is answered from what is set at that moment. Polling clients
 * collect their answers in Listen or Poll, so several requests can go out before the first answer
 * is fetched; an event endpoint gets them by callback instead. Two tests go around the clients:
 * one hands raw images to the COM object, the other gives a message straight to the core.
 */
#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "consumer_core.h"
#include "consumer_identity.h"
#include "consumer_object.h"
#include "consumer_service.h"
#include "in_process_service.h"
#include "remoting/message/interop_message.h"
#include "remoting/message/image_bytes.h"
#include "remoting/message/message_fields.h"
#include "service_clients.h"
#include "temp_machine_root.h"
#include "win/com.h"
#include "win/qv_status.h"
#include "win/utf.h"

namespace {

using namespace servicetest;
using qv::consumer::CallRecord;

// The service in the test's own process: clients still reach it over its
// socket, one connection per client.
class ConsumerService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(inProcess.Started());
    }
    // A snapshot, so calls arriving later do not change what a test is looking at.
    std::vector<CallRecord> Calls() { return service.Core().Calls().Snapshot(); }

    // The order of these members matters: the folder has to exist before the service starts and
    // outlive it, and the reference below is taken from inProcess, which must therefore be built
    // first.
    qv::test::TempMachineRoot root;
    qv::test::InProcessService inProcess;
    qv::consumer::ConsumerService& service = *inProcess;
};

TEST_F(ConsumerService, RepositoryReportsTheCurrentValueAtOnceAndEveryChangeAfter) {
    // Saved before anyone subscribes, so the subscription finds a value to report at once.
    EXPECT_EQ(service.Command(R"(save-value {"path":["TrayVisible"],"name":"TrayVisible","values":["true"]})"), "ok");
    DataReceiver receiver;
    RepositoryClient watcher(&receiver, u"DataRepository");
    ASSERT_TRUE(Open(watcher, u"InstallProgress"));
    CQVRemoteObject self(u"NONE{1F78DDA3-62AE-4763-8EBD-0CD5B2B4D081}", u"local");
    const auto path = PathOf({u"TrayVisible"});
    ASSERT_EQ(watcher.DataSubscribe(&self, path), S_OK);
    watcher.Listen(1, 0, 0, nullptr);
    ASSERT_EQ(receiver.received.size(), 1u);
    // The path arrives as one text with a slash after each part, so the single part TrayVisible
    // becomes "TrayVisible/".
    EXPECT_EQ(receiver.received[0].path, u"TrayVisible/");
    EXPECT_EQ(receiver.received[0].name, u"TrayVisible");
    EXPECT_EQ(receiver.received[0].values, std::vector<std::u16string>{u"true"});
    // The flag tells the report of the value already held from a later change: true here, false
    // after the save below.
    EXPECT_TRUE(receiver.initials[0]);

    // Has no receiver because it only writes; the change is reported to the watcher, on another
    // connection.
    RepositoryClient writer(nullptr, u"DataRepository");
    ASSERT_TRUE(Open(writer, u"Tray"));
    qvidl_framework::DataValue value;
    value.valueName = u"TrayVisible";
    value.values.AddTail(CStringW(u"false"));
    CQVRemoteObject caller(u"TrayObject_1", u"local");
    ASSERT_EQ(writer.DataSaveValue(&caller, path, value), S_OK);
    watcher.Listen(1, 0, 0, nullptr);
    ASSERT_EQ(receiver.received.size(), 2u);
    EXPECT_EQ(receiver.received[1].values, std::vector<std::u16string>{u"false"});
    EXPECT_FALSE(receiver.initials[1]);

    const std::vector<CallRecord> calls = Calls();
    // Only the subscription and the save are recorded; the polls made by Listen leave no entry.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].contract, "framework.DataRepository");
    EXPECT_EQ(calls[0].object, "DataRepository");
    EXPECT_EQ(calls[0].method, "DataSubscribe");
    // A path is written as a JSON list and a remote object as its quoted name, without its
    // conduit.
    EXPECT_EQ(calls[0].parameters, R"("NONE{1F78DDA3-62AE-4763-8EBD-0CD5B2B4D081}"~""["TrayVisible"])");
    EXPECT_EQ(calls[1].method, "DataSaveValue");
    EXPECT_NE(calls[0].connection, calls[1].connection);
}

TEST_F(ConsumerService, ActionBrokerRecordsTheRequestAndAnswersResult) {
    ResultReceiver receiver;
    BrokerClient client(&receiver, u"ActionBroker");
    ASSERT_TRUE(Open(client, u"QVSvcAssist"));
    CQVRemoteObject target(u"antimalware", u"Server");
    CQVRemoteObject source(u"QVSvcAssist", u"local");
    const auto path = PathOf({u"Framework", u"KELDO", u"Sweep", u"CustomOptions"});
    ASSERT_EQ(client.RequestActionWithDataPath(&target, &source, 3, path), S_OK);
    client.Listen(1, 0, 0, nullptr);
    ASSERT_EQ(receiver.results.size(), 1u);
    // The result carries the action number as text, so 3 comes back as "3", and names the target
    // of the request, not its source, as the sender.
    EXPECT_EQ(receiver.results[0].identifier, u"3");
    EXPECT_EQ(receiver.results[0].sender, u"antimalware");
    EXPECT_EQ(Calls().at(0).method, "RequestActionWithDataPath");
}

TEST_F(ConsumerService, InstallationStateAtOnceThenTheScriptedUninstall) {
    // Two separate settings: 23 is the state told on subscribing, 11 and 13 are held back until
    // ChainUninstall is called.
    service.Command("install-state 23");
    service.Command("uninstall-sequence 11 13");
    StateReceiver receiver;
    InstallationClient client(&receiver, u"InstallationManager");
    ASSERT_TRUE(Open(client, u"InstallProgress"));
    CQVRemoteObject self(u"NoValueNeededHere", u"local");
    ASSERT_EQ(client.SubscribeToInstallationState(&self, 1000), S_OK);
    client.Listen(1, 0, 0, nullptr);
    ASSERT_EQ(client.ChainUninstall(), S_OK);
    ASSERT_EQ(client.ReportProgress(u"id", 1, 2, u"copying", 0), S_OK);
    // Two messages are expected although two requests went out, because both come from the
    // uninstall; ReportProgress is recorded but sends nothing back.
    client.Listen(2, 0, 0, nullptr);
    EXPECT_EQ(receiver.states, (std::vector<INT>{23, 11, 13}));
    const std::vector<CallRecord> calls = Calls();
    // Subscription, uninstall and progress report in the order of the calls, so the report is at
    // index 2.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].method, "ReportProgress");
    EXPECT_EQ(calls[2].parameters, R"("id"~""1~""2~"""copying"~""0)");
    EXPECT_EQ(calls[2].status, S_OK);
}

TEST_F(ConsumerService, DispatcherManagerAnswersFromItsTable) {
    service.Command("url 204 https://help.example/page");
    UrlReceiver receiver;
    UrlClient client(&receiver, u"DispatcherManager");
    ASSERT_TRUE(Open(client, u"ServiceAssist"));
    CQVRemoteObject self(u"{receiver}", u"local");
    client.GetUrl(&self, 204, u"", u"", u"", 1);
    // 205 has no entry in the table. It is still answered, with an empty URL, and so Listen gets
    // the second message it waits for.
    client.GetUrl(&self, 205, u"", u"", u"", 1);
    client.Listen(2, 0, 0, nullptr);
    EXPECT_EQ(receiver.urls, (std::vector<std::u16string>{u"https://help.example/page", u""}));
}

// A client that never fetches costs the service a bounded queue: answers past
// it are refused, what was kept is still handed out in order.
TEST_F(ConsumerService, AClientThatDoesNotFetchHasABoundedQueue) {
    service.Command("url 204 https://help.example/page");
    UrlReceiver receiver;
    UrlClient client(&receiver, u"DispatcherManager");
    ASSERT_TRUE(Open(client, u"ServiceAssist"));
    CQVRemoteObject self(u"{receiver}", u"local");
    // Five more than the queue holds. A request past the bound still succeeds and is recorded;
    // only its answer is lost, so the caller cannot tell from the status.
    const std::size_t sent = qv::consumer::kLargestWaitingCount + 5;
    for (std::size_t i = 0; i < sent; ++i) ASSERT_EQ(client.GetUrl(&self, 204, u"", u"", u"", 1), S_OK);
    EXPECT_EQ(Calls().size(), sent);
    // Asks for exactly as many as were kept. Asking for all that were sent would wait for five
    // answers that never come, as no time-out is given.
    client.Listen(static_cast<LONG>(qv::consumer::kLargestWaitingCount), 0, 0, nullptr);
    EXPECT_EQ(receiver.urls.size(), qv::consumer::kLargestWaitingCount);
    IQVInteropMessage* more = nullptr;
    EXPECT_EQ(client.Poll(&more), QV_E_ENDPOINT_NOTHING_WAITING);
    // A poll that finds nothing leaves no message behind, so there is nothing to release.
    EXPECT_EQ(more, nullptr);
}

// The URL answers an event endpoint receives, by the object each is for.
class AnswersByCaller final : public IQVEndpointEvents {
public:
    // Each message is decoded with a receiver and stub of its own, so decoding needs no lock; the
    // lock covers only the shared map and count. An answer that cannot be decoded is kept under a
    // marker text, which matches no expected URL and so fails the comparison.
    HRESULT OnMessage(IQVInteropMessage* message) override {
        UrlReceiver receiver;
        qvidl_framework::GetUrlListenerStub stub(&receiver);
        const HRESULT hr = stub.Dispatch(message);
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::u16string caller = qv::remoting::ReadMessageField(message, QVIM_FIELD_OBJECT);
        m_answers[caller].push_back(SUCCEEDED(hr) && receiver.urls.size() == 1 ? receiver.urls[0] : u"(unreadable)");
        ++m_count;
        return S_OK;
    }
    HRESULT OnConduitEstablished(LPCWSTR, IQVEndpoint*) override { return S_OK; }
    HRESULT OnConduitDestroyed(LPCWSTR, IQVEndpoint*) override { return S_OK; }
    // Counts answers over all callers together, so a test can wait for a total without copying the
    // map.
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }
    std::map<std::u16string, std::vector<std::u16string>> Answers() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answers;
    }

private:
    std::mutex m_mutex;
    // A list for each caller, so an answer delivered twice shows up as an extra entry instead of
    // overwriting the first.
    std::map<std::u16string, std::vector<std::u16string>> m_answers;
    std::size_t m_count = 0;
};

TEST_F(ConsumerService, SixteenCallersInFlightOnOneEndpointEachGetTheirOwnAnswer) {
    constexpr int kCallers = 16;
    for (int i = 0; i < kCallers; ++i) {
        // Every caller asks for a number of its own, 300 to 315, so an answer that goes astray is
        // recognised: caller 7 must get the page ending in 307.
        service.Command("url " + std::to_string(300 + i) + " https://help.example/" + std::to_string(300 + i));
    }
    AnswersByCaller events;
    CQVCOMClientEndpoint endpoint;
    ASSERT_EQ(endpoint.CreateSessionId(), S_OK);
    ASSERT_EQ(endpoint.InitializeEndpoint(&events), S_OK);
    // Holds the threads back until the last has arrived; otherwise the first could be finished
    // before the last is started and the requests would not overlap.
    std::latch start(kCallers);
    // Starts as failures, so a thread that never stored its status is noticed. Each thread writes
    // only its own element, and the list is read after the joins, so no lock is needed.
    std::vector<HRESULT> sent(kCallers, E_FAIL);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run; everything else is shared by reference.
        callers.emplace_back([&, i] {
            // Each thread has its own proxy, so the endpoint is the only part of the sending side
            // they share.
            qvidl_framework::DispatcherManagerProxy dispatcher;
            dispatcher.AimAt(&endpoint, CQVRemoteObject(u"DispatcherManager", u"Server"));
            const CQVRemoteObject self(qv::ToUtf16("{caller-" + std::to_string(i) + "}").c_str(), u"local");
            start.arrive_and_wait();  // all sixteen go out together
            sent[i] = dispatcher.GetUrl(&self, 300 + i, u"", u"", u"", 1);
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(sent, std::vector<HRESULT>(kCallers, S_OK));
    // Waits for at least sixteen, so a surplus answer does not keep the wait going; the comparison
    // of the maps below would then show it.
    EXPECT_TRUE(qv::test::WaitUntil([&] { return events.Count() >= kCallers; }));
    std::map<std::u16string, std::vector<std::u16string>> expected;
    for (int i = 0; i < kCallers; ++i) {
        expected[qv::ToUtf16("{caller-" + std::to_string(i) + "}")] = {
            qv::ToUtf16("https://help.example/" + std::to_string(300 + i))};
    }
    EXPECT_EQ(events.Answers(), expected);
    endpoint.UninitializeEndpoint();
}

TEST_F(ConsumerService, SecurityCenterCallsAreRecorded) {
    using WscClient = CQVSynchronousClient<qvidl_framework::WscManagerProxy, qvidl_framework::WscManagerStub,
                                           qvidl_framework::WscManager>;
    // No receiver is needed, as these calls are checked only through the record.
    WscClient client(nullptr, u"WscManager");
    ASSERT_TRUE(Open(client, u"QVTrayClient"));
    ASSERT_EQ(client.EnableWscStatus(2), S_OK);
    ASSERT_EQ(client.UpdateASAVDefs(1), S_OK);
    const std::vector<CallRecord> calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].contract, "framework.WscManager");
    EXPECT_EQ(calls[0].conduit, "local");
    EXPECT_EQ(calls[0].parameters, "2");
    EXPECT_EQ(calls[1].method, "UpdateASAVDefs");
}

TEST_F(ConsumerService, ControlCommandsAndScenarios) {
    // A null answer stands for an error whose wording is not compared, because the text for
    // malformed JSON may come from the parser. The lines run in this order on one service, and
    // "calls" gives an empty list after "clear-calls".
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"ping", "ok"},
        {"fault refuse-send", "ok"},
        {"fault no-such-fault", "error unknown fault no-such-fault"},
        {"launch", "error unknown command launch"},
        {"save-value {\"name\":\"x\"}", "error a value needs a path and a name"},
        {"save-value not json", nullptr},
        {"clear-calls", "ok"},
        {"calls", "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string answer = service.Command(c.line);
        if (c.answer != nullptr) {
            EXPECT_EQ(answer, c.answer);
        } else {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(answer.rfind("error ", 0), 0u);
        }
    }
    // The fault armed in the second line is still there: neither the unknown fault name nor
    // clearing the calls touched it.
    EXPECT_EQ(service.Core().GetFaults().Armed(qv::consumer::Fault::RefuseSend), 1u);
    std::string error;
    // In a scenario each fault has a count, so not-bytes is armed twice, where the fault command
    // arms one.
    EXPECT_EQ(service.ApplyScenario(R"({"urls":{"7":"u"},"installationState":5,"faults":{"not-bytes":2}})", error),
              S_OK);
    EXPECT_EQ(service.Core().InstallationState(), 5);
    EXPECT_EQ(service.Core().GetFaults().Armed(qv::consumer::Fault::NotBytes), 2u);
    EXPECT_EQ(service.ApplyScenario(R"({"faults":{"melt":1}})", error), E_INVALIDARG);
    EXPECT_EQ(error, "unknown fault melt");
    // Text that is not JSON gives the same status as an unknown fault name, and does not throw.
    EXPECT_EQ(service.ApplyScenario("{", error), E_INVALIDARG);
}

TEST_F(ConsumerService, AnImageTooShortOrWithALyingSizeIsRefused) {
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(QV_CONSUMER_PROGID, &clsid), S_OK);
    IQVConsumer* consumer = nullptr;
    // The object is used directly because a client builds its own images, which are well formed,
    // and so could not send these.
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IQVConsumer, reinterpret_cast<void**>(&consumer)), S_OK);
    // Builds a byte array of the given length and writes the claimed size into its first four
    // bytes, so length and claim can be set apart.
    auto image = [](DWORD bytes, DWORD sizeField) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_UI1;
        v.parray = SafeArrayCreateVector(VT_UI1, 0, bytes);
        qv::remoting::WriteImageDword(static_cast<BYTE*>(v.parray->pvData), 0, sizeField);
        return v;
    };
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"text");
    const struct {
        const char* why;
        VARIANT data;
    } cases[] = {
        {"one byte short", image(1347, 1347)},
        {"size field says more", image(1400, 1401)},
        {"size field says less", image(1400, 1399)},
        {"a text", text},
    };
    // A copy is taken because the table is const and VariantClear changes its argument. The copy
    // shares the array or string with the table entry, so clearing it frees the data once, and
    // neither the table nor text may be cleared again.
    for (auto c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(consumer->ForwardData(c.data), E_INVALIDARG);
        VariantClear(&c.data);
    }
    consumer->Release();
    // The check comes before recording, so a refused image leaves no trace among the calls.
    EXPECT_TRUE(Calls().empty());
}

// The record holds each header field and the payload as the message readers
// give them, in UTF-8, whatever the text: not ASCII, a lone surrogate, a field
// filled to its end without a zero, a payload without its final zero.
TEST(ConsumerCoreRecord, KeepsTheTextsTheMessageReadersGive) {
    // Exactly as many units as the field has, which leaves no room for a final zero.
    const std::u16string full(QVIM_FIELD_OBJECT.units, u'o');
    const std::u16string texts[] = {u"framework.Ünknown", u"m\xD800x", full, u"conduit \x20AC"};
    // Pairs with texts by position, so the two lists have to be kept in the same order.
    const QVIM_FIELD fields[] = {QVIM_FIELD_CONTRACT, QVIM_FIELD_FUNCTION_NAME, QVIM_FIELD_OBJECT, QVIM_FIELD_CONDUIT};
    const char16_t payload[] = {u'"', u'\x00E9', u'"', u'~', u'1'};  // no final zero
    CQVInteropMessage* message = CQVInteropMessage::Create(sizeof(payload), payload);
    ASSERT_NE(message, nullptr);
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        // Writes into the image itself, low byte first, so that a lone surrogate or a field
        // without an end gets in just as given. The euro sign 20AC, for example, is stored as AC
        // 20.
        BYTE* at = message->GetInternalMessage() + fields[i].offset;
        // The second condition keeps a text inside its field; the full one ends exactly at the
        // limit.
        for (std::size_t u = 0; u < texts[i].size() && u < fields[i].units; ++u) {
            at[2 * u] = static_cast<BYTE>(texts[i][u]);
            at[2 * u + 1] = static_cast<BYTE>(texts[i][u] >> 8);
        }
    }
    qv::consumer::ConsumerCore core("");
    // The core is called without a connection, so the caller is made up here; 7 is the number that
    // has to turn up in the record.
    core.Receive(qv::consumer::Caller{nullptr, 7}, message);
    const std::vector<CallRecord> calls = core.Calls().Snapshot();
    ASSERT_EQ(calls.size(), 1u);
    using qv::remoting::ReadMessageField;
    EXPECT_EQ(calls[0].contract, qv::ToUtf8(ReadMessageField(message, QVIM_FIELD_CONTRACT)));
    // A fixed text beside the reader's result, so a mistake shared by reader and record would
    // still show: U+00DC becomes C3 9C in UTF-8.
    EXPECT_EQ(calls[0].contract, "framework.\xC3\x9Cnknown");
    // Compared with the reader only, because the name holds a lone surrogate, which has no proper
    // UTF-8 form.
    EXPECT_EQ(calls[0].method, qv::ToUtf8(ReadMessageField(message, QVIM_FIELD_FUNCTION_NAME)));
    EXPECT_EQ(calls[0].object, std::string(QVIM_FIELD_OBJECT.units, 'o'));
    EXPECT_EQ(calls[0].conduit, qv::ToUtf8(ReadMessageField(message, QVIM_FIELD_CONDUIT)));
    EXPECT_EQ(calls[0].parameters, qv::ToUtf8(qv::remoting::ReadMessagePayloadText(message)));
    // All five units are kept although no zero ends them, and U+00E9 becomes C3 A9.
    EXPECT_EQ(calls[0].parameters, "\"\xC3\xA9\"~1");
    EXPECT_EQ(calls[0].connection, 7u);
    // Released last, since the comparisons above still read from the message after the core has
    // received it.
    message->Release();
}

}  // namespace
