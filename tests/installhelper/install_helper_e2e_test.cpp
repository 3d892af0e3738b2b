// The library as an installer uses it: loaded with dlopen in a fresh process
// per scenario, against the simulated service in another process, on a
// scaled clock (every wait of the library passes 1000 times fast).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "consumer_service_process.h"
#include "log_files.h"
#include "run_program.h"
#include "temp_machine_root.h"
#include "win/clock.h"
#include "win/machine.h"
#include "win/registry.h"
#include "win/utf.h"

namespace {

using qv::test::ClearLogs;
using qv::test::ConsumerServiceProcess;
using qv::test::LogFolder;
using qv::test::ReadUtf16File;

// Clock scales for the host. The logger's stop is bounded on the same clock,
// so a test that reads logs keeps the scale low enough for the lines to be
// written: fast for the waits that run into their bounds, real otherwise.
constexpr const char* kBoundsPassFast = "1000";
// The middle scale serves the tray test, which waits out a bound and then searches the library's
// logs for how the wait ended.
constexpr const char* kTrayBoundPasses = "30";
constexpr const char* kRealTime = "1";

// Creates the key when it is absent and opens it otherwise, so the helper also works on a registry
// with no log settings yet. False means that the key or the value could not be written.
bool SetLogLevels(DWORD levels) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Log", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // The status is kept rather than returned at once, so the key is closed whether or not the
    // value was stored.
    const LONG status =
        RegSetValueExW(key, u"Level", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&levels), sizeof levels);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// The library's own log files (not the QA log), joined.
std::string ModuleLogs() { return qv::test::LogsNamed("_QVInstallProgressHelper_"); }

// The lines of the QA log after the time and process fields, which vary.
std::vector<std::string> QaMessages() {
    // A line is cut after its first " - ", so a message that itself contains " - " stays whole.
    // Lines without the separator are skipped. An empty message still counts: a line ending in " -
    // " and a carriage return leaves just the return, which is removed, and "" is added.
    std::vector<std::string> messages;
    for (const std::string& line : qv::test::SplitLines(ReadUtf16File(LogFolder() / "QA.log"))) {
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::string message = line.substr(dash + 3);
        if (!message.empty() && message.back() == '\r') message.pop_back();
        messages.push_back(message);
    }
    return messages;
}

// Steps travel to the host as colon-separated fields, so text bytes are sent as two hex digits
// apiece: "Caf" followed by E9 becomes "436166e9". The loop variable is unsigned because a
// negative char would give a negative index into the digits.
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0xF]);
    }
    return hex;
}

// Every test gets its own machine root and log levels, and every Host call starts a new process,
// so library state never carries over from one scenario to the next. The simulated service is
// started by the tests that need one.
class InstallHelper : public ::testing::Test {
protected:
    // A fatal check here keeps the test body from running without the log levels, where missing
    // log lines would look like a fault of the library.
    void SetUp() override { ASSERT_TRUE(SetLogLevels(0x21F)); }

    // Runs the host with the steps; its output lines.
    std::vector<std::string> Host(const std::vector<std::string>& steps, const char* clockScale) {
        // The library path has to come first: the host loads argv[1] and treats the arguments from
        // argv[2] on as steps.
        std::vector<std::string> arguments{QV_INSTALL_HELPER_LIBRARY};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        // The scale reaches the host through its environment, as the variable's name, an equals
        // sign and the number.
        const qv::test::ProgramResult result = qv::test::RunProgram(
            QV_INSTALL_HELPER_HOST, arguments, {std::string(qv::clock::kScaleVariable) + "=" + clockScale});
        // These checks are non-fatal because gtest's fatal ones need a function that returns void.
        // The output is still returned, so the caller's comparison shows how far the host got.
        EXPECT_TRUE(result.finished) << result.output;
        // A death by signal fails the first half. The host's own failures fail the second: it
        // exits with 2 for an unknown step, 3 when the library or an export cannot be loaded and 4
        // when dlclose fails.
        EXPECT_TRUE(WIFEXITED(result.waitStatus) && WEXITSTATUS(result.waitStatus) == 0) << result.output;
        return qv::test::SplitLines(result.output);
    }

