// QVSvcAssist as a program against the simulated service in another process:
// each start sends exactly the request its command line or parent asks for,
// read back from the service's record, and "help" opens the page the
// service names through the recorded shell opener.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "browser_registration.h"
#include "consumer_service_process.h"
#include "shell_record.h"
#include "temp_machine_root.h"
#include "version_strings.h"
#include "win/machine.h"

namespace {

using qv::test::ConsumerServiceProcess;

// One recorded request, cut down to the three strings the tests compare. A key that is absent from
// the record becomes an empty string, so it shows up as a failed comparison and not as an
// exception.
struct Call {
    std::string method, object, parameters;
};

std::vector<Call> CallsOf(ConsumerServiceProcess& service) {
    std::vector<Call> calls;
    const nlohmann::json all = service.Calls();
    // Anything but an array gives an empty list, which the size assertion then reports for the
    // cases that expect a request.
    if (!all.is_array()) return calls;
    for (const auto& call : all) {
        calls.push_back({call.value("method", ""), call.value("object", ""), call.value("parameters", "")});
    }
    return calls;
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    // The search resumes behind the inserted text, so a replacement that itself contains `what` is
    // not replaced again: "aPIDb" with PID as 42 becomes "a42b" and the search goes on at index 3.
    // `what` must not be empty, because an empty string is found at every position and the loop
    // would not end.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

class ServiceAssistProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here keeps the test body from running, so no case is judged against a
        // service that did not start.
        ASSERT_TRUE(service.Running());
        ASSERT_TRUE(svcassisttest::RegisterHttpBrowser());
    }

    // Runs the program (through `launcher` when given) to its end; the process id it ran with.
    pid_t Run(const std::vector<std::string>& arguments, const char* launcher = nullptr) {
        std::vector<std::string> all = arguments;
        std::string program = QV_SVCASSIST_PROGRAM;
        // With a launcher the program's path moves to the front of the arguments and the launcher
        // is started in its place, which makes the launcher the program's parent. The launched
        // case passes no arguments of its own, so the launcher gets just that path.
        if (launcher != nullptr) {
            all.insert(all.begin(), program);
            program = launcher;
        }
        qv::test::ChildProcess child(program, all, {"QV_SHELL_OPENER=record"});
        EXPECT_TRUE(child.IsRunning());
        // The id is forgotten once the child is reaped.
        const pid_t pid = child.Pid();
        // Exit code 0 is expected of runs that send nothing as well, such as the one with "/Full";
        // an ignored switch is not an error.
        EXPECT_EQ(child.Wait(), std::optional<int>(0));
        return pid;
    }

    // Declared before the service, so the machine root is there before the service process starts
    // and goes away after it has ended.
    qv::test::TempMachineRoot root;
    ConsumerServiceProcess service;
};

TEST_F(ServiceAssistProgram, EachSwitchSendsExactlyItsRequest) {
    // PID stands for the program's own process id.
    const std::string update =
        R"("DefUpdateManager"~"""QVSvcAssist"~""5~""[{"dataValues":[{"updateType":0,"userTag":0,"valueName":"",)"
        R"("valueType":0,"values":["{\"bGetAsDef\":true,\"bGetAvDef\":true,\"bNeedProgress\":true,)"
        R"(\"nCurProcessId\":PID}"],"versionToken":0}],"path":[],"sequence":0}])";
    // Shared by two cases, since the "/custom" switch and a browser as the parent must lead to the
    // same request.
    static const std::string kCustom =
        R"("antimalware"~"""QVSvcAssist"~""3~""["Framework","KELDO","Sweep","CustomOptions"])";
    // An empty `calls` means that the run must leave no request behind. ChooseAction on its own
    // answers CustomScan for "/Full", yet without a browser as the parent the program has to send
    // nothing, which just a run of the whole program can show.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* launcher;
        std::vector<Call> calls;
    } cases[] = {
        {"definition update", {"/update"}, nullptr, {{"RequestActionWithData", "ActionBroker", update}}},
        {"the update wins over a scan", {"/full", "/update"}, nullptr,
         {{"RequestActionWithData", "ActionBroker", update}}},
        {"full scan", {"/full"}, nullptr,
         {{"RequestActionWithData", "ActionBroker", R"("antimalware"~"""QVSvcAssist"~""1~""[])"}}},
        {"quick scan", {"/quick"}, nullptr,
         {{"RequestActionWithData", "ActionBroker", R"("antimalware"~"""QVSvcAssist"~""2~""[])"}}},
        {"custom scan", {"/custom"}, nullptr, {{"RequestActionWithDataPath", "ActionBroker", kCustom}}},
        {"a browser as the parent", {}, QV_BROWSER_STAND_IN, {{"RequestActionWithDataPath", "ActionBroker", kCustom}}},
        {"a switch in another case is none", {"/Full"}, nullptr, {}},
        {"help in another case is none", {"Help"}, nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One service process serves the whole table, so its record has to be emptied before each
        // run. Without this the second case would find two requests where it expects one.
        ASSERT_EQ(service.Command("clear-calls"), "ok");
        const pid_t pid = Run(c.arguments, c.launcher);
        const std::vector<Call> calls = CallsOf(service);
        // This has to be fatal: the loop below indexes the expected list with the actual count.
        ASSERT_EQ(calls.size(), c.calls.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].method, c.calls[i].method);
            EXPECT_EQ(calls[i].object, c.calls[i].object);
            // The process id is known only after the run, so it is filled in here: for process
            // 4321 the expected text ends up with nCurProcessId\":4321. Texts without PID pass
            // through unchanged.
            EXPECT_EQ(calls[i].parameters, Replace(c.calls[i].parameters, "PID", std::to_string(pid)));
        }
    }
}

