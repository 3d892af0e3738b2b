// The steps of a scenario, run in order on a thread of the service: publish
// an alert, wait for the tray's answer to it, switch game mode, report a
// number of drawer entries. A wait that sees no answer in its limit ends
// the steps with an error. Status() tells how far they came.
//
//   "steps": [{"alert": {"id": "A1", "type": 6}},
//             {"waitAnswer": "A1", "limitMs": 30000},
//             {"gameMode": true}, {"notifications": 20}]
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::consumer {

class ConsumerCore;

class ScenarioSteps {
public:
    explicit ScenarioSteps(ConsumerCore& core) : m_core(core) {}
    ~ScenarioSteps() { Stop(); }
    ScenarioSteps(const ScenarioSteps&) = delete;
    ScenarioSteps& operator=(const ScenarioSteps&) = delete;

    // Starts `steps` (a JSON array) after the ones running end; the reason
    // when they cannot be read.
    bool Start(const nlohmann::json& steps, std::string& error);
    // Ends the waits and joins the thread. Idempotent.
    void Stop();
    // "running N", "done N" or "error <reason>", then each answer waited
    // for, after " | " ("Alerts/ImmediatelyVisible/A1: response 32000 ...").
    std::string Status();

private:
    void Run(nlohmann::json steps);
    bool RunStep(const nlohmann::json& step, std::string& error);
    void Note(const std::string& line);

    ConsumerCore& m_core;
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_state = "done 0";
    std::vector<std::string> m_answers;
};

}  // namespace qv::consumer
