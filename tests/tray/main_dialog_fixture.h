// The main window on the test's thread, its hub started against the
// simulated service in this process, with a recording alert listener and
// idle client registered under the tray's own names.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "consumer_identity.h"
#include "consumer_service.h"
#include "core/alert_listener.h"
#include "core/tray_session.h"
#include "remoting/contracts/server_bases.h"
#include "remoting/dispatcher/test_conduit_dispatcher.h"
#include "remoting/endpoint/com_client_endpoint.h"
#include "remoting/hub/interop_coclass.h"
#include "remoting/objects/idl_object_wrapper.h"
#include "temp_machine_root.h"
#include "ui/main_dialog.h"
#include "ui/tray_templates.h"
#include "win/com.h"
#include "win/dialog.h"
#include "win/message.h"
#include "win/window.h"

namespace qvtraytest {

// What the recording objects saw, in order.
class Journal {
public:
    void Add(std::string line) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.push_back(std::move(line));
    }
    // Returns a copy made under the lock, so a test can walk the lines while other threads add
    // more.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.clear();
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// One journal for the whole process, shared by the recording listener and idle client. SetUp
// clears it, since it outlives each test.
inline Journal& Seen() {
    static Journal journal;
    return journal;
}

// Replaces the listener's visible actions with journal lines, so no alert or dialog opens during a
// test.
class RecordingAlertListenerBase : public CQVTrayAlertListener {
public:
    HRESULT SendDispatcherAction(INT actionId, LPCWSTR data) override {
        // Null data is recorded as an empty text, which leaves a trailing space: action 7 without
        // data reads "SendDispatcherAction 7 ".
        Seen().Add("SendDispatcherAction " + std::to_string(actionId) + " " + qv::ToUtf8(data ? data : u""));
        return S_OK;
    }
    bool HasNotifications() override { return notifications.load(); }
    HRESULT DisplayNextVisibleAlert() override {
        Seen().Add("DisplayNextVisibleAlert");
        // Stored after the journal line, so a test interested in the thread waits for a non-zero
        // value here and not for the line.
        displayThread = ::GetCurrentThreadId();
        return S_OK;
    }
    // Made the process's listener without a hub.
    HRESULT Publish() { return OnStart(); }
    HRESULT Unpublish() { return OnStop(); }
    std::atomic<DWORD> displayThread{0};
    HRESULT ShowAlertTestDialog() override {
        Seen().Add("ShowAlertTestDialog");
        return S_OK;
    }
    // Scripts the answer of HasNotifications; atomic because the listener may be asked on another
    // thread than the test's.
    std::atomic<bool> notifications{false};
};
using RecordingAlertListener = CQVIDLObject<RecordingAlertListenerBase>;

class RecordingIdleClientBase : public qvidl_TrayIdl::QVIdleClientContractServerBase {
public:
    HRESULT OnStandByInitiated() override {
        Seen().Add("OnStandByInitiated");
        return S_OK;
    }
    HRESULT OnStandByResume() override {
        Seen().Add("OnStandByResume");
        return S_OK;
    }
};
using RecordingIdleClient = CQVIDLObject<RecordingIdleClientBase>;

// The window with its two seams scripted.
class ScriptedMainDialog : public CQVTrayMainDialog {
public:
    using CQVTrayMainDialog::CQVTrayMainDialog;

    // Confirms the exit unless a test sets another answer; exitDialogRuns tells whether the
    // question was asked at all.
    INT_PTR exitAnswer = kExitConfirmed;
    int exitDialogRuns = 0;
    bool progressShown = true;
    INT progressMode = 0;
    BOOL progressPending = FALSE;

protected:
    INT_PTR RunExitDialog() override {
        ++exitDialogRuns;
        return exitAnswer;
    }
    // Mode and pending are filled in even when progressShown is false, so a caller has to go by
    // the return value.
    bool TakeProgressDialogState(INT& mode, BOOL& pending) override {
        mode = progressMode;
        pending = progressPending;
        return progressShown;
    }
};

// Serves the calling thread's queue until `condition` holds or the
// diagnostic limit passes.
inline bool PumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // Each round empties the queue, then tests the condition, then the time. A limit of zero
    // therefore still serves the queue once, and a condition met in the last round counts as
    // success.
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        MSG message{};
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // A quit message posted by the window is dropped, so it neither ends this loop nor
            // waits for a later test.
            if (message.message == WM_QUIT) continue;
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (condition()) return true;
        // The wait that follows lasts at most 10 ms, because the condition may be changed by
        // another thread without any message arriving here.
        if (std::chrono::steady_clock::now() >= end) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

class MainDialogTest : public ::testing::Test {
protected:
    using Hub = CQVIDLObject<CQVInteropCoClass>;

