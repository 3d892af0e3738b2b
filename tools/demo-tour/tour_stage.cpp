/*
 * Starts, questions and ends the processes a tour needs. The constructor sets the machine root in
 * this process's own environment, so it must run before any child starts. The service is then
 * driven by control lines and the tray over the automation connection, which StartTray opens and
 * WaitForTrayEnd closes. StopAll ends both, and the destructor calls it, so a tour that breaks off
 * leaves neither behind.
 */
#include "tour_stage.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "consumer_service.h"
#include "control_server.h"
#include "driver/tray_up.h"
#include "win/automation.h"
#include "win/machine.h"

namespace qv::tour {

namespace {

constexpr const char* kChannel = "tray";
// Also bounds the waits for a process to end and for each line that Run reads.
constexpr auto kStartLimit = std::chrono::seconds(20);

}  // namespace

Programs BuiltPrograms() {
    // Filled by position, and all four are strings: the order must match the fields of Programs,
    // as the compiler won't notice a swap.
    return Programs{QV_TOUR_TRAY, QV_TOUR_SERVICE_ASSIST, QV_TOUR_SERVICE, QV_TOUR_REGISTRY_TOOL};
}

TourStage::TourStage(Programs programs, std::string machineRoot)
    : programs_(std::move(programs)), machineRoot_(std::move(machineRoot)) {
    std::filesystem::create_directories(machineRoot_);
    ::setenv(qv::machine::kRootVariable, machineRoot_.c_str(), 1);
}

TourStage::~TourStage() { StopAll(); }

std::vector<std::string> TourStage::Environment() const {
    // Addresses the tray opens are written down, not handed to a browser.
    return {"QV_SHELL_OPENER=record"};
}

std::string TourStage::StartService(const std::string& scenarioFile) {
    if (service_) return "the service already runs";
    qv::driver::ChildProcess registration(programs_.service, {"/regserver"}, Environment());
    // Compares the raw wait status: 0 means a normal exit with code 0, so a signal, another code
    // or a timeout all count as failure.
    if (registration.Wait() != std::optional<int>(0)) return "the service could not register its class";
    std::vector<std::string> arguments;
    if (!scenarioFile.empty()) arguments = {"--scenario", scenarioFile};
    service_ = std::make_unique<qv::driver::ChildProcess>(programs_.service, arguments, Environment());
    if (!service_->IsRunning()) return "the service did not start";
    if (service_->ReadLine(kStartLimit) != std::optional<std::string>("ready")) return "the service never said ready";
    return {};
}

std::string TourStage::ServiceCommand(const std::string& line) {
    std::string answer;
    if (!qv::consumer::SendControlCommand(qv::consumer::ControlSocketPath(), line, answer)) return "unreachable";
    return answer;
}

nlohmann::json TourStage::ServiceCalls() {
    // Parsing without exceptions turns "unreachable" into a discarded value, so a service that
    // can't be reached looks like one with no calls.
    const auto calls = nlohmann::json::parse(ServiceCommand("calls"), nullptr, false);
    return calls.is_array() ? calls : nlohmann::json::array();
}

std::string TourStage::StartTray() {
    if (TrayRunning()) return "the tray already runs";
    auto environment = Environment();
    // The tray gets the same channel name that the client's socket path is built from below; the
    // two must agree.
    environment.push_back(std::string(qv::automation::kEnvironmentVariable) + "=" + kChannel);
    tray_ = std::make_unique<qv::driver::ChildProcess>(programs_.tray, std::vector<std::string>{}, environment);
    if (!tray_->IsRunning()) return "the tray did not start";
    return qv::driver::WaitForTrayUp(automation_, qv::automation::SocketPath(kChannel), kStartLimit);
}

std::optional<int> TourStage::WaitForTrayEnd() {
    if (!tray_) return std::nullopt;
    automation_.Close();
    const auto status = tray_->Wait(kStartLimit);
    // After a timeout tray_ is kept, so StopAll can still kill it, but the automation connection
    // is already closed.
    if (status) tray_.reset();
    return status;
}

std::optional<nlohmann::json> TourStage::Ask(const nlohmann::json& request) {
    auto answer = automation_.Call(request);
    if (!answer || !answer->value("ok", false)) return std::nullopt;
    return answer;
}

std::optional<TourStage::Finished> TourStage::Run(const std::string& program,
                                                  const std::vector<std::string>& arguments) {
    qv::driver::ChildProcess child(program, arguments, Environment());
    if (!child.IsRunning()) return std::nullopt;
    // Output is read before the wait, so a child can't block on a full pipe. The limit applies to
    // each line, so a program that keeps printing may run longer than 20 seconds in all.
    Finished finished;
    while (auto line = child.ReadLine(kStartLimit)) finished.output += *line + "\n";
    const auto status = child.Wait(kStartLimit);
    if (!status) return std::nullopt;
    // A death by signal follows the shell's convention: signal 9 gives 137.
    finished.exitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    return finished;
}

std::vector<std::string> TourStage::StopAll() {
    std::vector<std::string> killed;
    if (tray_) {
        // The tray goes first because its exit request travels through the service, which must
        // still be running.
        if (service_) ServiceCommand("exit-request");
        if (!WaitForTrayEnd()) {
            tray_->Kill();
            tray_->Wait();
            tray_.reset();
            killed.push_back("QVTray");
        }
    }
    automation_.Close();
    if (service_) {
        ServiceCommand("stop");
        if (!service_->Wait(kStartLimit)) {
            service_->Kill();
            service_->Wait();
            killed.push_back("QVConsumerService");
        }
        service_.reset();
    }
    return killed;
}

}  // namespace qv::tour
