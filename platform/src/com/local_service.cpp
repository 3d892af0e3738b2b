/*
 * Creates an object whose class is served by a service, starting that service if needed. The
 * registry leads from the class to a service name, the service manager starts it, and creation is
 * then retried until it gives a result other than CO_E_SERVER_EXEC_FAILURE, the service stops or
 * the time limit runs out.
 */
#include "local_service.h"

#include <chrono>
#include <string>
#include <thread>

#include "transport/remote_object.h"
#include "win/guid.h"
#include "win/registry.h"
#include "win/service.h"
#include "win/utf.h"

namespace qv::com::detail {

namespace {

// Real time: a service starts in real time whatever clock the caller runs on.
constexpr std::chrono::seconds kStartLimit{30};
// With the 30 s limit this allows at most about 1500 attempts.
constexpr std::chrono::milliseconds kPollInterval{20};

// Any failed read gives an empty text, which callers treat as no entry.
std::u16string ReadText(const std::u16string& key, LPCWSTR value) {
    WCHAR text[260] = {};
    DWORD size = sizeof(text) - sizeof(WCHAR);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return {};
    return text;
}

std::u16string ServiceOf(REFCLSID clsid) {
    OLECHAR text[40] = {};
    StringFromGUID2(clsid, text, 40);
    const std::u16string appId = ReadText(u"CLSID\\" + std::u16string(text), u"AppID");
    return appId.empty() ? appId : ReadText(u"AppID\\" + appId, u"LocalService");
}

// The service's state, 0 when it cannot be read.
DWORD StateOf(SC_HANDLE service) {
    SERVICE_STATUS status;
    return QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
}

}  // namespace

HRESULT CreateThroughService(REFCLSID clsid, REFIID riid, void** object, HRESULT failed) {
    const std::u16string name = ServiceOf(clsid);
    if (name.empty()) return failed;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) return failed;
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_START | SERVICE_QUERY_STATUS);
    CloseServiceHandle(manager);
    if (service == nullptr) return failed;
    HRESULT hr = failed;
    // A service that is already running counts as started: it may have come up after the caller's
    // failed attempt, or still be starting.
    if (StartServiceW(service, 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING) {
        const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            hr = qv::transport::CreateRemoteObject(clsid, riid, object);
            // A stopped service ends the wait early. An unreadable state is 0, not
            // SERVICE_STOPPED, so polling goes on.
            if (hr != CO_E_SERVER_EXEC_FAILURE || StateOf(service) == SERVICE_STOPPED) break;
            std::this_thread::sleep_for(kPollInterval);
        }
    }
    CloseServiceHandle(service);
    return hr;
}

}  // namespace qv::com::detail
