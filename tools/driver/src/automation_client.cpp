/*
 * Exchanges single lines of text over a local stream socket: a request goes out with a newline
 * added, and the next full line received is taken as its answer. Call puts JSON on both sides of
 * CallRaw, and both give nothing until Connect has stored a descriptor in fd_. Bytes received
 * beyond a newline wait in buffered_ for the next call. FindWindowIn needs no connection, as it
 * searches the JSON of an answer already received.
 */
#include "driver/automation_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/wait_until.h"

namespace qv::driver {

AutomationClient::~AutomationClient() { Close(); }

void AutomationClient::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    buffered_.clear();
}

bool AutomationClient::Connect(const std::string& socketPath, std::chrono::milliseconds limit) {
    // Dropping the old connection also empties buffered_, so leftovers from it can't pass for an
    // answer on the new one.
    Close();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too: where sun_path has 108 bytes, as on Linux, the longest
    // path accepted is 107.
    if (socketPath.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    return WaitUntil(
        [&] {
            // Each attempt takes a new socket, as one whose connect failed can't be relied on for
            // another try.
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return false;
            if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                close(fd);
                return false;
            }
            fd_ = fd;
            return true;
        },
        limit);
}

std::optional<std::string> AutomationClient::CallRaw(const std::string& line, std::chrono::milliseconds limit) {
    if (fd_ < 0) return std::nullopt;
    const std::string out = line + "\n";
    std::size_t sent = 0;
    while (sent < out.size()) {
        const ssize_t n = send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        sent += static_cast<std::size_t>(n);
    }
    // The limit covers only the wait for the answer, since the clock starts once the request is
    // sent.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The buffer comes before poll, which wouldn't report bytes already taken from the socket.
        // With "a\nb\n" buffered, this returns "a" and keeps "b\n".
        const std::size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string answer = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return answer;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fds{fd_, POLLIN, 0};
        const int ready = poll(&fds, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[4096];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<nlohmann::json> AutomationClient::Call(const nlohmann::json& request,
                                                     std::chrono::milliseconds limit) {
    auto line = CallRaw(request.dump(), limit);
    if (!line) return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value, which becomes nullopt
    // below.
    auto answer = nlohmann::json::parse(*line, nullptr, false);
    if (answer.is_discarded()) return std::nullopt;
    return answer;
}

std::optional<nlohmann::json> FindWindowIn(const nlohmann::json& windows,
                                           const std::function<bool(const nlohmann::json&)>& match) {
    // A window is tested before its children, and its whole subtree before its next sibling; the
    // match is returned as a copy.
    for (const auto& window : windows) {
        if (match(window)) return window;
        if (window.contains("children"))
            if (auto found = FindWindowIn(window["children"], match)) return found;
    }
    return std::nullopt;
}

std::optional<nlohmann::json> FindWindowIn(const nlohmann::json& windows, const std::string& className,
                                           const std::string& text) {
    return FindWindowIn(windows, [&](const nlohmann::json& w) {
        return w.value("class", std::string()) == className && w.value("text", std::string()) == text;
    });
}

}  // namespace qv::driver
