// The service's control socket: one command per line, one answer line each.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qv::consumer {

class ControlServer {
public:
    using Handler = std::function<std::string(const std::string& line)>;

    ControlServer() = default;
    ~ControlServer() { Stop(); }
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // False when the socket cannot be made.
    bool Start(const std::string& path, Handler handler);
    void Stop();

private:
    void Serve();
    void Converse(int fd);

    // How long a failed accept waits before it tries again.
    static constexpr std::chrono::milliseconds kAcceptRetry{100};

    int m_listener = -1;
    std::mutex m_mutex;
    std::condition_variable m_stopChanged;
    bool m_stopping = false;
    std::string m_path;
    Handler m_handler;
    std::thread m_thread;
};

// Sends one command line to the socket at `path`; false when it cannot be reached.
bool SendControlCommand(const std::string& path, const std::string& line, std::string& answer);

}  // namespace qv::consumer