    // Built with the fixture, before SetUp writes to the registry, and destroyed after the test
    // body, so it outlives the service process that a test holds as a local.
    qv::test::TempMachineRoot root;
};

// Each case sets the state that confirms the subscription and the states that follow
// ChainUninstall, then checks the one number the export returns: 0 for success, 3010 for success
// that needs a restart, 100 for failure. In the case with 12 before and "11 13" after, taking the
// confirmation for the outcome would give 0 instead of 3010.
TEST_F(InstallHelper, UninstallAllAnswersByTheStatesReceived) {
    ConsumerServiceProcess service;
    ASSERT_TRUE(service.Running());
    static const struct {
        const char* name;
        int stateBefore;         // what the subscription confirms
        // States in the order they are sent, separated by spaces. An empty text sends none, so the
        // call has to end at its bound.
        const char* sequence;    // what ChainUninstall sets off
        int result;
    } cases[] = {
        {"uninstalled", 0, "11 12", 0},
        {"uninstalled needing a restart", 0, "11 13", 3010},
        {"restart without uninstalling first", 0, "13", 3010},
        {"failed after uninstalling", 0, "11 24", 100},
        {"failed before uninstalling", 0, "15", 100},
        {"non-terminal states pass", 0, "11 9 3 12", 0},
        {"the confirmation's state is not the outcome", 12, "11 13", 3010},
        {"no terminal state within the bound", 12, "", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The service is shared by all cases, so a refused command ends the test instead of
        // letting later cases run against leftover settings.
        ASSERT_EQ(service.Command("install-state " + std::to_string(c.stateBefore)), "ok");
        ASSERT_EQ(service.Command(std::string("uninstall-sequence ") + c.sequence), "ok");
        // Drops the calls recorded for the previous case, so the counts of one below hold for this
        // run alone.
        ASSERT_EQ(service.Command("clear-calls"), "ok");
        // At this scale the case without a terminal state reaches its bound quickly.
        EXPECT_EQ(Host({"uninstall"}, kBoundsPassFast), (std::vector<std::string>{"uninstall " + std::to_string(c.result)}));
        const auto subscriptions = service.CallsOf("SubscribeToInstallationState");
        // Fatal because the next lines index the first element.
        ASSERT_EQ(subscriptions.size(), 1u);
        EXPECT_EQ(subscriptions[0].first, "InstallationManager");
        EXPECT_EQ(subscriptions[0].second, R"("NoValueNeededHere"~""1000)");
        // One request is expected in every case, also when the uninstall fails or no state
        // arrives, so a retry would show up here.
        EXPECT_EQ(service.CallsOf("ChainUninstall").size(), 1u);
    }
}

TEST_F(InstallHelper, UninstallAllFailsWhenTheServiceCannotBeReached) {
    // No service process is started here. The call must come back with the same 100 as a failed
    // uninstall, not hang.
    EXPECT_EQ(Host({"uninstall"}, kBoundsPassFast), (std::vector<std::string>{"uninstall 100"}));
}

// The export returns nothing, so the host's "tray 0" shows just that the call came back. Whether
// the value was found is read from the library's log, which names the reason the wait ended.
TEST_F(InstallHelper, WaitForTrayVisibleEndsOnlyForAValueWithText) {
    ConsumerServiceProcess service;
    ASSERT_TRUE(service.Running());
    static const struct {
        const char* name;
        // The case without a value comes first because the cases share one service, and a value
        // saved earlier could still be there.
        const char* values;  // null: no value saved
        bool found;
    } cases[] = {
        {"nothing there", nullptr, false},
        {"an empty list", "[]", false},
        {"false is a report too", R"(["false"])", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.values != nullptr) {
            // Builds the JSON for the command around the case's list. The value is saved before
            // the host starts, so the subscription finds it already in place.
            ASSERT_EQ(service.Command(std::string(R"(save-value {"path":["TrayVisible"],"name":"TrayVisible","values":)") +
                                      c.values + "}"),
                      "ok");
        }
        ASSERT_EQ(service.Command("clear-calls"), "ok");
        // The searches below cover whole log files, so lines from the previous case would satisfy
        // them wrongly.
        ClearLogs();
        EXPECT_EQ(Host({"tray"}, kTrayBoundPasses), (std::vector<std::string>{"tray 0"}));
        const auto subscriptions = service.CallsOf("DataSubscribe");
        ASSERT_EQ(subscriptions.size(), 1u);
        EXPECT_EQ(subscriptions[0].first, "DataRepository");
        EXPECT_EQ(subscriptions[0].second, R"("NONE{1F78DDA3-62AE-4763-8EBD-0CD5B2B4D081}"~""["TrayVisible"])");
        const std::string logs = ModuleLogs();
        // The two checks are opposites: a found value must leave the terminate line and no timeout
        // line, and a missing one the reverse. Checking one alone would let a run that logs both
        // pass.
        EXPECT_EQ(logs.find("Terminate Listen - Terminate flag was set.") != std::string::npos, c.found) << logs;
        EXPECT_EQ(logs.find("Terminate Listen - Timed out") != std::string::npos, !c.found) << logs;
    }
}

TEST_F(InstallHelper, WaitForTrayVisibleReturnsWithoutAService) {
    // As no service runs, this shows that the wait ends by itself. The printed 0 is the host's
    // default, not an answer from the library.
    EXPECT_EQ(Host({"tray"}, kBoundsPassFast), (std::vector<std::string>{"tray 0"}));
}

// Follows a text from the installer's bytes to what the service receives. Byte E9 in code page
// 1252 and bytes C3 A9 in 65001 both arrive as "é", while the unknown page 4242 reads C3 and A9 as
// two separate letters. The text with percent signs must arrive unchanged, which fails if it is
// ever used as a format.
TEST_F(InstallHelper, InstallProgressSendsTheInstallersTextsConverted) {
    ConsumerServiceProcess service;
    ASSERT_TRUE(service.Running());
    static const struct {
        const char* name;
        int codePage;
        // The word "null" is a marker, so that literal word cannot be tested as a text.
        std::string text;       // bytes in the code page; "null" for none
        const char* payload;    // as the service received it, in UTF-8
    } cases[] = {
        {"plain text", 1252, "Copying files", R"("{setup}"~""3~""10~"""Copying files"~""0)"},
        {"a Western letter", 1252, "Caf\xE9", R"("{setup}"~""3~""10~"""Café"~""0)"},
        {"UTF-8 refuses the precomposed flag", 65001, "Caf\xC3\xA9", R"("{setup}"~""3~""10~"""Café"~""0)"},
        {"an unknown code page falls back to ANSI", 4242, "Caf\xC3\xA9", R"("{setup}"~""3~""10~"""CafÃ©"~""0)"},
        {"a null text is empty", 1252, "null", R"("{setup}"~""3~""10~""""~""0)"},
        {"a format is only text", 1252, "100%s %n", R"("{setup}"~""3~""10~"""100%s %n"~""0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(service.Command("clear-calls"), "ok");
        // The marker goes through unencoded because the host turns that field into a null pointer.
        // No encoded text can be mistaken for it, since "n", "u" and "l" are not hex digits.
        const std::string text = c.text == "null" ? "null" : Hex(c.text);
        // The report needs an open installation, so start comes before progress and finish closes
        // it. All three run in one host process because the library keeps that state between
        // calls.
        EXPECT_EQ(Host({"start:{setup}:" + std::to_string(c.codePage), "progress:3:10:" + text, "finish"}, kRealTime),
                  (std::vector<std::string>{"start 0", "progress 0", "finish 0"}));
        const auto reports = service.CallsOf("ReportProgress");
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].first, "InstallationManager");
        EXPECT_EQ(reports[0].second, c.payload);
    }
}

