// The simulated service's alert side without a client: alerts read from
// their few keys, answers recorded by alert, and scenario steps that
// publish an alert and wait for its answer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "alert_answers.h"
#include "alert_json.h"
#include "consumer_core.h"
#include "consumer_service.h"
#include "scenario_steps.h"
#include "temp_machine_root.h"
#include "win/utf.h"

namespace {

// The first two cases show the defaults: a bare "A1" gains the prefix
// "Alerts/ImmediatelyVisible/", type 6 and two texts, while an id that is already a path, a given
// type and given texts are kept. Each case is valid JSON, so the refusals come from ReadAlert and
// not from the parser.
TEST(ConsumerAlerts, AnAlertIsReadFromItsKeys) {
    const struct {
        const char* json;
        bool ok;
        const char* alertId;
        INT type;
        std::size_t texts;
    } cases[] = {
        {R"({"id":"A1"})", true, "Alerts/ImmediatelyVisible/A1", 6, 2},
        {R"({"id":"Alerts/Active/B","type":1,"texts":["T"]})", true, "Alerts/Active/B", 1, 1},
        {R"({"type":6})", false, "", 0, 0},
        {R"({"id":""})", false, "", 0, 0},
        {R"({"id":"A2","type":"six"})", false, "", 0, 0},
        {R"(["A3"])", false, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        qvidl_framework::QVAlert alert;
        std::string error;
        const HRESULT hr = qv::consumer::ReadAlert(nlohmann::json::parse(c.json), alert, error);
        EXPECT_EQ(SUCCEEDED(hr), c.ok) << error;
        // A refused alert has no defined contents here; the zeros in those cases are fillers and
        // are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(qv::ToUtf8(alert.alertId.Str()), c.alertId);
        EXPECT_EQ(alert.alertType, c.type);
        EXPECT_EQ(alert.alertState, 1);
        EXPECT_EQ(alert.alertData.GetCount(), c.texts);
    }
}

TEST(ConsumerAlerts, AnAnswerIsTheFirstEventThatIsNotAState) {
    qv::consumer::AlertAnswers answers;
    // A limit of zero asks what is recorded by now, without waiting for more.
    EXPECT_FALSE(answers.WaitForAnswer("A", std::chrono::milliseconds(0)).has_value());
    answers.Record("A", "state 2");
    EXPECT_FALSE(answers.WaitForAnswer("A", std::chrono::milliseconds(0)).has_value());
    answers.Record("A", "drawer");
    answers.Record("A", "deleted");
    // "deleted" came later and does not replace "drawer". Reading the answer removes nothing, as
    // the full event list below shows.
    EXPECT_EQ(answers.WaitForAnswer("A", std::chrono::milliseconds(0)), std::optional<std::string>("drawer"));
    EXPECT_EQ(answers.Events("A"), (std::vector<std::string>{"state 2", "drawer", "deleted"}));
    EXPECT_TRUE(answers.Events("B").empty());
}

TEST(ConsumerAlerts, StepsPublishAnAlertAndWaitForItsAnswerWithinTheirLimit) {
    qv::test::TempMachineRoot root;
    qv::consumer::ConsumerCore core("");
    ASSERT_EQ(core.OpenRepository(qv::consumer::ServiceFolder() + "/repository.sqlite"), S_OK);
    // Declared after core, which it is built on, and so destroyed before it.
    qv::consumer::ScenarioSteps steps(core);
    std::string error;
    ASSERT_TRUE(steps.Start(nlohmann::json::parse(R"([{"alert":{"id":"S1"}},{"waitAnswer":"S1","limitMs":20000},
                                                      {"gameMode":true},{"notifications":3}])"),
                            error));
    // The answer comes while the steps wait for it.
    ASSERT_TRUE(qv::test::WaitUntil([&] { return steps.Status() == "running 1"; }));
    // Answers are kept under the full id, although the steps name the alert by its short form
    // "S1".
    core.Answers().Record("Alerts/ImmediatelyVisible/S1", "response 32000 timeout=0 data= to=R");
    ASSERT_TRUE(qv::test::WaitUntil([&] { return steps.Status().rfind("done", 0) == 0; }));
    EXPECT_EQ(steps.Status(), "done 4 | Alerts/ImmediatelyVisible/S1: response 32000 timeout=0 data= to=R");
    // A wait that is never answered ends the steps with its reason.
    ASSERT_TRUE(steps.Start(nlohmann::json::parse(R"([{"waitAnswer":"None","limitMs":0},{"notifications":1}])"), error));
    ASSERT_TRUE(qv::test::WaitUntil([&] { return steps.Status().rfind("error", 0) == 0; }));
    // The short name is expanded in the message too, and the status stays at the error although
    // another step followed the wait.
    EXPECT_EQ(steps.Status(), "error no answer for Alerts/ImmediatelyVisible/None");
    // The steps must be an array; a single object is refused by Start itself, with no status to
    // wait for.
    EXPECT_FALSE(steps.Start(nlohmann::json::parse(R"({"alert":{}})"), error));
}

}  // namespace