    void SetUp() override {
        // These records belong to the process and may hold entries from earlier tests. TearDown
        // expects the refused calls to be empty, so they have to start empty.
        Seen().Clear();
        qv::messages::ClearRefusedTimerCalls();
        qv::ui::ClearRefusedDestroyCalls();
        qv::ui::ClearMessageBoxCalls();
        qv::tray::RegisterTrayTemplates();
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_EQ(qv::consumer::RegisterServer(u"QVConsumerService"), S_OK);
        qv::consumer::ServiceOptions options;
        options.controlSocket = false;
        ASSERT_EQ(m_service.Start(options), S_OK);

        ASSERT_EQ(m_dispatcher.Initialize(), S_OK);
        ASSERT_EQ(m_endpoint.CreateSessionId(), S_OK);
        m_endpoint.SetAddress(u"Server");
        m_endpoint.SetClientName(u"Tray");
        // The endpoint is complete, with session id, address and client name, before the
        // dispatcher gets it, and the dispatcher has it before the hub initializes.
        m_dispatcher.AddEndpoint(&m_endpoint);
        ASSERT_EQ(Hub::CreateInstance(&m_hub), S_OK);
        m_hub->AddRef();
        m_hub->SetConduitDispatcher(&m_dispatcher);
        m_hub->SetWaitLimit(20000);
        ASSERT_EQ(m_hub->Initialize(), S_OK);
        ASSERT_EQ(RecordingAlertListener::CreateInstance(&m_listener), S_OK);
        // The fixture keeps its own reference to both recording objects, so tests can read them
        // and TearDown can release them after the hub.
        m_listener->AddRef();
        ASSERT_EQ(m_hub->AddObject(m_listener->GetUnknown(), ListenerName().c_str(), u"local"), S_OK);
        ASSERT_EQ(RecordingIdleClient::CreateInstance(&m_idleClient), S_OK);
        m_idleClient->AddRef();
        ASSERT_EQ(m_hub->AddObject(m_idleClient->GetUnknown(), IdleClientName().c_str(), u"local"), S_OK);
        // Both objects are added before these transitions, so the hub takes them through its start
        // along with itself.
        for (LONG message : {QVINTEROPSTATEMESSAGE_PREINITIALIZE, QVINTEROPSTATEMESSAGE_INITIALIZE,
                             QVINTEROPSTATEMESSAGE_START}) {
            ASSERT_EQ(m_hub->TransitionState(message, 0, nullptr), S_OK);
        }
        // The listener becomes the process's instance only once its start has run; the window is
        // created after that, so it can find it.
        ASSERT_TRUE(PumpUntil([] { return CQVTrayAlertListener::Instance() != nullptr; }));

        m_module.Init(nullptr, nullptr);
        m_module.AddMessageLoop(&m_loop);
        m_dialog = new ScriptedMainDialog(m_hub, &m_module);
        ASSERT_NE(m_dialog->Create(nullptr), nullptr);
        m_dialog->SetIdleClientObjectName(IdleClientName().c_str());
    }

    // Also runs when an ASSERT in SetUp failed halfway, hence the null checks on whatever may not
    // have been created.
    void TearDown() override {
        if (m_dialog != nullptr) {
            // The window must go before its C++ object, which handles the window's messages, and
            // on this thread, which created it.
            if (::IsWindow(m_dialog->m_hWnd)) m_dialog->DestroyWindow();
            delete m_dialog;
        }
        // The queue keeps nothing a later test could take.
        PumpUntil([] { return true; }, std::chrono::milliseconds(0));
        m_module.RemoveMessageLoop();
        if (m_hub != nullptr) {
            // The hub stops while the endpoint is still attached. Only then is the endpoint
            // removed and the hub uninitialized.
            m_hub->TransitionState(QVINTEROPSTATEMESSAGE_STOP, 0, nullptr);
            m_dispatcher.RemoveEndpoint(&m_endpoint);
            m_hub->TransitionState(QVINTEROPSTATEMESSAGE_UNINITIALIZE, 0, nullptr);
            m_hub->Uninitialize();
            m_hub->Release();
        }
        m_dispatcher.Uninitialize();
        m_endpoint.ClearSession();
        if (m_listener != nullptr) m_listener->Release();
        if (m_idleClient != nullptr) m_idleClient->Release();
        m_service.Stop();
        CoUninitialize();
        // Checked last, so that calls refused during the teardown itself are caught too.
        EXPECT_TRUE(qv::messages::RefusedTimerCalls().empty());
        EXPECT_TRUE(qv::ui::RefusedDestroyCalls().empty());
    }

    static std::u16string ListenerName() { return qv::tray::SessionObjectName(qv::tray::kTrayAlertListenerPrefix); }
    static std::u16string IdleClientName() { return qv::tray::SessionObjectName(qv::tray::kIdleClientPrefix); }

    std::vector<qv::consumer::CallRecord> Calls() { return m_service.Core().Calls().Snapshot(); }
    std::vector<qv::consumer::CallRecord> CallsOf(const std::string& method) {
        std::vector<qv::consumer::CallRecord> found;
        for (const auto& call : Calls()) {
            if (call.method == method) found.push_back(call);
        }
        return found;
    }
    // A request that always reaches the service: once it is recorded, every
    // request made before it is recorded too.
    bool Fence() {
        // Counts first, so earlier cancels cannot satisfy the wait: with two on record it waits
        // for a third.
        const std::size_t before = CallsOf("CancelDownloading").size();
        m_dialog->PostMessage(QV_WM_CANCELDOWNLOADING);
        return PumpUntil([&] { return CallsOf("CancelDownloading").size() > before; });
    }

    // Declared first, so it exists before the service is constructed and is destroyed after it.
    qv::test::TempMachineRoot m_root;
    qv::consumer::ConsumerService m_service;
    CQVTestConduitDispatcher m_dispatcher;
    CQVCOMClientEndpoint m_endpoint;
    Hub* m_hub = nullptr;
    RecordingAlertListener* m_listener = nullptr;
    RecordingIdleClient* m_idleClient = nullptr;
    CAppModule m_module;
    CMessageLoop m_loop;
    ScriptedMainDialog* m_dialog = nullptr;
};

}  // namespace qvtraytest
