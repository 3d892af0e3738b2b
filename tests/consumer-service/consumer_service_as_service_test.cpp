// The simulated service registered with the platform's service manager and
// run by it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "run_program.h"
#include "temp_machine_root.h"
#include "win/com.h"
#include "win/unknwn.h"
#include "win/process.h"
#include "win/registry.h"
#include "win/service.h"
#include "win/utf.h"

namespace {

const std::string kProgram = QV_CONSUMER_SERVICE_PROGRAM;

class ConsumerServiceAsServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Connect rights are enough: the program registers itself from its own process, and the
        // tests only open what it registered.
        manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        ASSERT_NE(manager_, nullptr);
    }
    // Stops whatever a test left running and waits for it, so the next test meets a stopped
    // service. service_ stays null in tests that open no service. State() needs the handle, so it
    // is closed only after the wait. A stop sent to a service that has already stopped merely
    // fails, and the wait then ends at its first look.
    void TearDown() override {
        if (service_ != nullptr) {
            SERVICE_STATUS status;
            ControlService(service_, SERVICE_CONTROL_STOP, &status);
            qv::test::WaitUntil([&] { return State() == SERVICE_STOPPED; });
            CloseServiceHandle(service_);
        }
        CloseServiceHandle(manager_);
    }

    // A failed query gives 0, which is no service state (SERVICE_STOPPED is 1), so a wait goes on
    // instead of taking the failure for an answer.
    DWORD State() {
        SERVICE_STATUS_PROCESS status;
        DWORD needed = 0;
        if (!QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof(status),
                                  &needed))
            return 0;
        return status.dwCurrentState;
    }

    // As a member it exists before SetUp opens the manager and goes away only after TearDown has
    // stopped the service.
    qv::test::TempMachineRoot root_;
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
};

TEST_F(ConsumerServiceAsServiceTest, InstallServiceRegistersTheProgramAndItsClass) {
    for (int round = 0; round < 2; ++round) {  // installing again replaces the registration
        SCOPED_TRACE(round);
        const auto result = qv::test::RunProgram(kProgram, {"/installservice"});
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.waitStatus, 0) << result.output;
    }
    WCHAR image[1024] = {};
    // RegGetValueW counts in bytes, not characters: 1024 units of two bytes make 2048.
    DWORD size = sizeof(image);
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\QVConsumerService",
                           u"ImagePath", RRF_RT_REG_SZ, nullptr, image, &size),
              ERROR_SUCCESS);
    // The quotes keep a program path with spaces in one piece when the command line is split.
    EXPECT_EQ(std::u16string(image), u"\"" + qv::ToUtf16(kProgram) + u"\"");
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"QVConsumerService.QVConsumer", &clsid), S_OK);
}

TEST_F(ConsumerServiceAsServiceTest, TheUsageTextNamesEveryCommand) {
    const auto result = qv::test::RunProgram(kProgram, {"/unknown"});
    ASSERT_TRUE(result.finished);
    // waitStatus is the raw wait status, so the exit code has to be taken out of it; comparing
    // with 0, as the other tests do, needs no such step.
    EXPECT_EQ(WEXITSTATUS(result.waitStatus), 2);
    for (const char* command : {"/regserver", "/unregserver", "/installservice", "--scenario", "qvconsumerctl"}) {
        EXPECT_NE(result.output.find(command), std::string::npos) << command << " in " << result.output;
    }
}

TEST_F(ConsumerServiceAsServiceTest, StartedServiceReportsRunningAndStopsOnAStopControl) {
    const auto installed = qv::test::RunProgram(kProgram, {"/installservice"});
    ASSERT_TRUE(installed.finished);
    ASSERT_EQ(installed.waitStatus, 0) << installed.output;
    service_ = OpenServiceW(manager_, u"QVConsumerService", SERVICE_ALL_ACCESS);
    ASSERT_NE(service_, nullptr);
    EXPECT_EQ(State(), SERVICE_STOPPED);

    ASSERT_TRUE(StartServiceW(service_, 0, nullptr)) << GetLastError();
    // StartServiceW may return while the service is still starting, so the running state is waited
    // for.
    ASSERT_TRUE(qv::test::WaitUntil([&] { return State() == SERVICE_RUNNING; }));
    SERVICE_STATUS_PROCESS running;
    DWORD needed = 0;
    ASSERT_TRUE(QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&running),
                                     sizeof(running), &needed));
    EXPECT_EQ(running.dwControlsAccepted, SERVICE_ACCEPT_STOP);
    // Opened while the service runs: the handle still shows the end of the process later, when its
    // id may no longer lead to it.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, running.dwProcessId);
    ASSERT_NE(process, nullptr);

    SERVICE_STATUS status;
    ASSERT_TRUE(ControlService(service_, SERVICE_CONTROL_INTERROGATE, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    ASSERT_TRUE(ControlService(service_, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    ASSERT_TRUE(qv::test::WaitUntil([&] { return State() == SERVICE_STOPPED; }));
    // A service reports SERVICE_STOPPED before its process ends, so the exit is waited for
    // separately, for up to 20 s.
    EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
    CloseHandle(process);

    EXPECT_FALSE(ControlService(service_, SERVICE_CONTROL_INTERROGATE, &status));
    // The error is read before another call can replace it. A control refused for this reason
    // still fills in status, so the checks below see the final state and exit code.
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(status.dwWin32ExitCode, NO_ERROR);
}

TEST_F(ConsumerServiceAsServiceTest, CreatingTheClassStartsTheStoppedService) {
    const auto installed = qv::test::RunProgram(kProgram, {"/installservice"});
    ASSERT_TRUE(installed.finished);
    ASSERT_EQ(installed.waitStatus, 0) << installed.output;
    service_ = OpenServiceW(manager_, u"QVConsumerService", SERVICE_ALL_ACCESS);
    ASSERT_NE(service_, nullptr);
    ASSERT_EQ(State(), SERVICE_STOPPED);

    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(u"QVConsumerService.QVConsumer", &clsid), S_OK);
    IUnknown* consumer = nullptr;
    // A failure here must not leave the test early, since CoUninitialize below still has to run;
    // hence the null check before Release.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&consumer)),
              S_OK);
    EXPECT_TRUE(qv::test::WaitUntil([&] { return State() == SERVICE_RUNNING; }));
    if (consumer != nullptr) consumer->Release();
    CoUninitialize();
}

}  // namespace
