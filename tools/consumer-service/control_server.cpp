/*
 * Carries text commands over a Unix stream socket, for the server and for its client. Start opens
 * the listener and runs Serve on its own thread; Serve accepts a client and Converse passes its
 * lines to the handler, so the handler runs on that thread. Stop wakes and joins the thread before
 * the listener is closed. SendControlCommand makes one connection per command, and closing it lets
 * Serve turn to the next client.
 */
#include "control_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::consumer {

namespace {

bool MakeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // Leaves room for the ending zero, which the copy below includes: with Linux's 108-byte
    // sun_path, a path of 107 bytes fits.
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int Connect(const std::string& path) {
    sockaddr_un address;
    if (!MakeAddress(path, address)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A listening socket at `path`; a stale socket file is replaced, a live one is not.
int Listen(const std::string& path) {
    sockaddr_un address;
    if (!MakeAddress(path, address)) return -1;
    // If nobody accepts here, the file is removed, because bind fails on a path that exists.
    const int probe = Connect(path);
    if (probe >= 0) {
        ::close(probe);
        return -1;
    }
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WriteText(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A send may take part of the text, hence the loop. MSG_NOSIGNAL makes a closed peer an
        // error return, not a SIGPIPE.
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One line (without its end) from `fd`; false at the end of the stream.
bool ReadLine(int fd, std::string& line) {
    line.clear();
    char unit = 0;
    for (;;) {
        // Reads single bytes because no buffer outlives the call: what follows the newline must
        // stay in the socket.
        const ssize_t n = ::recv(fd, &unit, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return !line.empty();
        if (unit == '\n') return true;
        line.push_back(unit);
    }
}

}  // namespace

bool ControlServer::Start(const std::string& path, Handler handler) {
    m_listener = Listen(path);
    if (m_listener < 0) return false;
    m_path = path;
    m_handler = std::move(handler);
    // Started last, since Serve uses the listener and the handler without a lock.
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void ControlServer::Stop() {
    if (m_listener < 0) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set before the shutdown makes accept4 fail, so that Serve finds it true and returns
        // instead of retrying. The handler must not call Stop, which would join its own thread.
        m_stopping = true;
        m_stopChanged.notify_all();
    }
    ::shutdown(m_listener, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listener);
    ::unlink(m_path.c_str());
    m_listener = -1;
}

void ControlServer::Serve() {
    for (;;) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Descriptors or memory run short: wait for them unless stopping.
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_stopChanged.wait_for(lock, kAcceptRetry, [&] { return m_stopping; })) return;
            continue;
        }
        // Commands are short and few: one client at a time keeps them ordered.
        Converse(fd);
        ::close(fd);
    }
}

void ControlServer::Converse(int fd) {
    std::string line;
    while (ReadLine(fd, line)) {
        // The newline ends the answer for the client, which reads one line, so a handler's text
        // should hold none.
        const std::string answer = m_handler(line) + "\n";
        if (!WriteText(fd, answer)) return;
    }
}

bool SendControlCommand(const std::string& path, const std::string& line, std::string& answer) {
    const int fd = Connect(path);
    if (fd < 0) return false;
    const bool ok = WriteText(fd, line + "\n") && ReadLine(fd, answer);
    ::close(fd);
    return ok;
}

}  // namespace qv::consumer
