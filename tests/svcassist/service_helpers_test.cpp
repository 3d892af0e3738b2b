// The maintenance's service, privilege and session helpers against the
// platform's service manager and real stand-in processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "service_control.h"
#include "session_launch.h"
#include "stand_in_processes.h"
#include "temp_machine_root.h"
#include "utilities/qv_utilities.h"
#include "win/kernel.h"
#include "win/process.h"
#include "win/qv_status.h"
#include "win/security.h"
#include "win/service.h"
#include "win/utf.h"

namespace {

using namespace qv::svcassist;

constexpr const WCHAR* kService = u"QVConsumerService";

class ServiceHelpersTest : public ::testing::Test {
protected:
    ~ServiceHelpersTest() override { CQVUtilities::KillAllProcessesWithName(u"QVConsumerService.exe"); }

    // The stand-in under `name` in the machine root.
    std::string Program(const std::string& name) {
        const std::string path = root_.path() + "/" + name;
        qv::test::PlaceProgram(QV_STAND_IN, path);
        return path;
    }

    // Starts `name` in `session`, running until the fixture ends.
    DWORD Start(const std::string& name, DWORD session) {
        const DWORD id = started_.Start("\"" + Program(name) + "\" wait", session);
        EXPECT_NE(id, 0u) << GetLastError();
        DWORD actual = 0;
        // The session is read back because the privilege and launch tests rest on it: a process in
        // the wrong session would make their results meaningless.
        EXPECT_TRUE(ProcessIdToSessionId(id, &actual));
        EXPECT_EQ(actual, session);
        return id;
    }

    // Registers the stand-in as the service, running in `mode`.
    void Install(const std::string& mode) {
        // Registers without starting: the service is created for start on demand, so it stays
        // stopped until StartNamedService is called. The assertions leave just this function; a
        // calling test goes on.
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager, nullptr);
        // The path is quoted so that a space in it does not split the command line. The mode
        // follows as the last argument, as in "<root>/QVConsumerService.exe" service normal.
        const std::u16string image = qv::ToUtf16("\"" + Program("QVConsumerService.exe") + "\" service " + mode);
        SC_HANDLE service = CreateServiceW(manager, kService, kService, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                           SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr,
                                           nullptr, nullptr, nullptr);
        ASSERT_NE(service, nullptr) << GetLastError();
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
    }

    static DWORD State() { return qv::test::ServiceState(kService); }

    qv::test::TempMachineRoot root_;
    qv::test::StartedProcesses started_;
};

TEST_F(ServiceHelpersTest, WaitForServiceStopTellsStoppedNotInstalledAndTimeout) {
    const struct {
        const char* mode;  // nullptr: not installed
        bool started;
        HRESULT expected;
    } cases[] = {
        {nullptr, false, QV_E_SERVICE_NOT_INSTALLED},
        {"normal", false, S_OK},
        {"normal", true, S_OK},
        {"linger", true, S_OK},  // the service reads stopped; its process is the caller's business
        {"never-stop", true, QV_E_SERVICE_STOP_TIMED_OUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode != nullptr ? c.mode : "not installed");
        // A root for each case keeps the registrations apart: the same service name is created
        // four times here and not deleted in between. The program file itself still goes below the
        // fixture's root_.
        qv::test::TempMachineRoot root;
        if (c.mode != nullptr) Install(c.mode);
        if (c.started) {
            EXPECT_EQ(StartNamedService(kService), S_OK);
            // A successful start request does not mean that the service is running yet, so the
            // case waits for that state before it asks for the stop.
            ASSERT_TRUE(qv::test::WaitUntil([&] { return State() == SERVICE_RUNNING; }));
        }
        // Asking for the stop succeeds in every row, even with no service installed or one that
        // ignores the request. The outcome is told by the wait that follows.
        EXPECT_EQ(StopService(kService), S_OK);
        // The limit is kept short because the "never-stop" row has to use it up before it gets
        // QV_E_SERVICE_STOP_TIMED_OUT.
        EXPECT_EQ(WaitForServiceStop(kService, 1), c.expected);
        // Rows such as "linger" leave a process behind although the service reads stopped; it must
        // not run on into the next row.
        CQVUtilities::KillAllProcessesWithName(u"QVConsumerService.exe");
    }
}

