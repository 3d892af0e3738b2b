// The controller's calls of the service control manager.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../process/spawn.h"
#include "control_channel.h"
#include "service_store.h"
#include "win/casefold.h"
#include "win/detail/handle_table.h"
#include "win/machine.h"
#include "win/registry.h"
#include "win/service.h"
#include "win/utf.h"

namespace {

// Ends in a backslash because KeyPath appends the service name directly.
constexpr const WCHAR* kServicesKey = u"SYSTEM\\CurrentControlSet\\Services\\";
// In milliseconds, reported as the wait hint until the service makes its own first report.
constexpr DWORD kStartWaitHint = 2000;
// How long ControlService waits for a handler's result.
constexpr DWORD kHandlerLimitMs = 30000;

// Keeps the rights asked for at opening, unexpanded; CreateServiceW checks them when it is called.
class ManagerObject : public qv::detail::KernelObject {
public:
    explicit ManagerObject(DWORD access) : access(access) {}
    DWORD access;
};

// Refers to the service by name only, so a handle can outlast the registration. Calls that need
// the registry entry check for it again.
class ServiceObject : public qv::detail::KernelObject {
public:
    ServiceObject(std::u16string name, DWORD access) : name(std::move(name)), access(access) {}
    std::u16string name;
    DWORD access;
};

std::u16string KeyPath(const std::u16string& name) { return kServicesKey + name; }

// Returns false so that BOOL calls can return it directly; calls that give back a handle add a
// null through the comma operator.
bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

bool ValidName(LPCWSTR name) {
    return name != nullptr && *name != 0 && !qv::service::detail::ServiceFolder(name).empty();
}

std::shared_ptr<ManagerObject> LookupManager(SC_HANDLE handle) {
    auto object = qv::detail::LookupHandleAs<ManagerObject>(reinterpret_cast<HANDLE>(handle));
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

// The service of a handle opened with every right of `needed`.
std::shared_ptr<ServiceObject> LookupService(SC_HANDLE handle, DWORD needed) {
    auto object = qv::detail::LookupHandleAs<ServiceObject>(reinterpret_cast<HANDLE>(handle));
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Either of these two bits stands for full access. After that, each bit of needed must be
    // present, not just one of them.
    const DWORD granted = (object->access & (GENERIC_ALL | MAXIMUM_ALLOWED)) ? SERVICE_ALL_ACCESS : object->access;
    if ((granted & needed) != needed) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return object;
}

// The registry key is what makes a service exist. A key that cannot be opened for any reason
// counts as not registered.
bool ServiceRegistered(const std::u16string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyPath(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Empty for a missing value and also for one of another type, so that each caller picks its own
// default.
std::optional<DWORD> ReadDword(const std::u16string& name, LPCWSTR value) {
    DWORD data = 0;
    DWORD size = sizeof(data);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, KeyPath(name).c_str(), value, RRF_RT_REG_DWORD, nullptr, &data, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return data;
}

std::u16string ReadText(const std::u16string& name, LPCWSTR value) {
    DWORD size = 0;
    // The first call asks only for the size in bytes, and the second fills a buffer of that size.
    // Failure of either gives an empty text, the same as an empty value.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, KeyPath(name).c_str(), value, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size < sizeof(WCHAR))
        return {};
    std::u16string text(size / sizeof(WCHAR), u'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, KeyPath(name).c_str(), value, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
        ERROR_SUCCESS)
        return {};
    // The size counts the terminator, so the text is cut back to the units before the first null.
    text.resize(qv::WideLength(text.c_str()));
    return text;
}

LSTATUS WriteDword(HKEY key, LPCWSTR value, DWORD data) {
    return RegSetValueExW(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
}

// The registry takes bytes and expects the terminator to be counted: a text of 2 units is written
// as 6 bytes.
LSTATUS WriteText(HKEY key, LPCWSTR value, DWORD type, const std::u16string& text) {
    return RegSetValueExW(key, value, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

SC_HANDLE InsertService(std::u16string name, DWORD access) {
    return reinterpret_cast<SC_HANDLE>(qv::detail::InsertHandle(std::make_shared<ServiceObject>(std::move(name), access)));
}

// A snapshot: the lock is held for the read alone, so the service may report a new state right
// after.
qv::service::detail::StoredStatus CurrentStatus(const std::u16string& name) {
    qv::service::detail::StateLock lock(name);
    return qv::service::detail::ReadStatusLocked(name);
}

// Lets ControlService's callers pass null when they do not want the status.
void Fill(LPSERVICE_STATUS target, const SERVICE_STATUS& status) {
    if (target != nullptr) *target = status;
}

// ControlService refuses controls while the service is between two settled states.
bool IsPending(DWORD state) {
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || state == SERVICE_CONTINUE_PENDING ||
           state == SERVICE_PAUSE_PENDING;
}

// The right a control needs, 0 for a control that cannot be sent.
DWORD RightFor(DWORD control) {
    switch (control) {
        case SERVICE_CONTROL_STOP: return SERVICE_STOP;
        case SERVICE_CONTROL_PAUSE:
        case SERVICE_CONTROL_CONTINUE: return SERVICE_PAUSE_CONTINUE;
        case SERVICE_CONTROL_INTERROGATE: return SERVICE_INTERROGATE;
        // 128 to 255 is the range for user-defined controls. Other codes, such as the shutdown
        // control, give 0 and are refused before a handle is looked up.
        default: return (control >= 128 && control <= 255) ? SERVICE_USER_DEFINED_CONTROL : 0;
    }
}

// Goes by the accept bits in the service's last stored report, so a service that has not yet set
// them cannot be stopped or paused.
bool Accepts(const SERVICE_STATUS& status, DWORD control) {
    switch (control) {
        case SERVICE_CONTROL_INTERROGATE: return true;
        case SERVICE_CONTROL_STOP: return (status.dwControlsAccepted & SERVICE_ACCEPT_STOP) != 0;
        case SERVICE_CONTROL_PAUSE:
        case SERVICE_CONTROL_CONTINUE: return (status.dwControlsAccepted & SERVICE_ACCEPT_PAUSE_CONTINUE) != 0;
        default: return true;  // user-defined controls always reach the handler
    }
}

}  // namespace

SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess) {
    // Null and an empty name both mean this machine; any other name is answered as an unreachable
    // server.
    if (machineName != nullptr && *machineName != 0) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return nullptr;
    }
    // Null selects the default database. An empty name is not the same as null and is refused.
    if (databaseName != nullptr && !qv::EqualsNoCase(databaseName, u"ServicesActive")) {
        SetLastError(ERROR_DATABASE_DOES_NOT_EXIST);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<SC_HANDLE>(qv::detail::InsertHandle(std::make_shared<ManagerObject>(desiredAccess)));
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess) {
    if (!LookupManager(manager)) return nullptr;
    if (!ValidName(serviceName)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    if (!ServiceRegistered(serviceName)) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    // The rights are recorded here without being judged; LookupService compares them with what
    // each later call needs.
    return InsertService(serviceName, desiredAccess);
}

SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD desiredAccess,
                         DWORD serviceType, DWORD startType, DWORD errorControl, LPCWSTR binaryPathName, LPCWSTR,
                         LPDWORD tagId, LPCWSTR, LPCWSTR, LPCWSTR) {
    const auto managerObject = LookupManager(manager);
    if (!managerObject) return nullptr;
    // The same widening as in LookupService, with the manager's own full set of rights.
    const DWORD granted = (managerObject->access & (GENERIC_ALL | MAXIMUM_ALLOWED)) ? SC_MANAGER_ALL_ACCESS
                                                                                    : managerObject->access;
    if ((granted & SC_MANAGER_CREATE_SERVICE) == 0) return Fail(ERROR_ACCESS_DENIED), nullptr;
    if (!ValidName(serviceName)) return Fail(ERROR_INVALID_NAME), nullptr;
    // The start types are consecutive and SERVICE_DISABLED is the highest, so one comparison
    // covers the range.
    if (binaryPathName == nullptr || *binaryPathName == 0 || startType > SERVICE_DISABLED)
        return Fail(ERROR_INVALID_PARAMETER), nullptr;
    // Has to come before the creation, because RegCreateKeyExW also succeeds on an existing key
    // and the writes below would then replace that service's values.
    if (ServiceRegistered(serviceName)) return Fail(ERROR_SERVICE_EXISTS), nullptr;
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyPath(serviceName).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                     nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return Fail(static_cast<DWORD>(status)), nullptr;
    const std::u16string shown = displayName != nullptr ? displayName : serviceName;
    // Each later write runs only if the ones before it succeeded, so status keeps the first error.
    status = WriteText(key, u"ImagePath", REG_EXPAND_SZ, binaryPathName);
    if (status == ERROR_SUCCESS) status = WriteText(key, u"DisplayName", REG_SZ, shown);
    if (status == ERROR_SUCCESS) status = WriteDword(key, u"Type", serviceType);
    if (status == ERROR_SUCCESS) status = WriteDword(key, u"Start", startType);
    if (status == ERROR_SUCCESS) status = WriteDword(key, u"ErrorControl", errorControl);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        // A half-written key would count as a registered service, so it is removed again. The
        // error reported is the failed write's, not the removal's.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, KeyPath(serviceName).c_str());
        return Fail(static_cast<DWORD>(status)), nullptr;
    }
    if (tagId != nullptr) *tagId = 0;
    SetLastError(ERROR_SUCCESS);
    return InsertService(serviceName, desiredAccess);
}

// Removes the registration only; the stored status and a running process are left as they are.
// Handles still open then get ERROR_SERVICE_MARKED_FOR_DELETE from calls that check the
// registration.
BOOL DeleteService(SC_HANDLE service) {
    const auto object = LookupService(service, DELETE);
    if (!object) return FALSE;
    if (!ServiceRegistered(object->name)) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, KeyPath(object->name).c_str());
    if (status != ERROR_SUCCESS) return Fail(static_cast<DWORD>(status));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Checks the registration and builds the command line first. Then, under the state lock, it makes
// sure the service is stopped, spawns the process and records it as starting. It returns without
// waiting for the service to run.
BOOL StartServiceW(SC_HANDLE service, DWORD argumentCount, LPCWSTR* arguments) {
    const auto object = LookupService(service, SERVICE_START);
    if (!object) return FALSE;
    const std::u16string& name = object->name;
    if (!ServiceRegistered(name)) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    // A missing Start value counts as start on demand, so only an explicit disabled entry blocks
    // the start.
    if (ReadDword(name, u"Start").value_or(SERVICE_DEMAND_START) == SERVICE_DISABLED)
        return Fail(ERROR_SERVICE_DISABLED);
    std::u16string commandLine = ReadText(name, u"ImagePath");
    if (commandLine.empty()) return Fail(ERROR_FILE_NOT_FOUND);
    // A null array means no arguments, whatever the count says, while a null element fails the
    // call. Dropping two characters relies on the empty slot being joined as a pair of quotes, so
    // the rest begins with the separating space.
    for (DWORD i = 0; i < argumentCount && arguments != nullptr; ++i) {
        if (arguments[i] == nullptr) return Fail(ERROR_INVALID_PARAMETER);
        // Quoted as one argument each; the join's first slot stays empty.
        commandLine += qv::process::JoinCommandLine({u"", arguments[i]}).substr(2);
    }

    // Held from the check to the write at the end. Without it, two callers could both see the
    // service stopped and start it twice.
    qv::service::detail::StateLock lock(name);
    const auto current = qv::service::detail::ReadStatusLocked(name);
    if (current.status.dwCurrentState != SERVICE_STOPPED) return Fail(ERROR_SERVICE_ALREADY_RUNNING);

    qv::process::detail::SpawnRequest request;
    request.commandLine = commandLine;
    request.currentDirectory = qv::ToUtf16(qv::machine::RootFolder());
    request.session = 0;  // services run in the session of their own
    request.serviceName = name;
    const auto child = qv::process::detail::Spawn(request);
    if (!child) return FALSE;

    // Written before the lock goes, so the service's own first report follows it.
    qv::service::detail::StoredStatus starting;
    // Fields not set here keep their defaults. The stored pid and start time are the child's until
    // it reports its own.
    starting.status.dwServiceType = ReadDword(name, u"Type").value_or(SERVICE_WIN32_OWN_PROCESS);
    starting.status.dwCurrentState = SERVICE_START_PENDING;
    starting.status.dwWaitHint = kStartWaitHint;
    starting.pid = child->Pid();
    starting.startTime = child->StartTime();
    if (!qv::service::detail::WriteStatusLocked(name, starting)) return Fail(ERROR_WRITE_FAULT);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
    // The right depends on the control, so the control is judged first: an unknown code gives
    // ERROR_INVALID_PARAMETER even with a bad handle.
    const DWORD right = RightFor(control);
    if (right == 0) return Fail(ERROR_INVALID_PARAMETER);
    const auto object = LookupService(service, right);
    if (!object) return FALSE;
    const auto before = CurrentStatus(object->name);
    // Filled before the refusals below, so the caller also learns the state that caused one.
    Fill(status, before.status);
    if (before.status.dwCurrentState == SERVICE_STOPPED) return Fail(ERROR_SERVICE_NOT_ACTIVE);
    if (IsPending(before.status.dwCurrentState)) return Fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    if (!Accepts(before.status, control)) return Fail(ERROR_INVALID_SERVICE_CONTROL);
    DWORD result = NO_ERROR;
    // The state lock is not held here. The handler normally reports through SetServiceStatus,
    // which takes that same lock and would otherwise wait for this call.
    if (!qv::service::detail::SendControl(object->name, control, kHandlerLimitMs, result))
        return Fail(ERROR_SERVICE_REQUEST_TIMEOUT);
    // Read again because the handler may have changed the state. This precedes the result check,
    // so a control the handler rejects still yields the current status.
    Fill(status, CurrentStatus(object->name).status);
    if (result != NO_ERROR) return Fail(result);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
    if (status == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    const auto object = LookupService(service, SERVICE_QUERY_STATUS);
    if (!object) return FALSE;
    *status = CurrentStatus(object->name).status;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL QueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE infoLevel, LPBYTE buffer, DWORD bufferSize,
                          LPDWORD bytesNeeded) {
    if (infoLevel != SC_STATUS_PROCESS_INFO) return Fail(ERROR_INVALID_LEVEL);
    const auto object = LookupService(service, SERVICE_QUERY_STATUS);
    if (!object) return FALSE;
    // Set before the buffer is checked, so a first call with a null buffer learns the size to
    // allocate.
    if (bytesNeeded != nullptr) *bytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
    if (buffer == nullptr || bufferSize < sizeof(SERVICE_STATUS_PROCESS)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    const auto current = CurrentStatus(object->name);
    SERVICE_STATUS_PROCESS result;
    const SERVICE_STATUS& s = current.status;
    result.dwServiceType = s.dwServiceType;
    result.dwCurrentState = s.dwCurrentState;
    result.dwControlsAccepted = s.dwControlsAccepted;
    result.dwWin32ExitCode = s.dwWin32ExitCode;
    result.dwServiceSpecificExitCode = s.dwServiceSpecificExitCode;
    result.dwCheckPoint = s.dwCheckPoint;
    result.dwWaitHint = s.dwWaitHint;
    result.dwProcessId = static_cast<DWORD>(current.pid);
    // Copied as bytes because the caller's buffer is a plain byte pointer that need not be aligned
    // for the structure.
    std::memcpy(buffer, &result, sizeof(result));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    auto object = qv::detail::LookupHandle(reinterpret_cast<HANDLE>(handle));
    // Only the two kinds of handle made in this API are accepted; an unknown handle or one to
    // another kernel object is refused and stays open.
    if (!std::dynamic_pointer_cast<ManagerObject>(object) && !std::dynamic_pointer_cast<ServiceObject>(object))
        return Fail(ERROR_INVALID_HANDLE);
    // Drops the table's entry. A call in progress on another thread holds its own shared pointer,
    // so its object stays alive until it returns.
    return qv::detail::RemoveHandle(reinterpret_cast<HANDLE>(handle)) ? TRUE : FALSE;
}
