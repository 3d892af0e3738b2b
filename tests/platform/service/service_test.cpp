/*
 * Drives the service calls from the manager's side and, in the last test, from the service's side
 * too. Most tests register a service whose image is a helper program, start it, wait for the state
 * it reports and send it controls. The helper's mode argument decides whether it behaves normally,
 * stays silent or lingers after its stop. State changes happen in another process, so the tests
 * poll for them instead of expecting them at once. The final test plays the service itself, with a
 * handler that records the controls it gets.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "temp_machine_root.h"
#include "win/process.h"
#include "win/registry.h"
#include "win/service.h"
#include "win/utf.h"

// Handed to posix_spawn below, so the starter runs in the same environment as the test.
extern char** environ;

namespace {

const std::string kHelper = QV_PROCESS_HELPER;
constexpr const WCHAR* kName = u"QVTestService";

// Quotes around the helper's path keep it one argument even if it contains spaces. The mode
// "normal" gives the quoted path followed by: service normal.
std::u16string ImagePath(const char* mode) {
    return u"\"" + qv::ToUtf16(kHelper) + u"\" service " + qv::ToUtf16(mode);
}

// Needs a handle with the right to query status. A failed query is recorded without stopping the
// test.
SERVICE_STATUS_PROCESS Query(SC_HANDLE service) {
    SERVICE_STATUS_PROCESS status;
    DWORD needed = 0;
    EXPECT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                                     sizeof(status), &needed));
    return status;
}

// Opens the manager for each test and remembers the services made through Create, so that TearDown
// can end their processes and close their handles. root_ is built before SetUp and destroyed after
// TearDown, so it spans all service calls.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager_, nullptr);
    }

    void TearDown() override {
        // A service process a failed test left behind.
        for (SC_HANDLE service : services_) {
            // A process id of 0 means that no process runs for the service. The query needs the
            // handle, so it comes before the close.
            const DWORD pid = Query(service).dwProcessId;
            if (pid != 0) {
                // Opening fails if the process ended after the query, and then there is nothing to
                // end.
                if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
                    TerminateProcess(process, 1);
                    // Termination is only requested by the call above, so this waits until the
                    // process is really gone, for at most 20 seconds.
                    WaitForSingleObject(process, 20000);
                    CloseHandle(process);
                }
            }
            CloseServiceHandle(service);
        }
        CloseServiceHandle(manager_);
    }

    // Registers the service under kName, so a test can call this once. The handle belongs to
    // TearDown and callers must not close it. A failure is recorded but does not stop the test, so
    // callers check for null.
    SC_HANDLE Create(const char* mode, DWORD startType = SERVICE_DEMAND_START) {
        SC_HANDLE service = CreateServiceW(manager_, kName, u"Test service", SERVICE_ALL_ACCESS,
                                           SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_NORMAL,
                                           ImagePath(mode).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(service, nullptr) << GetLastError();
        if (service != nullptr) services_.push_back(service);
        return service;
    }

    // Polls until the state is seen or WaitUntil gives up, which returns false. A state that
    // passes quickly can be missed between two polls, so wait for states that last.
    bool WaitForState(SC_HANDLE service, DWORD state) {
        return qv::test::WaitUntil([&] { return Query(service).dwCurrentState == state; });
    }

    qv::test::TempMachineRoot root_;
    SC_HANDLE manager_ = nullptr;
    std::vector<SC_HANDLE> services_;
};

// Follows one registration from its registry value to its deletion, with two handles open on the
// same service.
TEST_F(ServiceTest, RegistrationLivesInTheRegistry) {
    SC_HANDLE service = Create("normal");
    ASSERT_NE(service, nullptr);
    WCHAR image[512] = {};
    // The registry call takes the size in bytes, not in characters.
    DWORD size = sizeof(image);
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\QVTestService", u"ImagePath",
                           RRF_RT_REG_SZ, nullptr, image, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(image), ImagePath("normal"));

    // The name differs from the registered one in case alone and must still count as taken.
    EXPECT_EQ(CreateServiceW(manager_, u"qvtestservice", nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                             SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"x", nullptr, nullptr, nullptr, nullptr,
                             nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);

    SC_HANDLE other = OpenServiceW(manager_, u"QVTESTSERVICE", SERVICE_ALL_ACCESS);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(DeleteService(other));
    // Deletion marks the service itself and not the handle, so the other handle finds it already
    // marked and can no longer start it.
    EXPECT_FALSE(DeleteService(service));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    EXPECT_TRUE(CloseServiceHandle(other));
    // The name is free of the service at once, although the first handle to it is still open.
    EXPECT_EQ(OpenServiceW(manager_, kName, SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ServiceTest, ManagerAndServiceArgumentsAreChecked) {
    const struct {
        const char* name;
        // Holding the call as a function delays it until the loop, so the error is read right
        // after the call that set it.
        std::function<SC_HANDLE()> call;
        DWORD expected;
    } calls[] = {
        {"remote machine", [] { return OpenSCManagerW(u"other", nullptr, SC_MANAGER_CONNECT); },
         RPC_S_SERVER_UNAVAILABLE},
        {"unknown database", [] { return OpenSCManagerW(nullptr, u"Other", SC_MANAGER_CONNECT); },
         ERROR_DATABASE_DOES_NOT_EXIST},
        {"unknown service", [this] { return OpenServiceW(manager_, u"Absent", SERVICE_ALL_ACCESS); },
         ERROR_SERVICE_DOES_NOT_EXIST},
        {"bad name", [this] { return OpenServiceW(manager_, u"a\\b", SERVICE_ALL_ACCESS); }, ERROR_INVALID_NAME},
        {"no manager", [] { return OpenServiceW(nullptr, kName, SERVICE_ALL_ACCESS); }, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), nullptr);
        EXPECT_EQ(GetLastError(), c.expected);
    }
}

// A stopped service has no process to ask, so both controls fail as not active.
TEST_F(ServiceTest, StoppedServiceAnswersLikeWindows) {
    SC_HANDLE service = Create("normal");
    ASSERT_NE(service, nullptr);
    const SERVICE_STATUS_PROCESS status = Query(service);
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(status.dwProcessId, 0u);
    for (DWORD control : {SERVICE_CONTROL_INTERROGATE, SERVICE_CONTROL_STOP}) {
        SCOPED_TRACE(control);
        SERVICE_STATUS filled;
        // Zero is no service state, so finding SERVICE_STOPPED afterwards shows that the failed
        // call still filled the structure.
        filled.dwCurrentState = 0;
        EXPECT_FALSE(ControlService(service, control, &filled));
        EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
        EXPECT_EQ(filled.dwCurrentState, SERVICE_STOPPED);
    }
}

TEST_F(ServiceTest, StartRunStopThroughTheServicesOwnReports) {
    SC_HANDLE service = Create("normal");
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
    const SERVICE_STATUS_PROCESS starting = Query(service);
    // The start call does not wait for the service to run, so the query may see it before or after
    // its first report. The process id is known in both cases.
    EXPECT_TRUE(starting.dwCurrentState == SERVICE_START_PENDING || starting.dwCurrentState == SERVICE_RUNNING);
    EXPECT_NE(starting.dwProcessId, 0u);
    ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
    const DWORD pid = Query(service).dwProcessId;
    EXPECT_EQ(pid, starting.dwProcessId);
    // The starting value of 99 shows that the call wrote the result. Services run in session 0.
    DWORD session = 99;
    ASSERT_TRUE(ProcessIdToSessionId(pid, &session));
    EXPECT_EQ(session, 0u);

    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
    SERVICE_STATUS status;
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &status)) << GetLastError();
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);

    // Opened while the service still runs, because after the stop its id may no longer lead to
    // this process.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    // The service may report pending first or already be stopped when the control call comes back,
    // so both are accepted.
    EXPECT_TRUE(status.dwCurrentState == SERVICE_STOP_PENDING || status.dwCurrentState == SERVICE_STOPPED);
    ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
    // A reported stop and the end of the process are separate events, so the process is waited for
    // as well.
    EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
    CloseHandle(process);
    EXPECT_EQ(Query(service).dwWin32ExitCode, NO_ERROR);

    // Started again after a stop.
    ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
    // A second full round shows that the first stop left nothing behind that blocks a new start.
    ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
}

// `starter | wc -l` ends when the starter does: the service it started holds
// none of its descriptors.
TEST_F(ServiceTest, AServiceStartsDetachedFromItsStartersDescriptors) {
    SC_HANDLE service = Create("normal");
    ASSERT_NE(service, nullptr);
    int output[2];
    int other[2];
    // Close-on-exec keeps the original descriptors of this pipe out of the starter, which gets
    // just the copies made below as its standard output and error.
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    // Non-blocking, so that the read near the end fails at once instead of hanging if someone
    // still holds the write end.
    ASSERT_EQ(::pipe2(other, O_NONBLOCK), 0);  // inheritable, as a shell's descriptors are
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    const std::string name = qv::ToUtf8(kName);
    const char* argv[] = {kHelper.c_str(), "start-service", name.c_str(), nullptr};
    pid_t starter = 0;
    ASSERT_EQ(::posix_spawn(&starter, kHelper.c_str(), &actions, nullptr, const_cast<char**>(argv), environ), 0);
    // The test's own write ends are closed next. While they are open, neither pipe could reach its
    // end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(other[1]);
    int status = 0;
    // After this the starter is gone, so a write end that is still open must be held by the
    // service.
    ASSERT_EQ(::waitpid(starter, &status, 0), starter);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::string said;
    // Collects output over several rounds and succeeds when read gives 0, the end of the pipe. A
    // poll that times out after 50 ms or fails just leads to another round until WaitUntil gives
    // up.
    EXPECT_TRUE(qv::test::WaitUntil([&] {
        pollfd entry{output[0], POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0) return false;
        char buffer[256];
        const ssize_t n = ::read(output[0], buffer, sizeof(buffer));
        if (n > 0) said.append(buffer, static_cast<std::size_t>(n));
        return n == 0;
    })) << "the pipe stayed open after its writer ended";
    EXPECT_EQ(said, "started\n");
    char none;
    // Zero is the end of the pipe. If the service had inherited the write end, this would be -1,
    // since nothing was written.
    EXPECT_EQ(::read(other[0], &none, 1), 0);  // nobody holds the other pipe either

    ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
    const DWORD pid = Query(service).dwProcessId;
    for (const char* standard : {"0", "1", "2"}) {
        // readlink adds no terminator, so the array starts zeroed and its last byte is held back.
        char target[256] = {};
        const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + standard;
        ASSERT_GT(::readlink(link.c_str(), target, sizeof(target) - 1), 0);
        EXPECT_STREQ(target, "/dev/null") << standard;
    }
    // A session id equal to the process id means that the service leads its own session, apart
    // from the one its starter ran in.
    EXPECT_EQ(::getsid(static_cast<pid_t>(pid)), static_cast<pid_t>(pid));
    SERVICE_STATUS stopped;
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &stopped));
    ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
    ::close(output[0]);
    ::close(other[0]);
}

// The helper's silent mode starts but reports no status, so the pending state seen here does not
// come from the service.
TEST_F(ServiceTest, ServiceThatNeverReportsStaysPendingUntilItsProcessEnds) {
    SC_HANDLE service = Create("silent");
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(StartServiceW(service, 0, nullptr));
    const SERVICE_STATUS_PROCESS pending = Query(service);
    EXPECT_EQ(pending.dwCurrentState, SERVICE_START_PENDING);
    // The hint is in milliseconds, so two seconds.
    EXPECT_EQ(pending.dwWaitHint, 2000u);
    SERVICE_STATUS status;
    for (DWORD control : {SERVICE_CONTROL_STOP, SERVICE_CONTROL_INTERROGATE}) {
        // A service that is still starting cannot take controls, not even an interrogation, yet
        // the status is filled in.
        EXPECT_FALSE(ControlService(service, control, &status));
        EXPECT_EQ(GetLastError(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
        EXPECT_EQ(status.dwCurrentState, SERVICE_START_PENDING);
    }
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pending.dwProcessId);
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(TerminateProcess(process, 1));
    EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
    CloseHandle(process);
    // The end of the process is noticed without any report from the service, and polling allows
    // for a delay.
    ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
    // The process ended without reporting a stop, so the exit code says that it was aborted
    // instead of giving the 1 passed to TerminateProcess.
    EXPECT_EQ(Query(service).dwWin32ExitCode, ERROR_PROCESS_ABORTED);
    EXPECT_EQ(Query(service).dwProcessId, 0u);
}

// The service state follows what the service reports, so it can be stopped while its process is
// still alive.
TEST_F(ServiceTest, ReportedStopWhileTheProcessLingers) {
    SC_HANDLE service = Create("linger");
    ASSERT_NE(service, nullptr);
    ASSERT_TRUE(StartServiceW(service, 0, nullptr));
    ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
    const DWORD pid = Query(service).dwProcessId;
    // Opened before the stop, while the id is sure to belong to the running service.
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
    ASSERT_NE(process, nullptr);
    SERVICE_STATUS status;
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
    // A timeout of 0 only looks at the process without waiting. WAIT_TIMEOUT means that it is
    // still running.
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(TerminateProcess(process, 1));
    EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
    CloseHandle(process);
}

// These services have names of their own, so they are created directly and not through Create.
// Their handles are not in services_ and are closed at the end of each round.
TEST_F(ServiceTest, StartFailures) {
    const struct {
        const char16_t* name;
        std::u16string image;
        DWORD startType;
        DWORD expected;
    } cases[] = {
        {u"Disabled", ImagePath("normal"), SERVICE_DISABLED, ERROR_SERVICE_DISABLED},
        {u"MissingImage", u"\"" + qv::ToUtf16(root_.path()) + u"/absent.exe\"", SERVICE_DEMAND_START,
         ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qv::ToUtf8(c.name));
        SC_HANDLE service = CreateServiceW(manager_, c.name, nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                           c.startType, SERVICE_ERROR_NORMAL, c.image.c_str(), nullptr, nullptr,
                                           nullptr, nullptr, nullptr);
        ASSERT_NE(service, nullptr);
        // Creating a service does not look at the image or refuse a disabled one. Both problems
        // show up when it is started.
        EXPECT_FALSE(StartServiceW(service, 0, nullptr));
        EXPECT_EQ(GetLastError(), c.expected);
        EXPECT_EQ(Query(service).dwCurrentState, SERVICE_STOPPED);
        CloseServiceHandle(service);
    }
}

TEST_F(ServiceTest, RightsOfTheHandleAreChecked) {
    ASSERT_NE(Create("normal"), nullptr);
    // Limited to querying the status, although the handle from Create has full access to the same
    // service.
    SC_HANDLE limited = OpenServiceW(manager_, kName, SERVICE_QUERY_STATUS);
    ASSERT_NE(limited, nullptr);
    SERVICE_STATUS status;
    const struct {
        const char* name;
        std::function<BOOL()> call;
    } cases[] = {
        {"start", [&] { return StartServiceW(limited, 0, nullptr); }},
        {"stop", [&] { return ControlService(limited, SERVICE_CONTROL_STOP, &status); }},
        {"interrogate", [&] { return ControlService(limited, SERVICE_CONTROL_INTERROGATE, &status); }},
        {"delete", [&] { return DeleteService(limited); }},
    };
    // Access is tested before state: stop and interrogate on a stopped service would otherwise
    // give ERROR_SERVICE_NOT_ACTIVE.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    // The one right this handle has still works, and the refused start left the service stopped.
    EXPECT_EQ(Query(limited).dwCurrentState, SERVICE_STOPPED);
    BYTE small[8];
    DWORD needed = 0;
    EXPECT_FALSE(QueryServiceStatusEx(limited, SC_STATUS_PROCESS_INFO, small, sizeof(small), &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The size needed comes back with the failure, so a caller can allocate that much and ask
    // again.
    EXPECT_EQ(needed, sizeof(SERVICE_STATUS_PROCESS));
    // The buffer is still too small here, so the answer shows that the information level is
    // checked before the size.
    EXPECT_FALSE(QueryServiceStatusEx(limited, static_cast<SC_STATUS_TYPE>(7), small, sizeof(small), &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
    CloseServiceHandle(limited);
}

// The service side in this process: a handler that records its controls.
struct Recorder {
    // Atomic because the handler may be called on a thread other than the one that runs the test.
    std::atomic<int> interrogations{0};
    std::atomic<DWORD> lastControl{0};
};

// The context is the pointer given at registration, here the test's Recorder. Control 200 is
// refused on purpose, so the test can see a handler's error travel back to the sender.
DWORD WINAPI RecordingHandler(DWORD control, DWORD, LPVOID, LPVOID context) {
    auto* recorder = static_cast<Recorder*>(context);
    recorder->lastControl = control;
    if (control == SERVICE_CONTROL_INTERROGATE) ++recorder->interrogations;
    return control == 200 ? ERROR_CALL_NOT_IMPLEMENTED : NO_ERROR;
}

// The service is registered but not started, and this process reports for it instead. The order
// matters: register the handler, report running, send controls, then report stopped, which ends
// the handle.
TEST_F(ServiceTest, ControlsReachTheRegisteredHandler) {
    SC_HANDLE service = Create("normal");
    ASSERT_NE(service, nullptr);
    // The handler keeps a pointer to this object, so it has to live until the stop is reported
    // below.
    Recorder recorder;
    SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerExW(kName, RecordingHandler, &recorder);
    ASSERT_NE(handle, nullptr);
    SERVICE_STATUS reported;
    reported.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    reported.dwCurrentState = SERVICE_RUNNING;
    reported.dwWaitHint = 0;
    ASSERT_TRUE(SetServiceStatus(handle, &reported));
    // Reporting a status made this process the one that runs the service.
    EXPECT_EQ(Query(service).dwProcessId, GetCurrentProcessId());

    SERVICE_STATUS status;
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &status));
    // The count is read straight after the control call, which therefore has to come back after
    // the handler ran.
    EXPECT_EQ(recorder.interrogations.load(), 1);
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    // Stop is not accepted: the running status did not say so.
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SERVICE_CONTROL);
    // The handler's own error comes back.
    EXPECT_FALSE(ControlService(service, 200, &status));
    EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
    // Codes from 128 to 255 are free for a service's own use, so 200 reaches the handler without
    // being declared as accepted.
    EXPECT_EQ(recorder.lastControl.load(), 200u);
    // 77 is neither a standard control nor in the range for own use, so it is a bad argument.
    EXPECT_FALSE(ControlService(service, 77, &status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Service states run from 1 to 7, so 9 is refused. The handle stays usable, as the next report
    // shows.
    reported.dwCurrentState = 9;
    EXPECT_FALSE(SetServiceStatus(handle, &reported));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    reported.dwCurrentState = SERVICE_STOPPED;
    ASSERT_TRUE(SetServiceStatus(handle, &reported));
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &status));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
    // Still 1, so the interrogation after the stop did not reach the handler.
    EXPECT_EQ(recorder.interrogations.load(), 1);
    // The handle ended with the stop.
    EXPECT_FALSE(SetServiceStatus(handle, &reported));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
