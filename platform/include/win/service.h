// The service control manager. A service is a registry entry under
// HKLM\SYSTEM\CurrentControlSet\Services\<name> (ImagePath, DisplayName, Type,
// Start, ErrorControl) and a folder in the run folder (services/<name>:
// its status written by atomic renames, a lock file for start-up and
// status changes, and the socket of its control handler), so every process
// of the machine sees the same state. See docs/platform-services.md.
//
// Controller side: OpenSCManagerW, OpenServiceW, CreateServiceW,
// DeleteService, StartServiceW, ControlService, QueryServiceStatus(Ex),
// CloseServiceHandle. Rights asked for when opening a service are checked
// by each call (ERROR_ACCESS_DENIED), as on Windows.
//
// Service side: a process started by StartServiceW learns its service name
// from qv::service::ServiceNameOfProcess(), registers its control handler
// with RegisterServiceCtrlHandlerExW and reports its state with
// SetServiceStatus. A service whose process has ended reads as stopped.
//
// Every call is thread-safe and reports failures through GetLastError.
#pragma once

#include <string>

#include "win/types.h"

using SC_HANDLE = struct SC_HANDLE__*;
using SERVICE_STATUS_HANDLE = struct SERVICE_STATUS_HANDLE__*;

// --- Access rights --------------------------------------------------------------

constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SC_MANAGER_LOCK = 0x0008;
constexpr DWORD SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
constexpr DWORD SC_MANAGER_MODIFY_BOOT_CONFIG = 0x0020;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0x000F003F;

constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
constexpr DWORD SERVICE_INTERROGATE = 0x0080;
constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100;
constexpr DWORD SERVICE_ALL_ACCESS = 0x000F01FF;

// --- Types, start kinds, states, controls ---------------------------------------

constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x00000010;
constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x00000020;
constexpr DWORD SERVICE_INTERACTIVE_PROCESS = 0x00000100;

constexpr DWORD SERVICE_BOOT_START = 0;
constexpr DWORD SERVICE_SYSTEM_START = 1;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;

constexpr DWORD SERVICE_ERROR_IGNORE = 0;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;

constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
constexpr DWORD SERVICE_PAUSE_PENDING = 6;
constexpr DWORD SERVICE_PAUSED = 7;

constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_CONTROL_PAUSE = 2;
constexpr DWORD SERVICE_CONTROL_CONTINUE = 3;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 5;

constexpr DWORD SERVICE_ACCEPT_STOP = 0x00000001;
constexpr DWORD SERVICE_ACCEPT_PAUSE_CONTINUE = 0x00000002;
constexpr DWORD SERVICE_ACCEPT_SHUTDOWN = 0x00000004;

constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFF;

// --- Error codes ---------------------------------------------------------------------

constexpr DWORD ERROR_INVALID_LEVEL = 124;
constexpr DWORD ERROR_DEPENDENT_SERVICES_RUNNING = 1051;
constexpr DWORD ERROR_INVALID_SERVICE_CONTROL = 1052;
constexpr DWORD ERROR_SERVICE_NO_THREAD = 1054;
constexpr DWORD ERROR_SERVICE_DATABASE_LOCKED = 1055;
constexpr DWORD ERROR_INVALID_SERVICE_ACCOUNT = 1057;
constexpr DWORD ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
constexpr DWORD ERROR_SERVICE_EXISTS = 1073;
constexpr DWORD ERROR_DATABASE_DOES_NOT_EXIST = 1065;
constexpr DWORD ERROR_SERVICE_SPECIFIC_ERROR = 1066;
constexpr DWORD ERROR_PROCESS_ABORTED = 1067;
constexpr DWORD ERROR_INVALID_SERVICE_NAME = 1213;  // unused name checks report ERROR_INVALID_NAME
constexpr DWORD RPC_S_SERVER_UNAVAILABLE = 1722;

// --- Status ------------------------------------------------------------------------------

