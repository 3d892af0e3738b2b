// The endpoint and the synchronous client against the real service program
// in another process, in a fresh machine root, on a scaled clock.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "consumer_identity.h"
#include "consumer_service.h"
#include "remoting/message/interop_message.h"
#include "control_server.h"
#include "remoting/contracts/callback_requests.h"
#include "remoting/message/message_fields.h"
#include "service_clients.h"
#include "temp_machine_root.h"
#include "win/clock.h"
#include "win/com.h"
#include "win/qv_status.h"

namespace {

using namespace servicetest;
using qv::test::ChildProcess;
using qv::test::WaitUntil;

// Every clock call of this process runs 1000 times fast: the clock reads the
// factor at its first use, before any test runs.
const bool kScaledClock = (setenv(qv::clock::kScaleVariable, "1000", 1), true);

// Records what an event endpoint reports, in order.
class Events final : public IQVEndpointEvents {
public:
    // Adds to both lists under one lock, so a reader never sees a message in one and not in the
    // other.
    HRESULT OnMessage(IQVInteropMessage* message) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back("message " + qv::ToUtf8(qv::remoting::ReadMessageField(message, QVIM_FIELD_FUNCTION_NAME)));
        m_origins.push_back(qv::remoting::ReadMessageField(message, QVIM_FIELD_ORIGIN_CONDUIT));
        return S_OK;
    }
    HRESULT OnConduitEstablished(LPCWSTR conduit, IQVEndpoint*) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back("established " + qv::ToUtf8(conduit));
        return S_OK;
    }
    HRESULT OnConduitDestroyed(LPCWSTR conduit, IQVEndpoint*) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back("destroyed " + qv::ToUtf8(conduit));
        return S_OK;
    }
    // Hands out a copy, so a test can walk the entries while further callbacks add to the
    // original.
    std::vector<std::string> Entries() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    std::vector<std::u16string> Origins() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_origins;
    }
    // Counts the origins, because m_entries also holds the conduit reports: after "established"
    // and one message there are two entries but one message.
    std::size_t Messages() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_origins.size();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_entries;
    std::vector<std::u16string> m_origins;
};

// Each test gets its own machine root, in which the program is first registered and then started
// as a child process. Tests script the service and read its call record through the control
// socket, while their clients talk to it as COM callers.
class ServiceProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kScaledClock);
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // Registration is a separate run that has to end with 0 before the service starts, since
        // clients find the service through what it registers.
        ChildProcess registration(QV_CONSUMER_SERVICE_PROGRAM, {"/regserver"});
        ASSERT_EQ(registration.Wait(), 0);
        StartService();
    }
    void TearDown() override {
        StopService();
        CoUninitialize();
    }

    void StartService() {
        service = std::make_unique<ChildProcess>(QV_CONSUMER_SERVICE_PROGRAM, std::vector<std::string>{});
        // Blocks until the program prints its line, so that no test sends a command or connects to
        // a service that is still starting.
        ASSERT_EQ(service->ReadLine(), std::optional<std::string>("ready"));
    }
    // May be called twice: a test can stop the service itself, and TearDown then finds the pointer
    // null. A process that was killed gets no stop command and no check of its exit status.
    void StopService() {
        if (!service) return;
        if (service->IsRunning()) {
            Command("stop");
            EXPECT_EQ(service->Wait(), 0);
        }
        service.reset();
    }
    // A command that cannot be delivered fails the test without ending it, and the failure names
    // the line.
    std::string Command(const std::string& line) {
        std::string answer;
        EXPECT_TRUE(qv::consumer::SendControlCommand(qv::consumer::ControlSocketPath(), line, answer)) << line;
        return answer;
    }
    nlohmann::json Calls() { return nlohmann::json::parse(Command("calls")); }

    // Declared before the service, so it is destroyed after it and the process does not outlive
    // its folder.
    qv::test::TempMachineRoot root;
    std::unique_ptr<ChildProcess> service;
};

