// Faults in child processes: each is caught on the faulting thread, mapped to
// its Windows code, walked from the fault's context, and dumped to a file
// that an independent reader opens.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "minidump_reader.h"
#include "run_program.h"

namespace {

// Runs a separate child program once per scenario, handing it a fault kind and a dump path, and
// judges it by its wait status, its printed text and the dump it leaves. The table drives the main
// test, while the later tests steer the child through environment variables or look at a single
// output line. FramesOf and Extent parse the child's output so that the first frame can be held
// against the address range of the faulting function. Each dump path goes into made_ before the
// child starts, so TearDown removes the file even when an assertion ends the test early.
struct FaultCase {
    const char* kind;
    unsigned code;
    int signalNumber;
    const char* function;  // the function that faults, in the child
};

constexpr FaultCase kFaults[] = {
    {"access", 0xC0000005, SIGSEGV, "WriteThroughNull"},
    {"overflow", 0xC00000FD, SIGSEGV, "Recurse"},
    {"divide", 0xC0000094, SIGFPE, "Divide"},
    {"breakpoint", 0x80000003, SIGTRAP, "Breakpoint"},
    {"illegal", 0xC000001D, SIGILL, "Illegal"},
    {"abort", 0x40000015, SIGABRT, "Abort"},
};

const std::string kChild = QV_FAULT_CHILD;

struct Frame {
    std::string module;
    unsigned long long offset = 0;
    std::string symbol;
};

// Keeps a line only if it starts with the word "frame" and a module, a hex offset and a symbol all
// parse after it; other output is skipped. "frame debughelp_fault_child 1a2b Divide" gives offset
// 0x1a2b. Printed order is kept, so frames[0] is the first one the child wrote.
std::vector<Frame> FramesOf(const std::string& output) {
    std::vector<Frame> frames;
    for (const auto& line : qv::test::SplitLines(output)) {
        std::istringstream in(line);
        std::string word;
        Frame frame;
        if (in >> word && word == "frame" && in >> frame.module >> std::hex >> frame.offset >> frame.symbol)
            frames.push_back(frame);
    }
    return frames;
}

// start and end mean something only when this returns true. The name must match exactly here,
// whereas the test looks for it as a substring of a frame's symbol.
bool Extent(const std::string& output, const std::string& function, unsigned long long& start, unsigned long long& end) {
    for (const auto& line : qv::test::SplitLines(output)) {
        std::istringstream in(line);
        std::string word, name;
        if (in >> word >> name && word == "function" && name == function && in >> std::hex >> start >> end) return true;
    }
    return false;
}

// Lower case and zero padding must match the text searched for, in the child's output and in
// lldb's: 0xC0000005 becomes "c0000005".
std::string Hex8(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08x", value);
    return text;
}

class FaultTest : public ::testing::Test {
protected:
    // The process id keeps test processes running at the same time apart, and the kind keeps the
    // dumps of one process apart.
    std::string TempDump(const char* kind) {
        return (std::filesystem::temp_directory_path() / ("qv_fault_" + std::to_string(::getpid()) + "_" + kind + ".dmp")).string();
    }
    void TearDown() override {
        // remove() merely returns false for a path that does not exist, so a child that wrote no
        // dump does not upset the cleanup.
        for (const auto& path : made_) std::filesystem::remove(path);
    }
    std::vector<std::string> made_;
};

TEST_F(FaultTest, EachFaultReachesTheFilterWithItsCodeFrameAndDump) {
    for (const auto& fault : kFaults) {
        SCOPED_TRACE(fault.kind);
        const std::string dump = TempDump(fault.kind);
        made_.push_back(dump);
        const auto result = qv::test::RunProgram(kChild, {fault.kind, dump, "1A25"});
        ASSERT_TRUE(result.finished) << result.output;
        ASSERT_TRUE(WIFEXITED(result.waitStatus)) << result.output;
        // The child has to exit by itself with the shell's convention for a signal, not be killed
        // by it. Both SIGSEGV rows expect 128 + 11 = 139, so only the printed code tells an access
        // violation from a stack overflow.
        EXPECT_EQ(WEXITSTATUS(result.waitStatus), 128 + fault.signalNumber) << result.output;
        EXPECT_NE(result.output.find("code " + Hex8(fault.code)), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("dump ok"), std::string::npos) << result.output;

        const auto frames = FramesOf(result.output);
        ASSERT_FALSE(frames.empty()) << result.output;
        unsigned long long start = 0, end = 0;
        // With a printed range the check is strict: the first frame's offset must lie in [start,
        // end). Without one, the function only has to turn up in some frame of the child's own
        // module.
        if (Extent(result.output, fault.function, start, end)) {
            // The first frame is the faulting instruction itself.
            EXPECT_EQ(frames[0].module, "debughelp_fault_child") << result.output;
            EXPECT_NE(frames[0].symbol.find(fault.function), std::string::npos) << result.output;
            EXPECT_GE(frames[0].offset, start) << result.output;
            EXPECT_LT(frames[0].offset, end) << result.output;
        } else {
            bool found = false;
            for (const auto& frame : frames)
                found = found || (frame.module == "debughelp_fault_child" && frame.symbol.find(fault.function) != std::string::npos);
            EXPECT_TRUE(found) << result.output;
        }

        const auto description = qv::test::DescribeDumpWithLldb(dump);
        if (!description) continue;  // reported once by the lldb test below
        EXPECT_NE(description->find("Exception 0x" + Hex8(fault.code)), std::string::npos) << *description;
        EXPECT_NE(description->find("debughelp_fault_child"), std::string::npos) << *description;
    }
}

TEST_F(FaultTest, ContinueSearchRestoresTheDefaultAction) {
    const std::string dump = TempDump("search");
    made_.push_back(dump);
    const auto result = qv::test::RunProgram(kChild, {"access", dump}, {"QV_TEST_VERDICT=search"});
    ASSERT_TRUE(result.finished);
    // Here the signal itself must end the child, unlike the table test, where it exits with 128
    // plus the number.
    ASSERT_TRUE(WIFSIGNALED(result.waitStatus)) << result.output;
    EXPECT_EQ(WTERMSIG(result.waitStatus), SIGSEGV);
    EXPECT_NE(result.output.find("code c0000005"), std::string::npos) << result.output;
}

TEST_F(FaultTest, AFaultInsideTheFilterComesBackToIt) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer runs signal handlers with their signal blocked, so a nested fault kills the process";
#endif
    const std::string dump = TempDump("nested");
    made_.push_back(dump);
    const auto result = qv::test::RunProgram(kChild, {"divide", dump}, {"QV_TEST_FAULT_IN_FILTER=1"});
    ASSERT_TRUE(result.finished);
    EXPECT_NE(result.output.find("nested"), std::string::npos) << result.output;
    ASSERT_TRUE(WIFEXITED(result.waitStatus)) << result.output;
    // The child was asked for a divide, yet the status carries SIGSEGV: the second fault decides
    // the exit code.
    EXPECT_EQ(WEXITSTATUS(result.waitStatus), 128 + SIGSEGV);
}

TEST_F(FaultTest, AccessViolationNamesTheWriteAndTheAddress) {
    const std::string dump = TempDump("params");
    made_.push_back(dump);
    const auto result = qv::test::RunProgram(kChild, {"access", dump});
    // The 1 marks a write and the 0 is the address. The newline belongs to the search, so that a
    // longer address starting with 0 does not match.
    EXPECT_NE(result.output.find("access 1 0\n"), std::string::npos) << result.output;
}

TEST_F(FaultTest, DumpReaderIsInstalled) {
    if (!qv::test::LldbAvailable()) GTEST_SKIP() << "lldb is not installed (scripts/install-deps.sh brings it)";
}

}  // namespace
