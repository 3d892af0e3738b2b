/*
 * Plays a list of scenario steps against the core on a background thread. Start launches Run,
 * which hands the steps in order to RunStep and stops at the first failure. Progress and collected
 * answers are shared under m_mutex, so Status can report them while a step is still waiting.
 */
#include "scenario_steps.h"

#include <chrono>

#include "alert_json.h"
#include "consumer_core.h"

namespace qv::consumer {

bool ScenarioSteps::Start(const nlohmann::json& steps, std::string& error) {
    if (!steps.is_array()) {
        error = "steps must be a list";
        return false;
    }
    // Waits for an earlier run to end: assigning to a joinable std::thread would terminate the
    // program, and the old run could overwrite the state reset below.
    if (m_thread.joinable()) m_thread.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = "running 0";
        m_answers.clear();
    }
    m_thread = std::thread([this, steps] { Run(steps); });
    return true;
}

void ScenarioSteps::Stop() {
    if (!m_thread.joinable()) return;
    // Comes before the join, which would otherwise last as long as a waitAnswer step still has to
    // wait.
    m_core.Answers().Interrupt();
    m_thread.join();
}

std::string ScenarioSteps::Status() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string status = m_state;
    // Gives text such as "running 2 | ID: ANSWER", with the answers in the order they came.
    for (const std::string& answer : m_answers) status += " | " + answer;
    return status;
}

void ScenarioSteps::Note(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = line;
}

void ScenarioSteps::Run(nlohmann::json steps) {
    std::size_t done = 0;
    for (const auto& step : steps) {
        std::string error;
        if (!RunStep(step, error)) {
            Note("error " + error);
            return;
        }
        Note("running " + std::to_string(++done));
    }
    Note("done " + std::to_string(done));
}

bool ScenarioSteps::RunStep(const nlohmann::json& step, std::string& error) {
    // Wrong types and missing keys make the JSON library throw; an exception leaving the thread
    // would end the process, so it becomes the step's error.
    try {
        if (step.contains("alert")) {
            qvidl_framework::QVAlert alert;
            if (FAILED(ReadAlert(step.at("alert"), alert, error))) return false;
            if (FAILED(m_core.PublishAlert(alert))) {
                error = "the alert was not saved";
                return false;
            }
            return true;
        }
        if (step.contains("waitAnswer")) {
            const std::string id = FullAlertId(step.at("waitAnswer").get<std::string>());
            const auto limit = std::chrono::milliseconds(step.value("limitMs", 30000));
            // Waits without holding m_mutex, for 30 seconds unless "limitMs" says otherwise; the
            // lock is taken just to add the answer.
            const auto answer = m_core.Answers().WaitForAnswer(id, limit);
            if (!answer) {
                error = "no answer for " + id;
                return false;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_answers.push_back(id + ": " + *answer);
            return true;
        }
        if (step.contains("gameMode")) return SUCCEEDED(m_core.SetGameMode(step.at("gameMode").get<bool>()));
        if (step.contains("notifications")) {
            m_core.SendNotificationCount(step.at("notifications").get<INT>());
            return true;
        }
        error = "unknown step " + step.dump();
        return false;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}

}  // namespace qv::consumer