TEST_F(ServiceProgram, EventEndpointSendsReceivesStampedEventsAndReportsItsConduitInOrder) {
    // The value has to be there before the subscription, which reports the current value at once;
    // that report is the single message awaited below.
    Command(R"(save-value {"path":["TrayVisible"],"name":"TrayVisible","values":["true"]})");
    // Outlives the endpoint, which still reports the end of its conduit to it from inside the
    // block.
    Events events;
    {
        CQVCOMClientEndpoint endpoint;
        endpoint.SetAddress(u"Server");
        ASSERT_EQ(endpoint.BeginSession(u"Tray"), S_OK);
        ASSERT_EQ(endpoint.InitializeEndpoint(&events), S_OK);
        // Copied now, because the name is still needed for the comparison after ClearSession.
        const std::string conduit = qv::ToUtf8(endpoint.GetConduitName().Str());
        qvidl_framework::DataRepositoryProxy repository(&endpoint, CQVRemoteObject(u"DataRepository", u"Server"));
        CQVRemoteObject self(u"TrayObject_1", u"local");
        ASSERT_EQ(repository.DataSubscribe(&self, PathOf({u"TrayVisible"})), S_OK);
        // Events arrive by callback at a time of their own, so the test waits for the count before
        // it looks at the first origin.
        ASSERT_TRUE(WaitUntil([&] { return events.Messages() == 1; }));
        EXPECT_EQ(events.Origins()[0], endpoint.GetConduitName().Str());
        // A second connection of its own is refused and changes nothing.
        EXPECT_EQ(endpoint.InitializeEndpoint(&events), QV_E_ENDPOINT_ALREADY_CONNECTED);
        // Ends the connection before the entries are compared; the list is complete only with its
        // "destroyed" entry.
        endpoint.UninitializeEndpoint();
        endpoint.ClearSession();
        EXPECT_EQ(events.Entries(), (std::vector<std::string>{"established " + conduit, "message DataValuesUpdate",
                                                              "destroyed " + conduit}));
    }
    const nlohmann::json calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["method"], "DataSubscribe");
    EXPECT_EQ(calls[0]["conduit"], "Server");
}

TEST_F(ServiceProgram, PollingClientGetsItsAnswerAndASecondConnectIsRefused) {
    Command("url 204 https://help.example/204");
    UrlReceiver receiver;
    UrlClient client(&receiver, u"DispatcherManager");
    ASSERT_TRUE(Open(client, u"ServiceAssist"));
    const CStringW session = client.GetSessionId();
    // The refusal must leave the open conversation alone: the session id stays the same, and the
    // request below still gets its answer.
    EXPECT_EQ(client.Connect(), E_FAIL);
    EXPECT_EQ(client.GetSessionId(), session);
    CQVRemoteObject self(u"{receiver}", u"local");
    ASSERT_EQ(client.GetUrl(&self, 204, u"", u"", u"", 42), S_OK);
    client.Listen(1, 5000, 0, nullptr);
    EXPECT_EQ(receiver.urls, std::vector<std::u16string>{u"https://help.example/204"});
    // Nothing more comes: the time-out ends the wait (5 s pass in 5 ms).
    client.Listen(0, 5000, 0, nullptr);
    EXPECT_EQ(receiver.urls.size(), 1u);
    client.Disconnect();
}

TEST_F(ServiceProgram, ListenEndsOnItsStopFlag) {
    StateReceiver receiver;
    InstallationClient client(&receiver, u"InstallationManager");
    ASSERT_TRUE(Open(client, u"InstallProgress"));
    // This only stores the states. They are sent when ChainUninstall is called, so the first
    // Listen sees nothing of 11 and 12.
    Command("uninstall-sequence 11 12");
    CQVRemoteObject self(u"NoValueNeededHere", u"local");
    client.SubscribeToInstallationState(&self, 1000);
    struct Flag : CQVAutoStopListen {} flag;
    // The flag is raised only after the service has recorded the subscription, which is the first
    // and only call so far.
    std::thread stopper([&] {
        WaitUntil([&] { return Calls().size() == 1; });
        flag.SetStop(1);
    });
    // With no message count and no time-out, it is the flag that ends this wait.
    client.Listen(0, 0, 500, flag.StopFlag());
    stopper.join();
    EXPECT_EQ(receiver.states.size(), 1u);
    client.ChainUninstall();
    client.Listen(2, 0, 500, nullptr);
    // The 0 is the state reported on subscribing, as no install-state command set another; 11 and
    // 12 follow from the script.
    EXPECT_EQ(receiver.states, (std::vector<INT>{0, 11, 12}));
}

TEST_F(ServiceProgram, AnAbsentServiceCostsTenQuickAttemptsAndLeavesNoObject) {
    StopService();
    UrlClient client(nullptr, u"DispatcherManager");
    // The session is made by hand instead of through Open, so that the status of Connect itself
    // can be checked.
    client.CreateSessionId();
    const DWORD start = GetTickCount();
    EXPECT_EQ(client.Connect(), CO_E_SERVER_EXEC_FAILURE);
    // The tick count runs on the scaled clock too, so 9000 ticks pass in about 9 ms. The unsigned
    // difference stays right even if the counter wraps between the two readings.
    EXPECT_GE(GetTickCount() - start, 9000u);  // nine pauses of a second, on the scaled clock
    IQVInteropMessage* message = nullptr;
    EXPECT_EQ(client.Poll(&message), QV_E_ENDPOINT_NO_SERVICE);
    CQVRemoteObject self(u"x", u"local");
    EXPECT_EQ(client.GetUrl(&self, 1, u"", u"", u"", 0), S_OK);  // sends nothing, silently
}

