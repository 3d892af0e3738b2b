/*
 * Runs the process layer against real child processes and checks their start, exit codes, waits,
 * termination, snapshots and sessions. Most tests pass through Start, which bundles the result,
 * error and handles of one CreateProcessW call, and then Finish, which waits, reads the exit code
 * and closes both handles. A child started that way in "wait" mode does not end by itself, so
 * TerminateProcess has to come before Finish. FindInSnapshot serves the tests that ask what a
 * process listing shows. The machine root in the fixture also provides the folder for files the
 * tests create.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "run_program.h"
#include "temp_machine_root.h"
#include "win/machine.h"
#include "win/process.h"
#include "win/tlhelp32.h"
#include "win/utf.h"

// posix_spawn takes the child's environment as an argument; passing this one gives the child the
// test's own variables.
extern char** environ;

namespace {

constexpr DWORD kLimitMs = 20000;  // diagnostic bound of every wait

const std::string kHelper = QV_PROCESS_HELPER;

std::u16string Wide(const std::string& text) { return qv::ToUtf16(text); }

// Outcome of one start. The error means something only when ok is false, and the handles in info
// need closing only when ok is true.
struct Started {
    BOOL ok = FALSE;
    DWORD error = 0;
    PROCESS_INFORMATION info;
};

// Takes the command line by value because CreateProcessW wants a writable buffer; the copy lets
// callers pass constants and temporaries.
Started Start(std::u16string commandLine, DWORD flags = 0, LPVOID environment = nullptr,
              const std::u16string* folder = nullptr, LPCWSTR application = nullptr) {
    Started started;
    STARTUPINFOW startup;
    started.ok = CreateProcessW(application, commandLine.data(), nullptr, nullptr, FALSE, flags, environment,
                                folder != nullptr ? folder->c_str() : nullptr, &startup, &started.info);
    // Read directly after the call, before another call can replace it.
    started.error = GetLastError();
    return started;
}

// Waits for the end (bounded) and gives the exit code; closes both handles.
DWORD Finish(PROCESS_INFORMATION& info) {
    // A timeout is recorded without leaving the function, so both handles are still closed. The
    // fatal ASSERT forms would not compile here, since they need a void function.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, kLimitMs), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code;
}

// A file that cannot be opened gives an empty list, so callers check the count before they index.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// Adds quotes but escapes nothing, so the path must not contain a quote or end in a backslash.
std::u16string Quoted(const std::string& path) { return u"\"" + Wide(path) + u"\""; }

class ProcessTest : public ::testing::Test {
protected:
    qv::test::TempMachineRoot root_;
    // The helper opens this file for writing from scratch, so successive cases can share it
    // without seeing older lines.
    std::string Output() const { return root_.path() + "/out.txt"; }
};

TEST_F(ProcessTest, ChildSeesItsCommandLineFolderSessionAndEnvironment) {
    // Every entry ends in a null and one more null ends the block. The nulls are appended as
    // characters because a literal with a null inside would be cut off there when converted to a
    // string. Session 9 is a decoy: the test expects 4.
    const std::u16string unicodeBlock = std::u16string(u"QV_TEST_VARIABLE=wide value") + u'\0' + u"QV_SESSION_ID=9" +
                                        u'\0' + u'\0';
    // Started without CREATE_UNICODE_ENVIRONMENT, so the block is read as single-byte text.
    const std::string narrowBlock = std::string("QV_TEST_VARIABLE=narrow") + '\0' + '\0';
    const std::u16string folder = Wide(root_.path());
    char current[4096] = {};
    ASSERT_NE(::getcwd(current, sizeof(current)), nullptr);
    ::setenv("QV_TEST_VARIABLE", "inherited", 1);
    ::setenv(qv::process::kSessionVariable, "4", 1);
    const struct {
        const char* name;
        std::u16string arguments;  // after the quoted helper path
        DWORD flags;
        const void* environment;
        const std::u16string* folder;
        std::string expectedFolder;
        std::string expectedVariable;
    } cases[] = {
        {"inherited", u" print " + Quoted(Output()) + u" ~x~  \"a b\"", 0, nullptr, nullptr, current, "inherited"},
        {"unicode block", u" print " + Quoted(Output()), CREATE_UNICODE_ENVIRONMENT, unicodeBlock.data(), &folder,
         root_.path(), "wide value"},
        {"narrow block", u" print " + Quoted(Output()), 0, narrowBlock.data(), nullptr, current, "narrow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string line = Quoted(kHelper) + c.arguments;
        Started started = Start(line, c.flags, const_cast<void*>(c.environment), c.folder);
        ASSERT_TRUE(started.ok) << started.error;
        EXPECT_NE(started.info.dwProcessId, 0u);
        // On Linux the first thread of a process has the process id as its thread id.
        EXPECT_EQ(started.info.dwThreadId, started.info.dwProcessId);
        // The file is read only after the child has ended, when its four lines are complete.
        ASSERT_EQ(Finish(started.info), 0u);
        const auto lines = ReadLines(Output());
        ASSERT_EQ(lines.size(), 4u);
        // Compared as raw text: the "inherited" case has two blanks before "a b", which splitting
        // and joining again would reduce to one.
        EXPECT_EQ(lines[0], qv::ToUtf8(line));
        EXPECT_EQ(lines[1], c.expectedFolder);
        EXPECT_EQ(lines[2], "4");  // the caller's session, whatever the block says
        EXPECT_EQ(lines[3], c.expectedVariable);
    }
    ::unsetenv("QV_TEST_VARIABLE");
    ::unsetenv(qv::process::kSessionVariable);
}

TEST_F(ProcessTest, ExitCodesAndProgramNames) {
    // 255 is the top of the range because a POSIX exit status keeps eight bits. The "usage" case
    // depends on the helper seeing its own file name in argv[0]; under another name and without
    // arguments it would wait instead of returning 2.
    const struct {
        const char* name;
        std::u16string line;
        DWORD expected;
    } cases[] = {
        {"zero", Quoted(kHelper) + u" exit 0", 0},
        {"seven", Quoted(kHelper) + u" exit 7", 7},
        {"largest", Quoted(kHelper) + u" exit 255", 255},
        {"usage", Quoted(kHelper), 2},
        {"missing .exe runs the bare file", Quoted(kHelper + ".exe") + u" exit 3", 3},
        {"upper-case suffix too", Quoted(kHelper + ".EXE") + u" exit 4", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Started started = Start(c.line);
        ASSERT_TRUE(started.ok) << started.error;
        EXPECT_EQ(Finish(started.info), c.expected);
    }
}

TEST_F(ProcessTest, ApplicationNameNamesTheFile) {
    const std::u16string application = Wide(kHelper + ".exe");
    // "anything" is no existing program and serves only as argv[0], so the helper finds "exit" and
    // "5" in the next two places. The code 5 therefore proves that the file came from the
    // application name.
    Started started = Start(u"anything exit 5", 0, nullptr, nullptr, application.c_str());
    ASSERT_TRUE(started.ok) << started.error;
    EXPECT_EQ(Finish(started.info), 5u);
}

TEST_F(ProcessTest, StartFailuresGiveWindowsErrors) {
    // The file exists but gets no execute bit, which separates "access denied" from "file not
    // found".
    const std::string plain = root_.path() + "/not-a-program";
    std::ofstream(plain) << "data";
    ::chmod(plain.c_str(), 0644);
    const std::u16string missingFolder = Wide(root_.path() + "/missing");
    const struct {
        const char* name;
        std::u16string line;
        DWORD flags;
        const std::u16string* folder;
        DWORD expected;
    } cases[] = {
        {"missing file", Quoted(root_.path() + "/absent.exe"), 0, nullptr, ERROR_FILE_NOT_FOUND},
        {"bare name nowhere", u"no-such-program-anywhere", 0, nullptr, ERROR_FILE_NOT_FOUND},
        {"not executable", Quoted(plain), 0, nullptr, ERROR_ACCESS_DENIED},
        {"missing folder", Quoted(kHelper), 0, &missingFolder, ERROR_DIRECTORY},
        {"empty", u"", 0, nullptr, ERROR_INVALID_PARAMETER},
        {"suspended", Quoted(kHelper), CREATE_SUSPENDED, nullptr, ERROR_NOT_SUPPORTED},
    };
    // The same count after the loop shows that no failed start leaves a handle open.
    const std::size_t handles = qv::detail::OpenHandleCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Started started = Start(c.line, c.flags, nullptr, c.folder);
        EXPECT_FALSE(started.ok);
        EXPECT_EQ(started.error, c.expected);
    }
    EXPECT_EQ(qv::detail::OpenHandleCount(), handles);
}

TEST_F(ProcessTest, TerminatedChildReadsTheGivenCodeThroughEveryHandle) {
    Started started = Start(Quoted(kHelper) + u" wait");
    ASSERT_TRUE(started.ok) << started.error;
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(started.info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // A timeout of zero only polls, so this reports the running state without delay.
    EXPECT_EQ(WaitForSingleObject(started.info.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    HANDLE second = OpenProcess(PROCESS_ALL_ACCESS, FALSE, started.info.dwProcessId);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetProcessId(second), started.info.dwProcessId);

    // A POSIX process killed by a signal has no exit code of its own, so the 42 has to come from
    // the layer. It is read here through the second handle and at the end through the first.
    ASSERT_TRUE(TerminateProcess(second, 42));
    EXPECT_EQ(WaitForSingleObject(second, kLimitMs), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(second, &code));
    EXPECT_EQ(code, 42u);
    // Ending it again is refused and must not replace the code: Finish still expects 42, not 1.
    EXPECT_FALSE(TerminateProcess(second, 1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The thread handle ends with the process.
    EXPECT_EQ(WaitForSingleObject(started.info.hThread, kLimitMs), WAIT_OBJECT_0);
    CloseHandle(second);
    EXPECT_EQ(Finish(started.info), 42u);
}

TEST_F(ProcessTest, AnotherOwnersChildIsWatchedButNotReaped) {
    // This child belongs to ChildProcess, not to CreateProcessW. Reaping it through the opened
    // handle would take the status that its owner collects at the end.
    qv::test::ChildProcess child(kHelper, {"wait"});
    ASSERT_TRUE(child.IsRunning());
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(child.Pid()));
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(TerminateProcess(process, 9));
    EXPECT_EQ(WaitForSingleObject(process, kLimitMs), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 9u);
    CloseHandle(process);
    // Its owner still gets its status.
    const auto status = child.Wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status));
}

TEST_F(ProcessTest, OpenProcessRefusesUnknownIds) {
    // Zero names no process that can be opened, and 0x7FFFFFF0 lies far above the highest process
    // id Linux hands out.
    for (DWORD pid : {0u, 0x7FFFFFF0u}) {
        SCOPED_TRACE(pid);
        EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(GetProcessId(GetCurrentProcess()), GetCurrentProcessId());
}

struct SnapshotEntry {
    std::u16string name;
    DWORD parent = 0;
};

// Gives nothing when the id is not listed. The walk goes on after a match, so that its regular end
// can be checked as well.
std::optional<SnapshotEntry> FindInSnapshot(DWORD pid) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
    std::optional<SnapshotEntry> found;
    // dwSize is not set here, so a new entry must already carry an accepted size;
    // SnapshotArgumentChecks shows that a size of 8 is refused.
    PROCESSENTRY32W entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == pid) found = SnapshotEntry{entry.szExeFile, entry.th32ParentProcessID};
    }
    // Has to precede CloseHandle, which may change the last error.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    CloseHandle(snapshot);
    return found;
}

TEST_F(ProcessTest, SnapshotNamesImagesWithExeAndKnowsParents) {
    const auto self = FindInSnapshot(GetCurrentProcessId());
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->name, u"platform_process_test.exe");
    EXPECT_EQ(self->parent, static_cast<DWORD>(::getppid()));

    // A program whose name has the suffix keeps it once.
    const std::string named = root_.path() + "/QVTray.exe";
    ASSERT_EQ(::symlink(kHelper.c_str(), (root_.path() + "/link").c_str()), 0);
    // A real copy is needed, because a link would be listed under the helper's name, as the third
    // case shows.
    ASSERT_TRUE(qv::test::RunProgram("/bin/cp", {kHelper, named}).finished);
    const struct {
        std::string program;
        std::u16string expected;
    } cases[] = {
        {kHelper, u"platform_process_helper.exe"},
        {named, u"QVTray.exe"},
        {root_.path() + "/link", u"platform_process_helper.exe"},  // the file that runs, not the link
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        Started started = Start(Quoted(c.program) + u" wait");
        ASSERT_TRUE(started.ok) << started.error;
        // No early return before the child is stopped: it would outlive the test.
        const auto child = FindInSnapshot(started.info.dwProcessId);
        EXPECT_TRUE(child.has_value());
        if (child) {
            EXPECT_EQ(child->name, c.expected);
            EXPECT_EQ(child->parent, GetCurrentProcessId());
        }
        ASSERT_TRUE(TerminateProcess(started.info.hProcess, 0));
        Finish(started.info);
    }
}

TEST_F(ProcessTest, SnapshotListsOnlyTheProcessesOfItsMachineRoot) {
    qv::test::TempMachineRoot other;  // now the current root; `root_` is another machine
    const std::string ours = other.path();
    const struct {
        std::string root;
        bool listed;
    } cases[] = {
        {ours, true},
        {ours + "/", true},  // the same folder written with a trailing slash
        {root_.path(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        // The block holds this single variable, so the child's machine root is the one of the case
        // and nothing else is passed on.
        const std::u16string block = Wide(std::string(qv::machine::kRootVariable) + "=" + c.root) + u'\0' + u'\0';
        Started started = Start(Quoted(kHelper) + u" wait", CREATE_UNICODE_ENVIRONMENT,
                                const_cast<char16_t*>(block.data()));
        ASSERT_TRUE(started.ok) << started.error;
        // A mismatch must not end the test here, since the child still has to be stopped.
        EXPECT_EQ(FindInSnapshot(started.info.dwProcessId).has_value(), c.listed);
        ASSERT_TRUE(TerminateProcess(started.info.hProcess, 0));
        Finish(started.info);
    }
}

TEST_F(ProcessTest, SnapshotListsAnEndedChildNotYetReapedOnItsParentsMachine) {
    // Started outside the layer, so nothing reaps it before the test does.
    const char* argv[] = {kHelper.c_str(), "exit", "0", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, kHelper.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    ASSERT_TRUE(qv::test::WaitUntil([&] {
        std::ifstream file(stat);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The program name stands in parentheses and may contain a closing one itself, so the last
        // one counts. The state letter follows after a blank: in "123 (a) b) Z" the last
        // parenthesis is at 9 and the Z at 11. An unreadable file gives no match and the wait goes
        // on.
        const auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
    }));
    const auto entry = FindInSnapshot(static_cast<DWORD>(pid));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->parent, GetCurrentProcessId());
    int status = 0;
    // Getting the id back proves that the snapshot did not reap the child; otherwise waitpid would
    // fail.
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
}

TEST_F(ProcessTest, SnapshotArgumentChecks) {
    // Failure is INVALID_HANDLE_VALUE here, not null as with OpenProcess. Asking for modules alone
    // is refused, while TH32CS_SNAPALL passes because it includes the process list.
    EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry;
    entry.dwSize = 8;
    EXPECT_FALSE(Process32FirstW(snapshot, &entry));
    EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
    CloseHandle(snapshot);
}

TEST_F(ProcessTest, SessionsComeFromTheEnvironmentAndTheMachineRoot) {
    EXPECT_EQ(WTSGetActiveConsoleSessionId(), 1u);
    // Moving the console to session 2 also sharpens the cases below: children with a missing or
    // unreadable session variable still report 1, so the default is not the active console
    // session.
    ASSERT_TRUE(qv::process::SetActiveConsoleSession(2));
    EXPECT_EQ(WTSGetActiveConsoleSessionId(), 2u);

    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    EXPECT_EQ(session, qv::process::CurrentSessionId());
    const struct {
        std::vector<std::string> environment;
        DWORD expected;
    } cases[] = {
        {{}, 1},
        {{"QV_SESSION_ID=3"}, 3},
        {{"QV_SESSION_ID=junk"}, 1},
    };
    for (const auto& c : cases) {
        qv::test::ChildProcess child(kHelper, {"wait"}, c.environment);
        ASSERT_TRUE(child.IsRunning());
        ASSERT_TRUE(ProcessIdToSessionId(static_cast<DWORD>(child.Pid()), &session));
        EXPECT_EQ(session, c.expected);
    }
    EXPECT_FALSE(ProcessIdToSessionId(0x7FFFFFF0u, &session));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
