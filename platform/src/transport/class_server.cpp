#include "transport/class_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "transport/limits.h"
#include "transport/server_connection.h"
#include "transport/socket_io.h"
#include "win/com_remote.h"

namespace qv::transport {

HRESULT ClassServer::Start(REFCLSID clsid, IClassFactory* factory, std::unique_ptr<ClassServer>& server) {
    const std::string path = qv::com::ClassSocketPath(clsid);
    const std::string folder = path.substr(0, path.rfind('/'));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return CO_E_SERVER_EXEC_FAILURE;
    const int listener = ListenAt(path);
    if (listener < 0) return CO_E_SERVER_EXEC_FAILURE;
    // The loop waits in poll, so accept never blocks: a blocked accept holds a
    // descriptor reserved from before any shortage, and a client arriving in
    // the shortage would be served there with none left to the connection.
    if (::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK) != 0) {
        ::close(listener);
        ::unlink(path.c_str());
        return CO_E_SERVER_EXEC_FAILURE;
    }
    server.reset(new ClassServer(factory, listener, path));
    server->m_acceptor = std::thread([raw = server.get()] { raw->AcceptLoop(); });
    return S_OK;
}

ClassServer::ClassServer(IClassFactory* factory, int listener, std::string path)
    : m_factory(factory), m_listener(listener), m_path(std::move(path)) {}

ClassServer::~ClassServer() {
    std::vector<std::shared_ptr<ServerConnection>> connections;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        connections.swap(m_connections);
        m_stopChanged.notify_all();
    }
    // A shut-down listening socket wakes the accept loop's poll.
    ::shutdown(m_listener, SHUT_RDWR);
    if (m_acceptor.joinable()) m_acceptor.join();
    ::close(m_listener);
    ::unlink(m_path.c_str());
    for (auto& connection : connections) connection->Shutdown();
    connections.clear();  // each destructor joins its thread
}

void ClassServer::Disconnect(IUnknown* identity) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& connection : m_connections) {
        if (connection->Serves(identity)) connection->Shutdown();
    }
}

void ClassServer::ReapFinished() {
    std::erase_if(m_connections, [](const std::shared_ptr<ServerConnection>& connection) {
        return connection->Finished();  // the destructor joins the ended thread
    });
}

void ClassServer::AcceptLoop() {
    for (;;) {
        // Accepts only once a client waits (see Start); a shut-down listener reads as ready.
        pollfd listening{m_listener, POLLIN, 0};
        const int fd = ::poll(&listening, 1, -1) < 0 ? -1 : ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED) continue;
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_stopping) return;
            if (error == EAGAIN || error == EWOULDBLOCK) continue;  // the client left before it was taken
            // Descriptors, memory or buffers run short (EMFILE, ENFILE, ENOMEM,
            // ENOBUFS): the client waits in the backlog until they come back.
            CountAcceptFailure();
            m_stopChanged.wait_for(lock, kAcceptRetry, [&] { return m_stopping; });
            if (m_stopping) return;
            continue;
        }
        auto connection = std::make_shared<ServerConnection>(fd, m_factory);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) {
            connection->Shutdown();
            return;
        }
        ReapFinished();
        if (m_connections.size() >= qv::com::GetTransportLimits().connectionsPerServer || !Launch(connection)) {
            CountRefusedConnection();
            connection->Refuse(E_OUTOFMEMORY);
            continue;
        }
        m_connections.push_back(std::move(connection));
    }
}

bool ClassServer::Launch(const std::shared_ptr<ServerConnection>& connection) {
    try {
        connection->thread = std::thread([raw = connection.get()] { raw->Run(); });
        return true;
    } catch (const std::system_error&) {
        return false;  // no thread to be had: as a full server
    }
}

}  // namespace qv::transport