TEST_F(ServiceHelpersTest, StartNamedServiceStartsAndAlwaysSucceeds) {
    // The calls walk through not installed, stopped, running and stopped again. As the helpers
    // return S_OK throughout, the result says nothing about the service, and its state is polled
    // separately where it matters.
    EXPECT_EQ(StartNamedService(kService), S_OK);  // not installed: logged only
    Install("normal");
    EXPECT_EQ(StartNamedService(kService), S_OK);
    EXPECT_TRUE(qv::test::WaitUntil([&] { return State() == SERVICE_RUNNING; }));
    EXPECT_EQ(StartNamedService(kService), S_OK);  // already running: logged only
    EXPECT_EQ(StopService(kService), S_OK);
    EXPECT_EQ(WaitForServiceStop(kService, 20), S_OK);
    EXPECT_EQ(StopService(kService), S_OK);  // stopped already: logged only
}

TEST_F(ServiceHelpersTest, EnablePrivilegeFailsForAPrivilegeTheTokenDoesNotHold) {
    // The first two rows ask for the same privilege and differ in the session alone, so the
    // process's token decides. The last row shows that an unknown name fails even in session 0.
    const struct {
        DWORD session;
        const WCHAR* privilege;
        HRESULT expected;
    } cases[] = {
        {0, SE_TCB_NAME, S_OK},
        {1, SE_TCB_NAME, E_FAIL},
        {1, SE_SHUTDOWN_NAME, S_OK},
        {0, u"SeNoSuchPrivilege", E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qv::ToUtf8(c.privilege));
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, Start("holder", c.session));
        ASSERT_NE(process, nullptr);
        HANDLE token = nullptr;
        ASSERT_TRUE(OpenProcessToken(process, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
        EXPECT_EQ(EnablePrivilege(token, c.privilege), c.expected);
        CloseHandle(token);
        CloseHandle(process);
    }
}

TEST_F(ServiceHelpersTest, LaunchStartsTheProgramInTheConsoleSessionWithAnExplorersToken) {
    const struct {
        const char* name;
        std::vector<DWORD> explorerSessions;
        HRESULT expected;
    } cases[] = {
        {"explorer in the console session", {2}, S_OK},
        {"explorers in another session first", {3, 2}, S_OK},
        {"explorer only in another session", {3}, S_OK},
        {"no explorer", {}, E_FAIL},
    };
    // The console session is 2 in every case, and a launched program is expected there even if the
    // sole explorer runs in session 3. The explorer supplies the token, not the session.
    ASSERT_TRUE(qv::process::SetActiveConsoleSession(2));
    const std::string record = root_.path() + "/started.txt";
    ::setenv("QV_STAND_IN_RECORD", record.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected line is the same in all successful cases, so one left over from an earlier
        // case would satisfy the wait below at once.
        std::filesystem::remove(record);
        for (DWORD session : c.explorerSessions) Start("explorer.exe", session);
        const std::u16string commandLine = qv::ToUtf16("\"" + Program("QVTray.exe") + "\"");
        EXPECT_EQ(LaunchAppIntoDifferentSession(nullptr, commandLine), c.expected);
        if (c.expected == S_OK) {
            const std::string expected = "QVTray.exe|" + qv::ToUtf8(commandLine) + "|2";
            // The launched process writes its line in its own time, so the file is opened and read
            // again on each try. A file that does not exist yet simply yields no lines, and other
            // lines are passed over.
            EXPECT_TRUE(qv::test::WaitUntil([&] {
                std::ifstream file(record);
                for (std::string line; std::getline(file, line);)
                    if (line == expected) return true;
                return false;
            })) << expected;
        } else {
            EXPECT_EQ(CQVUtilities::GetProcessIdFromName(u"QVTray.exe"), 0u);
        }
        EXPECT_EQ(CQVUtilities::KillAllProcessesWithName(u"QVTray.exe"), S_OK);
        // The next case must find just the explorers it starts itself. Killing returns S_OK when
        // there is nothing to kill, as in the case without an explorer.
        EXPECT_EQ(CQVUtilities::KillAllProcessesWithName(u"explorer.exe"), S_OK);
    }
    ::unsetenv("QV_STAND_IN_RECORD");
}

}  // namespace
