/*
 * Runs two child processes that write the same QA log, then checks that no line was lost, mixed or
 * reordered within its child. The level goes into the registry first, and both children are
 * started before either is waited for, so that their writes can overlap. The log is read only
 * after both have ended, and each line is parsed back into child and line number.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <map>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "temp_machine_root.h"
#include "win/registry.h"
#include "win/utf.h"

extern char** environ;

namespace {

// Returns the child's process id, or -1 when it could not be started. The child gets this
// process's environment through environ.
pid_t Spawn(int child, int lines) {
    const std::string number = std::to_string(child);
    const std::string count = std::to_string(lines);
    char* argv[] = {const_cast<char*>(QV_QA_CHILD_PATH), const_cast<char*>(number.c_str()),
                    const_cast<char*>(count.c_str()), nullptr};
    pid_t pid = -1;
    return posix_spawn(&pid, QV_QA_CHILD_PATH, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

// Two processes write the shared QA log at once; it opens without sharing for
// each line, so each writer retries while the other holds it.
TEST(QaLog, LinesOfTwoProcessesAreAllThereAndWhole) {
    qv::test::TempMachineRoot root;
    // 0x20F is the 0xF that the children pass as default plus 0x200, the bit that enables QA
    // lines.
    ASSERT_TRUE(qv::logtest::SetDword(HKEY_LOCAL_MACHINE, qv::logtest::kLogKey, u"Level", 0x20F));
    constexpr int kChildren = 2;
    constexpr int kLines = 50;
    std::vector<pid_t> children;
    for (int c = 1; c <= kChildren; ++c) {
        children.push_back(Spawn(c, kLines));
        ASSERT_GT(children.back(), 0);
    }
    for (pid_t pid : children) {
        // WNOHANG makes each poll return at once, so a child that hangs fails the test after 60
        // seconds instead of blocking it.
        int status = -1;
        ASSERT_TRUE(qv::test::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                        std::chrono::seconds(60)));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    const auto lines = qv::logtest::SplitLines(qv::logtest::ReadUtf16(qv::logtest::LogFolder() / "QA.log"));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kChildren * kLines));
    std::map<int, std::vector<int>> perChild;
    for (const auto& line : lines) {
        const std::string text = qv::ToUtf8(line);
        ASSERT_GT(text.size(), 23u) << text;
        int pid = 0, tid = 0, child = 0, number = 0;
        char rest[64] = {};
        // The first 23 characters are the time stamp, which differs from run to run. Five
        // conversions must match, and %63s leaves room in rest for the terminator.
        ASSERT_EQ(std::sscanf(text.c_str() + 23, " %d,%d - child %d line %d of the QA %63s", &pid, &tid, &child,
                              &number, rest),
                  5)
            << text;
        EXPECT_EQ(std::string(rest), "log") << text;
        perChild[child].push_back(number);
    }
    for (int c = 1; c <= kChildren; ++c) {
        ASSERT_EQ(perChild[c].size(), static_cast<std::size_t>(kLines)) << "child " << c;
        // A lost, repeated or swapped line breaks the match of index and number; how the two
        // children interleave is left open.
        for (int i = 0; i < kLines; ++i) EXPECT_EQ(perChild[c][i], i) << "child " << c;
    }
}

}  // namespace