// The three progress texts are hex for "A", "B" and "C". "A" comes before any start and "C" after
// the finish, so the service must receive "B" alone. Repeated starts and finishes, and the dropped
// reports, still return 0.
TEST_F(InstallHelper, ExportsCalledOutOfOrderDoNoHarm) {
    ConsumerServiceProcess service;
    ASSERT_TRUE(service.Running());
    EXPECT_EQ(Host({"progress:1:2:41", "finish", "finish", "start:{a}:1252", "start:{a}:1252", "progress:1:2:42",
                    "finish", "progress:1:2:43", "finish"},
                   kRealTime),
              (std::vector<std::string>{"progress 0", "finish 0", "finish 0", "start 0", "start 0", "progress 0",
                                        "finish 0", "progress 0", "finish 0"}));
    const auto reports = service.CallsOf("ReportProgress");
    // A count of one also shows that the second start did not make the report go out twice.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].second, R"("{a}"~""1~""2~"""B"~""0)");
}

// Runs an uninstall inside an open installation. "second line" and "Install Process Finished" come
// after the uninstall has ended, so they appear only if its end leaves the outer installation's
// logging running.
TEST_F(InstallHelper, LogToQALogWritesTextAsDataAndKeepsTheInstallationLogging) {
    ConsumerServiceProcess service;
    ASSERT_TRUE(service.Running());
    EXPECT_EQ(Host({"start:{setup}:1252", "qa:first %s %n %d line", "qa-null", "uninstall", "qa:second line",
                    "finish"},
                   kRealTime),
              (std::vector<std::string>{"start 0", "qa 0", "qa-null 0", "uninstall 0", "qa 0", "finish 0"}));
    // The percent sequences must come out as written, and the null text must give an empty message
    // rather than no line.
    EXPECT_EQ(QaMessages(), (std::vector<std::string>{"first %s %n %d line", "", "second line"}));
    const std::string logs = ModuleLogs();
    // Looks for each line's presence, not for the order.
    for (const char* line : {"Install Process Started", "Uninstall Process Started", "Uninstall Process Finished",
                             "Install Process Finished"}) {
        EXPECT_NE(logs.find(line), std::string::npos) << line << "\n" << logs;
    }
}

