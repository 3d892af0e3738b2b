// The client side of the automation channel: connects to a program's channel
// and exchanges JSON lines with it. Every wait has a diagnostic limit.
#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace qv::driver {

class AutomationClient {
public:
    AutomationClient() = default;
    ~AutomationClient();
    AutomationClient(const AutomationClient&) = delete;
    AutomationClient& operator=(const AutomationClient&) = delete;

    // Connects to the socket, trying again until it is there or `limit`
    // passes (the program makes it with its first window).
    bool Connect(const std::string& socketPath, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Sends one request and reads its answer; nothing when the channel is
    // gone, the answer is not JSON or `limit` passes.
    std::optional<nlohmann::json> Call(const nlohmann::json& request,
                                       std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Sends a raw line (for malformed requests) and reads the answer line.
    std::optional<std::string> CallRaw(const std::string& line,
                                       std::chrono::milliseconds limit = std::chrono::seconds(30));
    void Close();

private:
    int fd_ = -1;
    std::string buffered_;
};

// The first window of a "windows" answer, at any depth, that `match` accepts.
std::optional<nlohmann::json> FindWindowIn(const nlohmann::json& windows,
                                           const std::function<bool(const nlohmann::json&)>& match);
// By class and text, both exact.
std::optional<nlohmann::json> FindWindowIn(const nlohmann::json& windows, const std::string& className,
                                           const std::string& text);

}  // namespace qv::driver
