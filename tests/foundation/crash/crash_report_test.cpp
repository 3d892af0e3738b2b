// Crash reports of child processes: the fault's code and signature in the
// log ring, the numbered dump with its notes, the ring dump and the bug
// report, numbering and rotation, and the dump read by lldb.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "minidump_reader.h"
#include "run_program.h"
#include "temp_machine_root.h"
#include "win/registry.h"
#include "win/utf.h"

namespace {

namespace fs = std::filesystem;
// Each test starts the child program, lets it fault as its argument says, and then judges the
// files and registry values left below a temporary machine root. The dump number ties everything
// together: it names the dump, its notes, its ring text and its bug report, and the "_mdlast"
// value holds the last one used. Tests about numbering write the counters before the run, because
// the child reads them when it reports.
const std::string kChild = QV_CRASH_CHILD;
const std::string kName = "foundation_crash_child";

// A file that cannot be opened gives an empty string, so the search for the expected text fails
// rather than the read.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// A UTF-16 file as UTF-8 text (a leading byte-order mark dropped).
std::string ReadUtf16(const fs::path& path) {
    const std::string bytes = ReadBytes(path);
    // The division drops an odd last byte, and the copy below takes the same rounded size: 5 bytes
    // give 2 units and 4 copied bytes, so it cannot read past the end.
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
    return qv::ToUtf8(text);
}

// A missing key and a missing value both give 0, the same as a stored 0.
DWORD ReadDword(const std::u16string& name) {
    HKEY key = nullptr;
    DWORD value = 0, size = sizeof(value), type = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Quorvel", 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return value;
}

// Creates the key when it is absent, so a test can set counters before any child has run. The
// function returns void because ASSERT_EQ needs that; a failure leaves only this helper, and the
// calling test goes on.
void WriteDword(const std::u16string& name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Quorvel", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

class CrashReportTest : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        // A skip in SetUp keeps the test body from running, so this one check covers the whole
        // fixture and no child is started.
        GTEST_SKIP() << "the report allocates in the fault's signal handler by design (text, registry, files), which "
                        "ThreadSanitizer stops as signal-unsafe; the default and asan runs cover it";
#endif
    }

    // The same folder that the child names as "Quorvel\BugReports" under the common data folder.
    fs::path Reports() const { return fs::path(root_.path()) / "ProgramData" / "Quorvel" / "BugReports"; }
    // Six digits with leading zeros: number 7 gives "foundation_crash_child_000007.dmp", 33
    // characters, well inside the buffer.
    fs::path Dump(int number) const {
        char name[64];
        std::snprintf(name, sizeof(name), "%s_%06d.dmp", kName.c_str(), number);
        return Reports() / name;
    }
    fs::path BugReport(int number) const {
        char name[64];
        std::snprintf(name, sizeof(name), "%s_%06d.xml", kName.c_str(), number);
        return Reports() / name;
    }
    qv::test::ProgramResult Run(const char* kind) { return qv::test::RunProgram(kChild, {kind}); }

    // GoogleTest builds a new fixture for each test, so numbering does not carry over between
    // tests, but runs within one test share this root and count on.
    qv::test::TempMachineRoot root_;
};

// What one fault must leave: the code goes to the log line, its name to the bug report, and the
// signal number to the exit status.
struct CrashCase {
    const char* kind;
    unsigned code;
    const char* codeName;
    int signalNumber;
};