TEST_F(ServiceAssistProgram, HelpOpensTheServicesWebPageAndNothingElse) {
    static const struct {
        const char* name;
        const char* url;         // null: the service knows none
        const char* parameters;  // what the browser gets; null: nothing opened
    } cases[] = {
        {"a web page", "https://help.example/204", "\"https://help.example/204\""},
        {"not a web address", "file:///etc/passwd", nullptr},
        {"no page", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The address is set anew for each case because the service outlives them. A null `url`
        // sends "url 204 " with nothing behind the number.
        ASSERT_EQ(service.Command(std::string("url 204 ") + (c.url ? c.url : "")), "ok");
        ASSERT_EQ(service.Command("clear-calls"), "ok");
        // The record of opened pages outlasts a run and would otherwise carry the first case's
        // entry into the next one. On the first pass there may be no such file; the result of the
        // removal is ignored.
        std::remove((qv::machine::RunFolder() + "/shell_execute.jsonl").c_str());
        const pid_t pid = Run({"help"});
        const std::vector<Call> calls = CallsOf(service);
        // The request is made in all three cases, also when nothing is opened afterwards: the
        // address is judged once the service has answered.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].method, "GetUrl");
        EXPECT_EQ(calls[0].object, "DispatcherManager");
        // The braced id is checked by its shape alone, 36 characters out of upper-case hex digits
        // and dashes. The rest is fixed: 204, three empty fields and the id of this run's process.
        // The whole text has to match, so anything trailing fails too.
        EXPECT_TRUE(std::regex_match(
            calls[0].parameters,
            std::regex(R"re("\{[0-9A-F-]{36}\}"~""204~""""~""""~""""~"")re" + std::to_string(pid))))
            << calls[0].parameters;
        std::vector<qv::test::ShellCall> expected;
        // The address is expected inside quotes as the entire parameter string. Without an
        // expected page the list stays empty, and the comparison then proves that nothing was
        // opened.
        if (c.parameters != nullptr) expected.push_back({"open", svcassisttest::kBrowserProgram, c.parameters, "", 5});
        EXPECT_EQ(qv::test::RecordedShellCalls(), expected);
    }
}

// Reads the strings from the program file without starting it. Whole maps are compared, so an
// additional string fails the test just as a missing or different one does.
TEST(ServiceAssistFile, CarriesTheProductVersion) {
    const std::map<std::string, std::string> expected{
        {"CompanyName", "Quorvel"},           {"FileDescription", "Service assist"},
        {"FileVersion", QV_PRODUCT_VERSION},  {"OriginalFilename", "QVSvcAssist"},
        {"ProductName", "Quorvel"},           {"ProductVersion", QV_PRODUCT_VERSION},
    };
    EXPECT_EQ(qv::test::VersionStrings(QV_SVCASSIST_PROGRAM), expected);
}

}  // namespace
