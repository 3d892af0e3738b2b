// The server side of a class registered for CLSCTX_LOCAL_SERVER: a socket in
// the run folder, an accept thread, and one thread per connection that
// creates the connection's object and runs the calls that arrive for it.
// At most TransportLimits::connectionsPerServer connections live at once; an
// accept that fails for want of descriptors or memory is retried, so the
// server serves again once the pressure passes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "win/com.h"

namespace qv::transport {

class ServerConnection;

// How long a failed accept waits before it tries again.
inline constexpr std::chrono::milliseconds kAcceptRetry{100};

class ClassServer {
public:
    // Listens on the class's socket; CO_E_SERVER_EXEC_FAILURE when it cannot
    // be made (another live server holds it, or the folder is not writable).
    static HRESULT Start(REFCLSID clsid, IClassFactory* factory, std::unique_ptr<ClassServer>& server);
    // Stops accepting, closes every connection and waits for their threads.
    ~ClassServer();
    ClassServer(const ClassServer&) = delete;
    ClassServer& operator=(const ClassServer&) = delete;

    // Closes the connections that serve the object with this identity.
    void Disconnect(IUnknown* identity);

private:
    ClassServer(IClassFactory* factory, int listener, std::string path);
    void AcceptLoop();
    // Starts the connection's thread; false when no thread can be had.
    static bool Launch(const std::shared_ptr<ServerConnection>& connection);
    // Joins the threads of connections that ended. Called with m_mutex held.
    void ReapFinished();

    IClassFactory* m_factory;
    const int m_listener;
    const std::string m_path;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::condition_variable m_stopChanged;
    bool m_stopping = false;
    std::vector<std::shared_ptr<ServerConnection>> m_connections;
};

}  // namespace qv::transport
