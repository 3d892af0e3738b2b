#include "post_upgrade_maintenance.h"

#include <string>

#include "logging/qv_log.h"
#include "service_control.h"
#include "session_launch.h"
#include "staged_file_swap.h"
#include "utilities/qv_utilities.h"
#include "win/clock.h"
#include "win/kernel.h"
#include "win/process.h"
#include "win/qv_status.h"
#include "win/security.h"

namespace qv::svcassist {

namespace {

constexpr const char* kSource = "wWinMain";
constexpr const WCHAR* kServiceName = u"QVConsumerService";
constexpr const WCHAR* kServiceProgram = u"QVConsumerService.exe";
constexpr DWORD kServiceStopSeconds = 80;
constexpr DWORD kServiceProcessSeconds = 20;
constexpr DWORD kRegistrationPollMs = 300;
// The service program's own registration normally takes a moment; one that
// hangs must not keep the tray and the service down for good.
constexpr DWORD kRegistrationLimitMs = 60000;

void EnableTcbPrivilege() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    EnablePrivilege(token, SE_TCB_NAME);
    CloseHandle(token);
}

// A service that reads stopped may still have its process on the way out.
void MakeSureTheServiceProcessIsGone() {
    if (CQVUtilities::GetProcessIdFromName(kServiceProgram) == 0) return;
    QVLOG(QV_LOG_ERROR, QV_LOGCAT_GENRL, kSource,
          u"Even though the service has stopped, the exe is still in the process list.  I will attempt to wait for a "
          u"bit till it is completely gone.");
    if (FAILED(CQVUtilities::WaitForProcessNotRunning(kServiceProgram, kServiceProcessSeconds))) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_GENRL, kSource, u"Service refused to shut down.  I now need to kill the thing.");
        CQVUtilities::KillAllProcessesWithName(kServiceProgram);
    } else {
        QVLOG(QV_LOG_DEBUGLOG, QV_LOGCAT_GENRL, kSource, u"Service sut down on its own after a while.");
    }
}

// The folder above the program's own, where staged files are looked for.
std::u16string StagingRoot(const std::u16string& installFolder) {
    std::u16string folder = installFolder;
    if (!folder.empty()) folder.pop_back();
    const std::size_t separator = folder.find_last_of(u"\\/");
    folder.resize(separator == std::u16string::npos ? 0 : separator);
    return folder + u"\\";
}

void RegisterReplacedService(const std::u16string& installFolder) {
    QVLOG(QV_LOG_DEBUG, QV_LOGCAT_PROCS, kSource, u"Reregistering service because it was replaced during upgrade.");
    std::u16string commandLine = u"\"" + installFolder + u"QVConsumerService.exe\" /installservice";
    STARTUPINFOW startup;
    PROCESS_INFORMATION started;
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, installFolder.c_str(),
                        &startup, &started)) {
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_PROCS, kSource, u"Error %u trying to launch executable.",
              static_cast<unsigned>(GetLastError()));
    } else {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_PROCS, kSource, u"Waiting for created process to finish...");
        bool finished = false;
        for (DWORD waited = 0; !finished && waited < kRegistrationLimitMs; waited += kRegistrationPollMs)
            finished = WaitForSingleObject(started.hProcess, kRegistrationPollMs) != WAIT_TIMEOUT;
        if (finished) {
            QVLOG(QV_LOG_DEBUG, QV_LOGCAT_PROCS, kSource, u"Created process Finished.");
        } else {
            QVLOG(QV_LOG_ERROR, QV_LOGCAT_PROCS, kSource,
                  u"Created process did not finish within %u seconds; going on without it.",
                  static_cast<unsigned>(kRegistrationLimitMs / 1000));
        }
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    Sleep(2000);
}

}  // namespace

int RunPostUpgradeMaintenance() {
    EnableTcbPrivilege();
    CQVUtilities::KillAllProcessesWithName(u"QVTray.exe");
    CQVUtilities::KillAllProcessesWithName(u"QVFrame.exe");

    StopService(kServiceName);
    const HRESULT stopped = WaitForServiceStop(kServiceName, kServiceStopSeconds);
    // Without a service there is no service process to wait for: a program
    // of that name is someone else's and is left alone.
    if (stopped == QV_E_SERVICE_NOT_INSTALLED) return stopped;
    MakeSureTheServiceProcessIsGone();

    std::u16string installFolder;
    if (FAILED(CQVUtilities::GetModulePath(installFolder))) {
        QVLOG(QV_LOG_CRITICAL, QV_LOGCAT_GENRL, kSource, u"Unable to read the program's folder; nothing is updated.");
        return S_OK;
    }
    bool serviceReplaced = false;
    ApplyStagedFiles(StagingRoot(installFolder), serviceReplaced);
    if (serviceReplaced) {
        RegisterReplacedService(installFolder);
    } else {
        QVLOG(QV_LOG_DEBUG, QV_LOGCAT_PROCS, kSource, u"Service was not replaced, so no need to reregister it.");
    }

    StartNamedService(kServiceName);
    Sleep(1000);
    // Quoted, so a folder with blanks cannot start another program.
    LaunchAppIntoDifferentSession(nullptr, u"\"" + installFolder + u"QVTray.exe\"");
    return S_OK;
}

}  // namespace qv::svcassist
