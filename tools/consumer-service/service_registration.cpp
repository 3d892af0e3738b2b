/*
 * Installing and running as a service meet here. Installation replaces the service entry first and
 * then writes the registry values that tie the COM class to it. In a running program, state
 * reports go through one status handle, which stays null unless the process was started under the
 * service's name, so the same calls do nothing in a plain console run. A stop control goes from
 * the handler to the callback given at construction; the stopped state follows later, from
 * ReportStopped or at the latest from the destructor.
 */
#include "service_registration.h"

#include "consumer_identity.h"
#include "win/casefold.h"
#include "win/guid.h"
#include "win/registry.h"

namespace qv::consumer {

namespace {

constexpr DWORD kStopWaitHint = 5000;

class ScHandle {
public:
    explicit ScHandle(SC_HANDLE handle) : handle_(handle) {}
    ~ScHandle() {
        if (handle_ != nullptr) CloseServiceHandle(handle_);
    }
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    SC_HANDLE get() const { return handle_; }

private:
    SC_HANDLE handle_;
};

// Creates the key below HKEY_CLASSES_ROOT or opens the one that exists, so a repeated installation
// overwrites its values. The size counts bytes with the closing null: the 17 letters of the
// service name make (17 + 1) * 2 = 36.
LSTATUS WriteText(const std::u16string& key, LPCWSTR value, const std::u16string& text) {
    HKEY handle = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                                     nullptr);
    if (status != ERROR_SUCCESS) return status;
    status = RegSetValueExW(handle, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(handle);
    return status;
}

// The class's AppID names the service, so that creating the class starts it.
DWORD NameServiceOfClass() {
    // A GUID in braces takes 38 characters and a null, so 40 are enough.
    OLECHAR text[40] = {};
    StringFromGUID2(CLSID_QVConsumer, text, 40);
    const std::u16string id = text;
    LSTATUS status = WriteText(u"CLSID\\" + id, u"AppID", id);
    if (status == ERROR_SUCCESS) status = WriteText(u"AppID\\" + id, u"LocalService", kServiceName);
    return static_cast<DWORD>(status);
}

}  // namespace

DWORD InstallService(const std::u16string& programPath) {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (manager.get() == nullptr) return GetLastError();
    {
        // A new image replaces the registration; the state of a running
        // instance stays with the service manager.
        ScHandle existing(OpenServiceW(manager.get(), kServiceName, DELETE));
        // The handle must be closed before CreateServiceW below, hence the inner scope: a deleted
        // service keeps its name taken while handles to it are open. On a first installation the
        // handle is null and nothing is deleted.
        if (existing.get() != nullptr && !DeleteService(existing.get())) return GetLastError();
    }
    // Without the quotes a path with blanks could be split at the first blank and read as a
    // program and its arguments.
    const std::u16string image = u"\"" + programPath + u"\"";
    ScHandle service(CreateServiceW(manager.get(), kServiceName, kServiceName, SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                    image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (service.get() == nullptr) return GetLastError();
    return NameServiceOfClass();
}

// requestStop_ is set before the handler is registered, since a control may arrive as soon as
// registration succeeds.
ServiceReporter::ServiceReporter(std::function<void()> requestStop) : requestStop_(std::move(requestStop)) {
    const std::u16string name = qv::service::ServiceNameOfProcess();
    if (name.empty() || !qv::EqualsNoCase(name, kServiceName)) return;
    handle_ = RegisterServiceCtrlHandlerExW(kServiceName, &ServiceReporter::Handler, this);
}

ServiceReporter::~ServiceReporter() { ReportStopped(NO_ERROR); }

void ServiceReporter::ReportRunning() { Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP, NO_ERROR, 0); }

// The first call decides the exit code; the destructor's later NO_ERROR then changes nothing.
void ServiceReporter::ReportStopped(DWORD exitCode) {
    if (stopped_) return;
    stopped_ = true;
    Report(SERVICE_STOPPED, 0, exitCode, 0);
}

void ServiceReporter::Report(DWORD state, DWORD controlsAccepted, DWORD exitCode, DWORD waitHint) {
    const SERVICE_STATUS_HANDLE handle = handle_.load();
    if (handle == nullptr) return;
    SERVICE_STATUS status;
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = controlsAccepted;
    status.dwWin32ExitCode = exitCode;
    status.dwWaitHint = waitHint;
    SetServiceStatus(handle, &status);
}

DWORD WINAPI ServiceReporter::Handler(DWORD control, DWORD, LPVOID, LPVOID context) {
    auto* self = static_cast<ServiceReporter*>(context);
    switch (control) {
        case SERVICE_CONTROL_STOP:
            self->Report(SERVICE_STOP_PENDING, 0, NO_ERROR, kStopWaitHint);
            self->requestStop_();
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
        default: return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

}  // namespace qv::consumer
