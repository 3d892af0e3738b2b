// The simulated service program in a child process, registered in the
// current machine root and talked to through its control socket. For tests
// that run a deliverable against it; link qv::consumerservice and define
// QV_CONSUMER_SERVICE_PROGRAM.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "consumer_service.h"
#include "control_server.h"

namespace qv::test {

class ConsumerServiceProcess {
public:
    // Registers the class and starts the program; check Running().
    ConsumerServiceProcess() {
        ChildProcess registration(QV_CONSUMER_SERVICE_PROGRAM, {"/regserver"});
        if (registration.Wait() != std::optional<int>(0)) return;
        m_process = std::make_unique<ChildProcess>(QV_CONSUMER_SERVICE_PROGRAM, std::vector<std::string>{});
        m_ready = m_process->ReadLine() == std::optional<std::string>("ready");
    }
    ~ConsumerServiceProcess() { Stop(); }
    ConsumerServiceProcess(const ConsumerServiceProcess&) = delete;
    ConsumerServiceProcess& operator=(const ConsumerServiceProcess&) = delete;

    bool Running() const { return m_ready; }

    // The one-line answer, or "unreachable".
    std::string Command(const std::string& line) {
        std::string answer;
        if (!qv::consumer::SendControlCommand(qv::consumer::ControlSocketPath(), line, answer)) return "unreachable";
        return answer;
    }

    // Every recorded call, in order.
    nlohmann::json Calls() {
        const std::string text = Command("calls");
        return nlohmann::json::parse(text, nullptr, false);
    }

    // The recorded calls of one method, as {object, parameters} pairs.
    std::vector<std::pair<std::string, std::string>> CallsOf(const std::string& method) {
        std::vector<std::pair<std::string, std::string>> found;
        const nlohmann::json calls = Calls();
        if (!calls.is_array()) return found;
        for (const auto& call : calls) {
            if (call.value("method", "") == method) found.emplace_back(call.value("object", ""), call.value("parameters", ""));
        }
        return found;
    }

    // Asks the program to stop; 0 when it ended cleanly.
    std::optional<int> Stop() {
        if (!m_process) return 0;
        std::optional<int> status = 0;
        if (m_process->IsRunning()) {
            Command("stop");
            status = m_process->Wait();
        }
        m_process.reset();
        return status;
    }

private:
    std::unique_ptr<ChildProcess> m_process;
    bool m_ready = false;
};

}  // namespace qv::test