// "access" and "overflow" arrive as the same signal and so end with the same status; only the code
// and its name tell them apart.
constexpr CrashCase kCrashes[] = {
    {"access", 0xC0000005, "EXCEPTION_ACCESS_VIOLATION", SIGSEGV},
    {"overflow", 0xC00000FD, "EXCEPTION_STACK_OVERFLOW", SIGSEGV},
    {"divide", 0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO", SIGFPE},
    {"abort", 0x40000015, "Unknown", SIGABRT},
};

std::string Hex8(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

TEST_F(CrashReportTest, EachCrashLeavesItsWholeReport) {
    // Counts on through the cases because they share one root: the second crash must leave number
    // 2 and not overwrite number 1.
    int number = 0;
    for (const auto& crash : kCrashes) {
        SCOPED_TRACE(crash.kind);
        ++number;
        const auto result = Run(crash.kind);
        ASSERT_TRUE(result.finished) << result.output;
        // The child must end by a normal exit whose status is 128 plus the signal number, for
        // example 136 for SIGFPE (8), and not be killed by the signal.
        ASSERT_TRUE(WIFEXITED(result.waitStatus)) << result.output;
        EXPECT_EQ(WEXITSTATUS(result.waitStatus), 128 + crash.signalNumber) << result.output;

        // The numbered dump and its companions, under one base name.
        const fs::path dump = Dump(number);
        ASSERT_TRUE(fs::exists(dump)) << dump;
        EXPECT_EQ(ReadDword(qv::ToUtf16(kName + "_mdlast")), static_cast<DWORD>(number));
        const std::string notes = ReadUtf16(dump.string() + ".dmpdebugger");
        // Searching backwards from position 0 can match only at the start, so this demands that
        // the notes begin with these two lines.
        EXPECT_EQ(notes.rfind("About to create file...\nFile Created!\n", 0), 0u) << notes;
        EXPECT_NE(notes.find("Larger dump is set.\n"), std::string::npos) << notes;
        // The type that DumpTypeTest expects for an unhandled fault with debug help 6.6.
        EXPECT_NE(notes.find("MINIDUMP_TYPE: 0x1A25\n"), std::string::npos) << notes;
        EXPECT_NE(notes.find("MiniDumpWriteDump finished.\nabout to close handle...\nHandle closed.\n"), std::string::npos);

        // The bug report: code, program, signature in the faulting function.
        const std::string xml = ReadBytes(BugReport(number));
        EXPECT_NE(xml.find("Code=\"" + std::string(crash.codeName) + "\""), std::string::npos) << xml;
        EXPECT_NE(xml.find("Name=\"" + kName + "\" Version=\"0.0.0.0\""), std::string::npos) << xml;
        std::smatch hash;
        ASSERT_TRUE(std::regex_search(xml, hash, std::regex("Hash=\"([^\"]*)\""))) << xml;
        const std::string signature = hash[1];
        std::smatch first;
        // Exactly three frames, each the program name followed by an upper-case hex offset. The
        // name is in lower case, so the hex digits of one frame cannot swallow the start of the
        // next name. The first group is the faulting frame's offset.
        ASSERT_TRUE(std::regex_search(signature, first, std::regex("^" + kName + "([0-9A-F]+)" + kName + "[0-9A-F]+" +
                                                                   kName + "[0-9A-F]+$")))
            << signature;
        std::smatch extent;
        ASSERT_TRUE(std::regex_search(result.output, extent, std::regex("function ([0-9a-f]+) ([0-9a-f]+)")));
        const auto offset = std::stoull(first[1], nullptr, 16);
        // The extent is half open: start belongs to the function, end does not. For "abort" the
        // signal is raised inside std::abort and not by an instruction of Fault, so the offset is
        // not held to that extent.
        if (std::string(crash.kind) != "abort") {
            EXPECT_GE(offset, std::stoull(extent[1], nullptr, 16)) << signature;
            EXPECT_LT(offset, std::stoull(extent[2], nullptr, 16)) << signature;
        }
        EXPECT_NE(xml.find("Stack=\"Module: "), std::string::npos);

        // The ring, with the report's own line: code and signature.
        const std::string ring = ReadUtf16(dump.string() + ".log");
        EXPECT_NE(ring.find("LOGBUFFERDUMP: "), std::string::npos) << ring;
        EXPECT_NE(ring.find("crash child ready"), std::string::npos) << ring;
        EXPECT_NE(ring.find("[EXCEP]"), std::string::npos) << ring;
        EXPECT_NE(ring.find("exception " + Hex8(crash.code)), std::string::npos) << ring;
        // The ring must carry the very signature taken from the bug report, so the two can be
        // matched.
        EXPECT_NE(ring.find("signature \"" + signature + "\""), std::string::npos) << ring;

        // Without a description from lldb these checks are left out and the rest of the case still
        // counts. The code is searched in lower case here, unlike in the ring.
        if (const auto description = qv::test::DescribeDumpWithLldb(dump.string())) {
            char code[16];
            std::snprintf(code, sizeof(code), "%08x", crash.code);
            EXPECT_NE(description->find(std::string("Exception 0x") + code), std::string::npos) << *description;
            EXPECT_NE(description->find(kName), std::string::npos) << *description;
        }
    }
}

TEST_F(CrashReportTest, AStructuredExceptionCaughtByACatchAllIsReportedOnce) {
    const auto result = Run("structured");
    ASSERT_TRUE(WIFEXITED(result.waitStatus)) << result.output;
    EXPECT_EQ(WEXITSTATUS(result.waitStatus), 0) << result.output;
    EXPECT_NE(result.output.find("caught"), std::string::npos);
    ASSERT_TRUE(fs::exists(Dump(1)));
    // A second dump would mean that the same exception was reported again on its way to the
    // handler or at shutdown.
    EXPECT_FALSE(fs::exists(Dump(2)));
    const auto view = qv::test::ReadDumpFile(Dump(1).string());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->flags, 0u);  // a normal dump: the fault was not unhandled
    EXPECT_EQ(ReadUtf16(Dump(1).string() + ".dmpdebugger").find("Larger dump"), std::string::npos);
    EXPECT_NE(ReadBytes(BugReport(1)).find("Code=\"Unknown\""), std::string::npos);
}

TEST_F(CrashReportTest, OldDumpsFallOutBeyondTheCount) {
    WriteDword(qv::ToUtf16(kName + "_mdfirst"), 5);
    WriteDword(qv::ToUtf16(kName + "_mdlast"), 15);
    // The child has not run yet, so the folder must be made here or the old files could not be
    // created.
    fs::create_directories(Reports());
    for (int n = 5; n <= 15; ++n) {
        std::ofstream(Dump(n)) << "old";
        std::ofstream(BugReport(n)) << "old";
    }
    const auto result = Run("access");
    // The counters make 16 the next number. Ten places ending at 16 begin at 7, so 16 - 10 = 6 is
    // the last number to delete.
    ASSERT_TRUE(fs::exists(Dump(16))) << result.output;
    // 5..16 are twelve dumps for ten places: 5 and 6 go, with their reports.
    EXPECT_FALSE(fs::exists(Dump(5)));
    EXPECT_FALSE(fs::exists(Dump(6)));
    EXPECT_FALSE(fs::exists(BugReport(6)));
    EXPECT_TRUE(fs::exists(Dump(7)));
    EXPECT_TRUE(fs::exists(BugReport(7)));
}

TEST_F(CrashReportTest, NumberingStartsAgainAfterTheLimit) {
    // 999999 is the highest number accepted. A larger value would be clamped to 0 and also lead to
    // 1, but without testing the wrap.
    WriteDword(qv::ToUtf16(kName + "_mdlast"), 999999);
    const auto result = Run("divide");
    EXPECT_TRUE(fs::exists(Dump(1))) << result.output;
    EXPECT_EQ(ReadDword(qv::ToUtf16(kName + "_mdlast")), 1u);
}

TEST_F(CrashReportTest, AFaultOnTheWriterThreadWithAFullRingLeavesItsReport) {
    // The report must not wait for a ring slot that only the faulting writer
    // thread could free; the limit is far below the report's 120 s deadline.
    const auto result = qv::test::RunProgram(kChild, {"writer"}, {}, std::chrono::seconds(60));
    ASSERT_TRUE(result.finished) << result.output;
    ASSERT_TRUE(WIFEXITED(result.waitStatus)) << result.output;
    EXPECT_EQ(WEXITSTATUS(result.waitStatus), 128 + SIGSEGV) << result.output;
    ASSERT_TRUE(fs::exists(Dump(1)));
    EXPECT_NE(ReadUtf16(Dump(1).string() + ".dmpdebugger").find("Handle closed.\n"), std::string::npos);
    EXPECT_NE(ReadBytes(BugReport(1)).find("Code=\"EXCEPTION_ACCESS_VIOLATION\""), std::string::npos);
    // The ring as it was: the record being written out and the 19 behind it;
    // the report's own line found no room and was dropped.
    const auto lines = qv::test::SplitLines(ReadUtf16(Dump(1).string() + ".log"));
    EXPECT_EQ(lines.size(), 20u);
    const std::string ring = ReadUtf16(Dump(1).string() + ".log");
    EXPECT_NE(ring.find("fault on the writer"), std::string::npos) << ring;
    // The child counts fillers from 0, so "filler 18" is the nineteenth; with the faulting record
    // that makes the 20 lines.
    EXPECT_NE(ring.find("filler 18"), std::string::npos) << ring;
    EXPECT_EQ(ring.find("[EXCEP]"), std::string::npos) << ring;
}

TEST_F(CrashReportTest, TheDumpIsClosedBeforeTheReportAllocates) {
    const auto result = Run("allocator");
    ASSERT_TRUE(result.finished) << result.output;
    ASSERT_TRUE(WIFEXITED(result.waitStatus)) << result.output;
    // The child's operator new ends the program at the faulting thread's first allocation after
    // the fault: 71 when the dump already has its signature, 72 when not. No bug report is looked
    // for, since the program stops there.
    EXPECT_EQ(WEXITSTATUS(result.waitStatus), 71) << result.output;
    const auto view = qv::test::ReadDumpFile(Dump(1).string());
    ASSERT_TRUE(view) << result.output;
    const std::string notes = ReadUtf16(Dump(1).string() + ".dmpdebugger");
    EXPECT_EQ(notes.rfind("About to create file...\nFile Created!\n", 0), 0u) << notes;
    // The notes must also be complete by then, so writing them may not use the C++ allocator on
    // that thread.
    EXPECT_NE(notes.find("Handle closed.\n"), std::string::npos) << notes;
}

// The crash test passes quietly over its lldb checks when lldb is missing; the skip here makes
// that visible in the results.
TEST_F(CrashReportTest, DumpReaderIsInstalled) {
    if (!qv::test::LldbAvailable()) GTEST_SKIP() << "lldb is not installed (scripts/install-deps.sh brings it)";
}

}  // namespace
