// The sign-in against the simulated service, in-process: the service, and a
// "tray" made of the endpoint, the conduit dispatcher, the hub and the
// sign-in object, which a test can stop and start again as the program would
// at a restart.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "call_log.h"
#include "connected_hub.h"
#include "consumer_service.h"
#include "core/login_object.h"
#include "remoting/objects/idl_object_wrapper.h"
#include "temp_machine_root.h"

namespace qvtraytest {

// The sign-in object with its attempt reachable by window handle, so a test
// can stand a plain window in for the dialog.
class TestableLoginObject : public CQVTrayLoginObject {
public:
    HRESULT AttemptWithWindow(LPCWSTR user, LPCWSTR password, bool rememberMe, HWND dialog) {
        return StartAttemptForWindow(CStringW(user), CStringW(password), rememberMe, dialog);
    }
};
using LoginObject = CQVIDLObject<TestableLoginObject>;

class SignInHarness {
public:
    SignInHarness();
    ~SignInHarness();

    void StartTray();
    void StopTray();

    LoginObject* Login() const { return m_login; }
    IQVInterop* Hub() const { return m_tray ? m_tray->hub : nullptr; }
    std::string Command(const std::string& line) { return m_service.Command(line); }
    std::vector<qv::consumer::CallRecord> Calls(const std::string& method);
    // Waits until a call of `method` whose parameters contain `text` arrived.
    bool WaitForCall(const std::string& method, const std::string& text = "");

private:
    qv::test::TempMachineRoot m_root;
    qv::consumer::ConsumerService m_service;
    std::unique_ptr<qv::test::ConnectedHub> m_tray;
    LoginObject* m_login = nullptr;
};

}  // namespace qvtraytest
