/*
 * Runs the sign-in object against a service that lives in the test's own process. The constructor
 * brings up COM, registers the server and starts the service; the destructor stops the tray first,
 * then undoes those steps. In between, the tray can be stopped and started again while the service
 * and its call log carry on, so a test can play a restart.
 */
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
    m_tray = std::make_unique<qv::test::ConnectedHub>();
    ASSERT_TRUE(m_tray->Connect(u"Tray"));
    ASSERT_EQ(LoginObject::CreateInstance(&m_login), S_OK);
    // The harness's own reference, which keeps m_login valid whatever the hub does with the
    // object.
    m_login->AddRef();
    ASSERT_EQ(m_tray->hub->AddObject(m_login->GetUnknown(), u"TrayLoginObject_1", u"local"), S_OK);
    for (LONG message : {QVINTEROPSTATEMESSAGE_PREINITIALIZE, QVINTEROPSTATEMESSAGE_INITIALIZE,
                         QVINTEROPSTATEMESSAGE_START})
        ASSERT_EQ(m_tray->hub->TransitionState(message, 0, nullptr), S_OK);
}

void SignInHarness::StopTray() {
    if (!m_tray) return;
    const auto statuses = m_tray->Disconnect(true);
    EXPECT_EQ(statuses.stop, S_OK);
    EXPECT_EQ(statuses.uninitialize, S_OK);
    m_tray.reset();
    // The hub is gone by now, so this reference must be the last one.
    if (m_login != nullptr) {
        EXPECT_EQ(m_login->Release(), 0u);
    }
    m_login = nullptr;
}

std::vector<qv::consumer::CallRecord> SignInHarness::Calls(const std::string& method) {
    std::vector<qv::consumer::CallRecord> calls;
    for (auto& call : m_service.Core().Calls().Snapshot())
        if (call.method == method) calls.push_back(call);
    return calls;
}

bool SignInHarness::WaitForCall(const std::string& method, const std::string& text) {
    // Each poll searches a fresh snapshot; an empty `text` matches the first call of `method`.
    return qv::test::WaitUntil([&] {
        for (const auto& call : Calls(method))
            if (call.parameters.find(text) != std::string::npos) return true;
        return false;
    });
}

}  // namespace qvtraytest
