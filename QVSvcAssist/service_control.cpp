#include "service_control.h"

#include "logging/qv_log.h"
#include "win/clock.h"
#include "win/qv_status.h"
#include "win/service.h"

namespace qv::svcassist {

namespace {

constexpr DWORD kCategories = 0x200004;
constexpr DWORD kPollMs = 250;

// Closes a service or manager handle when it goes out of scope.
class ScopedService {
public:
    explicit ScopedService(SC_HANDLE handle) : handle_(handle) {}
    ~ScopedService() {
        if (handle_ != nullptr) CloseServiceHandle(handle_);
    }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;
    SC_HANDLE get() const { return handle_; }

private:
    SC_HANDLE handle_;
};

// The errors with which the manager still fills in the service's status.
bool StatusFilledOnError(DWORD error) {
    return error == ERROR_SERVICE_NOT_ACTIVE || error == ERROR_SERVICE_CANNOT_ACCEPT_CTRL ||
           error == ERROR_INVALID_SERVICE_CONTROL;
}

}  // namespace

HRESULT StopService(const std::u16string& name) {
    QVLOG(QV_LOG_DEBUG, kCategories, "StopService", u"Stopping %s...", name.c_str());
    ScopedService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    ScopedService service(manager.get() != nullptr ? OpenServiceW(manager.get(), name.c_str(), SERVICE_STOP) : nullptr);
    if (service.get() == nullptr) {
        QVLOG(QV_LOG_ERROR, kCategories, "StopService", u"Error!  Failed to open Service %s.", name.c_str());
        return S_OK;
    }
    SERVICE_STATUS status;
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        QVLOG(QV_LOG_ERROR, kCategories, "StopService", u"Error!  Failed to stop service %s.  GetLastError:%d",
              name.c_str(), static_cast<int>(GetLastError()));
    }
    return S_OK;
}

HRESULT WaitForServiceStop(const std::u16string& name, DWORD seconds) {
    QVLOG(QV_LOG_DEBUG, kCategories, "WaitForServiceStop", u"Waiting for %s to start...", name.c_str());
    HRESULT result = S_OK;
    DWORD state = SERVICE_RUNNING;
    const ULONGLONG maxTries = static_cast<ULONGLONG>(seconds) * 4;
    for (ULONGLONG tries = 0; state != SERVICE_STOPPED && tries < maxTries; ++tries) {
        if (tries > 0) {
            Sleep(kPollMs);
            QVLOG(QV_LOG_ERROR, kCategories, "WaitForServiceStop", u"Service is not yet stopped: %s.", name.c_str());
        }
        ScopedService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        ScopedService service(manager.get() != nullptr
                                  ? OpenServiceW(manager.get(), name.c_str(), SERVICE_INTERROGATE | SERVICE_QUERY_STATUS)
                                  : nullptr);
        if (service.get() == nullptr) {
            const DWORD error = GetLastError();
            QVLOG(QV_LOG_ERROR, kCategories, "WaitForServiceStop", u"Error!  Failed to open Service %s.  Error: %d",
                  name.c_str(), static_cast<int>(error));
            if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
                QVLOG(QV_LOG_ERROR, kCategories, "WaitForServiceStop", u"Error!  Service %s is not installed",
                      name.c_str());
                result = QV_E_SERVICE_NOT_INSTALLED;
                break;
            }
            continue;
        }
        SERVICE_STATUS status;
        if (ControlService(service.get(), SERVICE_CONTROL_INTERROGATE, &status)) {
            state = status.dwCurrentState;
        } else {
            const DWORD error = GetLastError();
            QVLOG(QV_LOG_ERROR, kCategories, "WaitForServiceStop",
                  u"Error!  Failed to query service status %s.  GetLastError:%d", name.c_str(), static_cast<int>(error));
            // A stopped service answers with an error and its status filled in.
            if (StatusFilledOnError(error)) state = status.dwCurrentState;
        }
    }
    // A service seen stopped on the last try has stopped, not timed out.
    if (state == SERVICE_STOPPED) {
        QVLOG(QV_LOG_DEBUG, kCategories, "WaitForServiceStop", u"%s is stopped. Continuing...", name.c_str());
        return S_OK;
    }
    if (FAILED(result)) {
        QVLOG(QV_LOG_ERROR, kCategories, "WaitForServiceStop",
              u"There was a fatal error while trying to stop service %s...", name.c_str());
        return result;
    }
    QVLOG(QV_LOG_ERROR, kCategories, "WaitForServiceStop",
          u"Error!  We stopped trying to wait for %s to stop due to a timeout.  Something is wrong here", name.c_str());
    return QV_E_SERVICE_STOP_TIMED_OUT;
}

HRESULT StartNamedService(const std::u16string& name) {
    QVLOG(QV_LOG_DEBUG, kCategories, "StartServiceW", u"Starting %s...", name.c_str());
    ScopedService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    ScopedService service(manager.get() != nullptr ? OpenServiceW(manager.get(), name.c_str(), SERVICE_START)
                                                   : nullptr);
    if (service.get() == nullptr) {
        QVLOG(QV_LOG_ERROR, kCategories, "StartServiceW", u"Error!  Failed to open Service %s.", name.c_str());
        return S_OK;
    }
    if (!StartServiceW(service.get(), 0, nullptr)) {
        QVLOG(QV_LOG_ERROR, kCategories, "StartServiceW", u"Error!  Failed to start service %s.  GetLastError:%d",
              name.c_str(), static_cast<int>(GetLastError()));
    }
    return S_OK;
}

}  // namespace qv::svcassist
