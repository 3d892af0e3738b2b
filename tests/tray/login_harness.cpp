#include "login_harness.h"

#include <gtest/gtest.h>

#include "consumer_identity.h"
#include "win/com.h"

namespace qvtraytest {

SignInHarness::SignInHarness() {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(qv::consumer::RegisterServer(u"QVConsumerService"), S_OK);
    EXPECT_EQ(m_service.Start({}), S_OK);
}

SignInHarness::~SignInHarness() {
    StopTray();
    m_service.Stop();
    CoUninitialize();
}

void SignInHarness::StartTray() {
    m_dispatcher = std::make_unique<CQVTestConduitDispatcher>();
    ASSERT_EQ(m_dispatcher->Initialize(), S_OK);
    m_endpoint = std::make_unique<CQVCOMClientEndpoint>();
    ASSERT_EQ(m_endpoint->CreateSessionId(), S_OK);
    m_endpoint->SetAddress(u"Server");
    m_endpoint->SetClientName(u"Tray");
    m_dispatcher->AddEndpoint(m_endpoint.get());

    ASSERT_EQ(CQVIDLObject<CQVInteropCoClass>::CreateInstance(&m_hub), S_OK);
    m_hub->AddRef();
    m_hub->SetConduitDispatcher(m_dispatcher.get());
    m_hub->SetWaitLimit(20000);
    ASSERT_EQ(m_hub->Initialize(), S_OK);
    ASSERT_EQ(LoginObject::CreateInstance(&m_login), S_OK);
    m_login->AddRef();
    ASSERT_EQ(m_hub->AddObject(m_login->GetUnknown(), u"TrayLoginObject_1", u"local"), S_OK);
    for (LONG message : {QVINTEROPSTATEMESSAGE_PREINITIALIZE, QVINTEROPSTATEMESSAGE_INITIALIZE,
                         QVINTEROPSTATEMESSAGE_START})
        ASSERT_EQ(m_hub->TransitionState(message, 0, nullptr), S_OK);
}

void SignInHarness::StopTray() {
    if (m_hub == nullptr) return;
    EXPECT_EQ(m_hub->TransitionState(QVINTEROPSTATEMESSAGE_STOP, 0, nullptr), S_OK);
    m_dispatcher->RemoveEndpoint(m_endpoint.get());
    EXPECT_EQ(m_hub->TransitionState(QVINTEROPSTATEMESSAGE_UNINITIALIZE, 0, nullptr), S_OK);
    m_hub->Uninitialize();
    m_dispatcher->Uninitialize();
    m_endpoint->ClearSession();
    m_hub->Release();
    m_hub = nullptr;
    EXPECT_EQ(m_login->Release(), 0u);
    m_login = nullptr;
    m_endpoint.reset();
    m_dispatcher.reset();
}

std::vector<qv::consumer::CallRecord> SignInHarness::Calls(const std::string& method) {
    std::vector<qv::consumer::CallRecord> calls;
    for (auto& call : m_service.Core().Calls().Snapshot())
        if (call.method == method) calls.push_back(call);
    return calls;
}

bool SignInHarness::WaitForCall(const std::string& method, const std::string& text) {
    return qv::test::WaitUntil([&] {
        for (const auto& call : Calls(method))
            if (call.parameters.find(text) != std::string::npos) return true;
        return false;
    });
}

}  // namespace qvtraytest