struct SERVICE_STATUS {
    DWORD dwServiceType = 0;
    DWORD dwCurrentState = 0;
    DWORD dwControlsAccepted = 0;
    DWORD dwWin32ExitCode = 0;
    DWORD dwServiceSpecificExitCode = 0;
    DWORD dwCheckPoint = 0;
    DWORD dwWaitHint = 0;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;

struct SERVICE_STATUS_PROCESS {
    DWORD dwServiceType = 0;
    DWORD dwCurrentState = 0;
    DWORD dwControlsAccepted = 0;
    DWORD dwWin32ExitCode = 0;
    DWORD dwServiceSpecificExitCode = 0;
    DWORD dwCheckPoint = 0;
    DWORD dwWaitHint = 0;
    DWORD dwProcessId = 0;
    DWORD dwServiceFlags = 0;
};
using LPSERVICE_STATUS_PROCESS = SERVICE_STATUS_PROCESS*;

enum SC_STATUS_TYPE { SC_STATUS_PROCESS_INFO = 0 };

// --- Controller side -------------------------------------------------------------

// `machineName` must be null or empty (else RPC_S_SERVER_UNAVAILABLE);
// `databaseName` null or "ServicesActive" (else ERROR_DATABASE_DOES_NOT_EXIST).
SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess);
// Names compare without case. ERROR_SERVICE_DOES_NOT_EXIST when not registered.
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess);
// Registers a service (the manager needs SC_MANAGER_CREATE_SERVICE).
// ERROR_SERVICE_EXISTS when the name is taken; ERROR_INVALID_PARAMETER without
// a binary path. Dependencies, account and password are accepted and ignored.
SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD desiredAccess,
                         DWORD serviceType, DWORD startType, DWORD errorControl, LPCWSTR binaryPathName,
                         LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies, LPCWSTR serviceStartName,
                         LPCWSTR password);
// Removes the registration (the handle needs DELETE). A running service
// keeps running; later calls through any handle to it fail with
// ERROR_SERVICE_MARKED_FOR_DELETE.
BOOL DeleteService(SC_HANDLE service);
// Starts the image of ImagePath (split with the command-line rules, a ".exe"
// name that does not exist runs without the suffix) as a process of its own
// in session 0 that outlives the caller, with `arguments` appended.
// The service reads SERVICE_START_PENDING (wait hint 2000 ms) until it
// reports otherwise. ERROR_SERVICE_ALREADY_RUNNING when its process runs;
// ERROR_SERVICE_DISABLED for start type SERVICE_DISABLED; the error of
// CreateProcessW when the image cannot be started.
BOOL StartServiceW(SC_HANDLE service, DWORD argumentCount, LPCWSTR* arguments);
// Sends a control to the service's handler and fills `status` with the
// service's status afterwards. A stopped service fails with
// ERROR_SERVICE_NOT_ACTIVE and `status` filled in (SERVICE_STOPPED). A
// service starting or stopping fails with ERROR_SERVICE_CANNOT_ACCEPT_CTRL,
// one that does not accept the control with ERROR_INVALID_SERVICE_CONTROL,
// and a handler that cannot be reached or does not answer within 30 s with
// ERROR_SERVICE_REQUEST_TIMEOUT. SERVICE_CONTROL_INTERROGATE is always
// accepted by a running service.
BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
// SC_STATUS_PROCESS_INFO only (else ERROR_INVALID_LEVEL); ERROR_INSUFFICIENT_BUFFER
// when `bufferSize` is below sizeof(SERVICE_STATUS_PROCESS), `bytesNeeded` set.
BOOL QueryServiceStatusEx(SC_HANDLE service, SC_STATUS_TYPE infoLevel, LPBYTE buffer, DWORD bufferSize,
                          LPDWORD bytesNeeded);
BOOL CloseServiceHandle(SC_HANDLE handle);

// --- Service side ----------------------------------------------------------------

using LPHANDLER_FUNCTION_EX = DWORD(WINAPI*)(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context);

// Listens for controls of the service `serviceName` on a thread of the layer,
// which calls `handler` for each; the handler's result goes back to the
// caller of ControlService. A later registration of the same name replaces
// the earlier one. The listening ends when SERVICE_STOPPED is reported.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR serviceName, LPHANDLER_FUNCTION_EX handler,
                                                    LPVOID context);
// Records the service's status for every process of the machine (with the
// caller as its process). ERROR_INVALID_HANDLE for an unknown handle,
// ERROR_INVALID_DATA for a state outside 1..7.
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE statusHandle, LPSERVICE_STATUS status);

namespace qv::service {

// The environment variable through which StartServiceW names the service.
inline constexpr const char* kServiceNameVariable = "QV_SERVICE_NAME";

// The name of the service this process was started as; empty when it was
// not started by StartServiceW.
std::u16string ServiceNameOfProcess();

}  // namespace qv::service