// However the installer ends, the library lets the service go and its lines
// reach the QA log, and the process ends cleanly.
TEST_F(InstallHelper, TheLibraryStopsCleanlyHoweverTheInstallerEnds) {
    ConsumerServiceProcess service;
    ASSERT_TRUE(service.Running());
    static const struct {
        const char* name;
        std::vector<std::string> steps;
        // One line per step. The control steps keep-loaded and on-thread print one as well, with a
        // 0.
        std::vector<std::string> output;
    } cases[] = {
        {"the process ends with the library loaded", {"keep-loaded", "qa:at the end"}, {"keep-loaded 0", "qa 0"}},
        {"an installation left open", {"start:{s}:1252", "qa:at the end"}, {"start 0", "qa 0"}},
        {"left open and loaded", {"keep-loaded", "start:{s}:1252", "qa:at the end"}, {"keep-loaded 0", "start 0", "qa 0"}},
        {"the calling thread ends before the unload",
         {"on-thread", "start:{s}:1252", "uninstall", "qa:at the end"},
         {"on-thread 0", "start 0", "uninstall 0", "qa 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // QaMessages reads the whole file and exactly one message is expected, so the previous
        // case's message has to go first.
        ClearLogs();
        // Host also requires a normal exit with status 0, which is what catches a crash while the
        // library is unloaded or the process exits.
        EXPECT_EQ(Host(c.steps, kRealTime), c.output);
        EXPECT_EQ(QaMessages(), (std::vector<std::string>{"at the end"}));
    }
}

// The host itself runs as "install_helper_host.exe" and the simulated service
// as "QVConsumerService.exe": names match whole, in any letter case.
TEST_F(InstallHelper, IsProcessRunningAIgnoresCase) {
    ConsumerServiceProcess service;
    ASSERT_TRUE(service.Running());
    // The last two inputs differ: "running:" splits into the verb and an empty name, so the export
    // gets an empty string, while "running-null" passes a null pointer. Both must answer 0.
    static const struct {
        const char* step;
        const char* output;
    } cases[] = {
        {"running:QVConsumerService.exe", "running 1"},
        {"running:QVCONSUMERSERVICE.EXE", "running 1"},
        {"running:qvconsumerservice.exe", "running 1"},
        {"running:INSTALL_HELPER_HOST.exe", "running 1"},
        {"running:QVConsumerService", "running 0"},
        {"running:QVConsumerService.ex", "running 0"},
        {"running:no_such_program.exe", "running 0"},
        {"running:", "running 0"},
        {"running-null", "running-null 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(Host({c.step}, kRealTime), std::vector<std::string>{c.output});
    }
}

}  // namespace