TEST_F(ServiceProgram, AServiceThatDiesMidConversationFailsCallsWithoutHanging) {
    UrlClient client(nullptr, u"DispatcherManager");
    ASSERT_TRUE(Open(client, u"ServiceAssist"));
    service->Kill();
    // Waits until the process is really gone; a request sent before that could still be accepted.
    service->Wait();
    CQVRemoteObject self(u"x", u"local");
    EXPECT_EQ(client.GetUrl(&self, 1, u"", u"", u"", 0), QV_E_ENDPOINT_FORWARD_FAILED);
    IQVInteropMessage* message = nullptr;
    EXPECT_EQ(client.Poll(&message), RPC_E_SERVER_UNAVAILABLE);
    EXPECT_EQ(client.Listen(0, 0, 500, nullptr), S_OK);  // the failed poll ends the wait
    // With the pointer empty, TearDown has nothing left to stop.
    service.reset();
}

// Each fault the service injects, against a polling client and an event endpoint.
struct FaultCase {
    const char* fault;
    HRESULT sendStatus;   // of the request that triggers the answer
    HRESULT pollStatus;   // of the poll that fetches it (polling client)
    bool eventDelivered;  // whether the event endpoint hands the answer on
};

// A refused send leaves nothing to fetch. A damaged image lets the request succeed and shows only
// in the poll, or for an event endpoint as a message that does not arrive. One fault command arms
// one fault, so the next request in the same round is answered normally.
const FaultCase kFaults[] = {
    {"refuse-send", QV_E_ENDPOINT_FORWARD_FAILED, QV_E_ENDPOINT_NOTHING_WAITING, false},
    {"short-image", S_OK, QV_E_ENDPOINT_POLLED_IMAGE_INVALID, false},
    {"lying-size", S_OK, QV_E_ENDPOINT_POLLED_IMAGE_INVALID, false},
    {"not-bytes", S_OK, QV_E_ENDPOINT_POLLED_IMAGE_INVALID, false},
    // Whole in size: handed on, and the stub refuses the name it cannot read to its end.
    {"no-terminators", S_OK, S_OK, true},
};

TEST_F(ServiceProgram, ImageFaultsEndInAFailedStatusForAPollingClient) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.fault);
        UrlReceiver receiver;
        UrlClient client(&receiver, u"DispatcherManager");
        ASSERT_TRUE(Open(client, u"ServiceAssist"));
        EXPECT_EQ(Command(std::string("fault ") + c.fault), "ok");
        CQVRemoteObject self(u"{receiver}", u"local");
        EXPECT_EQ(client.GetUrl(&self, 204, u"", u"", u"", 1), c.sendStatus);
        IQVInteropMessage* message = nullptr;
        EXPECT_EQ(client.Poll(&message), c.pollStatus);
        // Only the no-terminators case gets here, since the other polls fail and leave the pointer
        // null. A message handed out by Poll belongs to the caller, who has to release it.
        if (message != nullptr) {
            EXPECT_EQ(client.HandleMessage(message), qvidl_framework::GetUrlListenerStub::kNotMine);
            message->Release();
        }
        EXPECT_TRUE(receiver.urls.empty());
        // The conversation goes on soundly after the fault.
        client.GetUrl(&self, 204, u"", u"", u"", 1);
        client.Listen(1, 5000, 0, nullptr);
        EXPECT_EQ(receiver.urls.size(), 1u);
        // Each round opens a client of its own, so the old conversation is closed first.
        client.Disconnect();
    }
}

TEST_F(ServiceProgram, ImageFaultsAreDroppedBeforeAnEventReachesTheSink) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.fault);
        Events events;
        CQVCOMClientEndpoint endpoint;
        endpoint.CreateSessionId();
        ASSERT_EQ(endpoint.InitializeEndpoint(&events), S_OK);
        qvidl_framework::DispatcherManagerProxy dispatcher(&endpoint, CQVRemoteObject(u"DispatcherManager", u"Server"));
        CQVRemoteObject self(u"{receiver}", u"local");
        Command(std::string("fault ") + c.fault);
        // For an event endpoint only the send has a status; what became of the answer shows in the
        // messages counted at the end.
        EXPECT_EQ(dispatcher.GetUrl(&self, 204, u"", u"", u"", 1), c.sendStatus);
        // A sound answer after the faulty one shows where the faulty one went.
        EXPECT_EQ(dispatcher.GetUrl(&self, 204, u"", u"", u"", 1), S_OK);
        // Answers arrive in order: once the sound one is in, the faulty one went before it.
        ASSERT_TRUE(WaitUntil([&] {
            const auto entries = events.Entries();
            return std::find(entries.begin(), entries.end(), "message OnGetUrlReply") != entries.end();
        }));
        endpoint.UninitializeEndpoint();
        // The sound answer always counts as one. Only no-terminators adds a second, because its
        // image is whole in size and is handed on.
        EXPECT_EQ(events.Messages(), c.eventDelivered ? 2u : 1u);
    }
}

