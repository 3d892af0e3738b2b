// The simulated consumer service as a whole: its class served to other
// processes, the contracts behind it, a control socket for tests and an
// optional scenario. The program QVConsumerService runs one; tests may run
// one in their own process.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "consumer_core.h"

namespace qv::consumer {

class ControlServer;
class ScenarioSteps;

struct ServiceOptions {
    // A scenario file (JSON) applied at start; empty for none.
    std::string scenarioFile;
    // Listen for commands on <run>/consumer-service/control.sock.
    bool controlSocket = true;
};

// <run folder>/consumer-service: the control socket, calls.jsonl, repository.sqlite.
std::string ServiceFolder();
std::string ControlSocketPath();

class ConsumerService {
public:
    ConsumerService();
    ~ConsumerService();
    ConsumerService(const ConsumerService&) = delete;
    ConsumerService& operator=(const ConsumerService&) = delete;

    // Serves the class (the caller's thread must hold a COM apartment).
    HRESULT Start(const ServiceOptions& options);
    // Stops serving and closes every connection. Idempotent.
    void Stop();

    // Blocks until a "stop" command (or RequestStop) arrives.
    void WaitForStopRequest();
    void RequestStop();

    ConsumerCore& Core() { return *m_core; }
    // Applies a scenario text; the reason when it cannot be read.
    HRESULT ApplyScenario(const std::string& json, std::string& error);
    // Runs one control command line and gives its one-line answer.
    std::string Command(const std::string& line);

private:
    std::unique_ptr<ConsumerCore> m_core;
    std::unique_ptr<ControlServer> m_control;
    std::unique_ptr<ScenarioSteps> m_steps;
    class Factory;
    std::unique_ptr<Factory> m_factory;
    DWORD m_cookie = 0;
    std::mutex m_mutex;
    std::condition_variable m_stopRequested;
    bool m_stopping = false;
};

}  // namespace qv::consumer
