// The process helpers against real processes: stand-ins started under the
// names the helpers look for, in a machine root of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "stand_in_processes.h"
#include "temp_machine_root.h"
#include "utilities/qv_utilities.h"
#include "win/clock.h"
#include "win/kernel.h"
#include "win/process.h"
#include "win/qv_status.h"
#include "win/utf.h"

namespace {

constexpr DWORD kLimitMs = 20000;  // diagnostic bound of every wait

// started_ is declared after root_, so it is destroyed first, while the folder its programs were
// started from still exists.
class ProcessHelpersTest : public ::testing::Test {
protected:
    // The stand-in under `name` in the machine root.
    std::string Program(const std::string& name) {
        const std::string path = root_.path() + "/" + name;
        qv::test::PlaceProgram(QV_STAND_IN, path);
        return path;
    }

    // Starts `name` with `arguments`; the handle stays with the fixture.
    HANDLE Start(const std::string& name, const std::string& arguments = "wait") {
        // The quotes keep the program's path one word even if the temporary root has a blank in
        // its path.
        const DWORD id = started_.Start("\"" + Program(name) + "\" " + arguments);
        EXPECT_NE(id, 0u) << GetLastError();
        return started_.Handle(id);
    }

    qv::test::TempMachineRoot root_;
    qv::test::StartedProcesses started_;
};

TEST_F(ProcessHelpersTest, ProcessIdFromNameComparesWholeNamesWithoutCase) {
    // Asked before anything is started, so a process of that name already running would show up
    // here; 0 is the answer for a name that is not found.
    EXPECT_EQ(CQVUtilities::GetProcessIdFromName(u"QVTray.exe"), 0u);
    const DWORD id = GetProcessId(Start("QVTray.exe"));
    const struct {
        std::u16string name;
        DWORD expected;
    } cases[] = {
        {u"QVTray.exe", id},
        {u"qvtray.EXE", id},
        {u"QVTray", 0},
        {u"Tray.exe", 0},
        {u"QVFrame.exe", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qv::ToUtf8(c.name));
        EXPECT_EQ(CQVUtilities::GetProcessIdFromName(c.name), c.expected);
    }
}

// The handles are taken before the kill, so that the exit code of an ended process can still be
// read through its own handle afterwards.
TEST_F(ProcessHelpersTest, KillAllEndsEveryInstanceAndNeverLeavesStillActive) {
    const struct {
        int instances;
        bool unkillable;  // one more that stays listed however often it is killed
        HRESULT expected;
    } cases[] = {
        {0, false, S_OK}, {1, false, S_OK}, {3, false, S_OK},
        {10, false, S_OK},  // all ten killed is a success, though every round was used
        {0, true, E_FAIL},  // alone: which of several the rounds hit depends on pid order
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.instances << (c.unkillable ? " + unkillable" : ""));
        std::vector<HANDLE> handles;
        for (int i = 0; i < c.instances; ++i) handles.push_back(Start("QVTray.exe"));
        std::unique_ptr<qv::test::ChildProcess> parent;
        if (c.unkillable) {
            parent = std::make_unique<qv::test::ChildProcess>(
                Program("zombie_parent"), std::vector<std::string>{"zombie-parent", Program("QVTray.exe")});
            // The kill must not begin before the parent has reported; otherwise
            // KillAllProcessesWithName could run before there is an instance to find and return
            // S_OK.
            ASSERT_EQ(parent->ReadLine(), std::optional<std::string>("ready"));
        }
        // The name is given in lower case although the programs are started as QVTray.exe, so the
        // kill has to match without case too.
        EXPECT_EQ(CQVUtilities::KillAllProcessesWithName(u"qvtray.exe"), c.expected);
        for (HANDLE process : handles) {
            EXPECT_EQ(WaitForSingleObject(process, kLimitMs), WAIT_OBJECT_0);
            DWORD code = 0;
            EXPECT_TRUE(GetExitCodeProcess(process, &code));
            EXPECT_EQ(code, CQVUtilities::kKilledExitCode);
        }
        parent.reset();  // the ended child goes with it
        // The next case finds its processes by the same name, so a leftover of this one would be
        // hit there and spoil its result.
        EXPECT_TRUE(qv::test::WaitUntil([] { return CQVUtilities::GetProcessIdFromName(u"QVTray.exe") == 0; }));
    }
}

TEST_F(ProcessHelpersTest, ShutDownOfAProcessThatIsGoneChangesNothing) {
    HANDLE process = Start("QVTray.exe", "exit 0");
    ASSERT_EQ(WaitForSingleObject(process, kLimitMs), WAIT_OBJECT_0);
    CQVUtilities::ShutDownProcess(GetProcessId(process));
    CQVUtilities::ShutDownProcess(0);
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 0u);
}

TEST_F(ProcessHelpersTest, WaitForProcessNotRunningPollsEveryHalfSecondUntilItsTime) {
    EXPECT_EQ(CQVUtilities::WaitForProcessNotRunning(u"QVFrame.exe", 20), S_OK);
    HANDLE process = Start("QVFrame.exe");
    // A limit of zero seconds still looks once and reports the running process.
    EXPECT_EQ(CQVUtilities::WaitForProcessNotRunning(u"QVFrame.exe", 0), QV_E_PROCESS_STILL_RUNNING);

    // The order matters: both cases share one process, which the first leaves running and the
    // second ends.
    const struct {
        DWORD seconds;
        int pollsBeforeItEnds;  // -1: it never ends
        HRESULT expected;
    } cases[] = {
        {2, -1, QV_E_PROCESS_STILL_RUNNING},
        {2, 1, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pollsBeforeItEnds);
        qv::clock::ManualClock clock;
        // Means that no result has arrived yet. It has to differ from both expected results, or
        // the loop below could not tell that the waiter has returned.
        constexpr HRESULT kWaiting = 1;
        std::atomic<HRESULT> result{kWaiting};
        std::thread waiter([&] { result = CQVUtilities::WaitForProcessNotRunning(u"QVFrame.exe", c.seconds); });
        int polls = 0;
        while (result.load() == kWaiting && polls <= 5) {
            // Time moves on only once the waiter sleeps on the clock. Running into the 50 ms is no
            // error: the loop then looks at the result again, which is how it notices a waiter
            // that has finished.
            if (!clock.WaitForWaiters(1, std::chrono::milliseconds(50))) continue;
            if (++polls == c.pollsBeforeItEnds) {
                // The process is ended, and its end awaited, before the clock advances, so the
                // waiter's next look finds no such name and returns S_OK.
                TerminateProcess(process, 0);
                EXPECT_EQ(WaitForSingleObject(process, kLimitMs), WAIT_OBJECT_0);
            }
            clock.Advance(500);
        }
        waiter.join();
        EXPECT_EQ(result.load(), c.expected);
        if (c.pollsBeforeItEnds < 0) {
            // Two seconds in steps of 500 ms are 2000 / 500 = 4 sleeps before the time is up.
            EXPECT_EQ(polls, 4);
        }
    }
}

}  // namespace