TEST_F(ServiceProgram, ADroppedConnectionFailsTheSendAndEveryCallAfter) {
    UrlReceiver receiver;
    UrlClient client(&receiver, u"DispatcherManager");
    ASSERT_TRUE(Open(client, u"ServiceAssist"));
    Command("fault drop-connection");
    CQVRemoteObject self(u"{receiver}", u"local");
    EXPECT_EQ(client.GetUrl(&self, 204, u"", u"", u"", 1), QV_E_ENDPOINT_FORWARD_FAILED);
    IQVInteropMessage* message = nullptr;
    // The loss may reach the client a little after the failed send, so polling is repeated until
    // it reports the dead connection.
    EXPECT_TRUE(WaitUntil([&] { return client.Poll(&message) == RPC_E_SERVER_UNAVAILABLE; }));
    EXPECT_EQ(client.Listen(0, 0, 500, nullptr), S_OK);
    // Another client is served as before.
    UrlClient other(&receiver, u"DispatcherManager");
    ASSERT_TRUE(Open(other, u"ServiceAssist"));
    other.GetUrl(&self, 204, u"", u"", u"", 1);
    other.Listen(1, 5000, 0, nullptr);
    EXPECT_EQ(receiver.urls.size(), 1u);
}

TEST_F(ServiceProgram, AnEventFiredAfterTheClientWentFailsOnlyOnTheServiceSide) {
    // Declared outside the block so that it is still there to show that no event arrives after the
    // endpoint has gone.
    Events events;
    {
        CQVCOMClientEndpoint endpoint;
        endpoint.CreateSessionId();
        ASSERT_EQ(endpoint.InitializeEndpoint(&events), S_OK);
        qvidl_framework::DispatcherManagerProxy dispatcher(&endpoint, CQVRemoteObject(u"DispatcherManager", u"Server"));
        CQVRemoteObject self(u"{receiver}", u"local");
        dispatcher.GetUrl(&self, 204, u"", u"", u"", 1);
        // The ordinary answer has to be in before the fault is armed; the later check for exactly
        // one message relies on it.
        ASSERT_TRUE(WaitUntil([&] { return events.Messages() == 1; }));
        Command("fault event-after-disconnect");
        endpoint.UninitializeEndpoint();
        endpoint.ClearSession();
    }
    // Stays null until the service has recorded the late event, which happens on its side at some
    // moment after the disconnect.
    nlohmann::json fired;
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& call : Calls()) {
            if (call["method"] == "event-after-disconnect") fired = call;
        }
        return !fired.is_null();
    }));
    // A failed HRESULT is negative as a signed number, while the record holds it unsigned, hence
    // the cast.
    EXPECT_EQ(fired["status"], static_cast<DWORD>(RPC_E_SERVER_UNAVAILABLE));
    EXPECT_EQ(events.Messages(), 1u);
    EXPECT_EQ(Command("ping"), "ok");
}

TEST_F(ServiceProgram, TheControlCommandAndTheCallFileAgree) {
    UrlClient client(nullptr, u"DispatcherManager");
    ASSERT_TRUE(Open(client, u"ServiceAssist"));
    CQVRemoteObject self(u"x", u"local");
    client.GetUrl(&self, 9, u"a", u"b", u"c", 3);
    ChildProcess ctl(QV_CONSUMER_CTL_PROGRAM, {"calls"});
    const std::optional<std::string> answer = ctl.ReadLine();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(ctl.Wait(), 0);
    const nlohmann::json calls = nlohmann::json::parse(*answer);
    ASSERT_EQ(calls.size(), 1u);
    // The parts are joined by ~"" and only texts carry quotes: "x" and 9 become "x"~""9, and a
    // following "a" brings its own quotes after the separator.
    EXPECT_EQ(calls[0]["parameters"], R"("x"~""9~"""a"~"""b"~"""c"~""3)");
    std::ifstream file(qv::consumer::ServiceFolder() + "/calls.jsonl");
    std::string line;
    // The file holds one JSON object per line, so its first line alone must equal the first
    // element of the array the command returns.
    ASSERT_TRUE(std::getline(file, line));
    EXPECT_EQ(nlohmann::json::parse(line), calls[0]);
}

}  // namespace
