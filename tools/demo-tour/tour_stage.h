// What a tour plays on: a fresh machine root, the simulated service, the tray
// with its automation channel, and the programs the build made.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/automation_client.h"
#include "driver/child_process.h"

namespace qv::tour {

struct Programs {
    std::string tray;
    std::string serviceAssist;
    std::string service;
    std::string registryTool;
};

// The build's own programs (their paths are compiled in).
Programs BuiltPrograms();

class TourStage {
public:
    // `machineRoot` must be an empty or missing folder; the process's
    // QV_MACHINE_ROOT points at it from here on, so every program started
    // (and the service's control socket) lives there.
    TourStage(Programs programs, std::string machineRoot);
    ~TourStage();
    TourStage(const TourStage&) = delete;
    TourStage& operator=(const TourStage&) = delete;

    const Programs& programs() const { return programs_; }
    const std::string& machineRoot() const { return machineRoot_; }

    // Registers and starts the simulated service; "" or why not.
    std::string StartService(const std::string& scenarioFile);
    // One control line; the service's answer, or "unreachable".
    std::string ServiceCommand(const std::string& line);
    nlohmann::json ServiceCalls();

    // Starts the tray and connects to its automation channel; "" or why not.
    std::string StartTray();
    bool TrayRunning() const { return tray_ && tray_->IsRunning(); }
    // The tray's exit status once it ended within the limit.
    std::optional<int> WaitForTrayEnd();
    qv::driver::AutomationClient& automation() { return automation_; }
    // An automation request; the answer when it says "ok": true.
    std::optional<nlohmann::json> Ask(const nlohmann::json& request);

    // Runs a program to its end with the stage's environment; its exit code
    // and output, or nothing when it did not end within the limit.
    struct Finished {
        int exitCode = -1;
        std::string output;
    };
    std::optional<Finished> Run(const std::string& program, const std::vector<std::string>& arguments);

    // Ends whatever still runs: the tray by the service's exit request, then
    // the service by "stop"; what does not end in time is killed. The names
    // of what had to be killed.
    std::vector<std::string> StopAll();

private:
    std::vector<std::string> Environment() const;

    Programs programs_;
    std::string machineRoot_;
    std::unique_ptr<qv::driver::ChildProcess> service_;
    std::unique_ptr<qv::driver::ChildProcess> tray_;
    qv::driver::AutomationClient automation_;
};

}  // namespace qv::tour
