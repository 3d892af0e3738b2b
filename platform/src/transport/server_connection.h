// One connection of a served class: its object, the calls that arrive for
// it, and the sinks its connection points hold for the client.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/deadline_mutex.h"
#include "transport/frame.h"
#include "win/com.h"
#include "win/ocidl.h"

namespace qv::transport {

// Sinks one connection may have advised at once.
inline constexpr std::size_t kLargestAdviseCount = 8;
// Frames held back past this many bytes go out at once: a call that fires
// many events keeps no more than this.
inline constexpr std::size_t kLargestHeldBytes = 256u * 1024u;

// The writing end of a connection, shared with the event sinks the served
// object holds: they may outlive the connection and then fail their events.
class ConnectionWriter {
public:
    explicit ConnectionWriter(int fd) : m_fd(fd) {}
    ~ConnectionWriter();
    ConnectionWriter(const ConnectionWriter&) = delete;
    ConnectionWriter& operator=(const ConnectionWriter&) = delete;

    int Descriptor() const { return m_fd; }
    // False once the connection ended or the write failed. A frame the client
    // does not take within TransportLimits::frameMs ends the connection.
    // While the calling thread holds the writer back (Hold), its frame joins
    // the held ones and goes out with them; a frame of any other thread takes
    // the held ones out first, so the stream keeps the order of the sends.
    bool Send(const std::vector<BYTE>& frame);
    // The connection's thread holds its frames back while it serves calls
    // whose frames may go out together (an event and the reply of a call,
    // the replies of calls that arrived together): one write for them all.
    void Hold();
    // Writes what was held back, holding on; false when the write failed.
    bool Flush();
    // Writes what was held back and holds no more.
    bool Release();
    // Ends the stream both ways; later sends fail.
    void Shutdown();

private:
    // Writes the held bytes and then `size` bytes at `data` (m_mutex held).
    bool WriteLocked(const BYTE* data, std::size_t size);

    const int m_fd;
    DeadlineMutex m_mutex;
    bool m_alive = true;
    std::thread::id m_holder;  // the thread whose frames are held, or none
    std::vector<BYTE> m_held;
};

class ServerConnection {
public:
    ServerConnection(int fd, IClassFactory* factory);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // The connection's thread: creates the object, serves its calls until the
    // client goes or Shutdown, then releases everything it holds.
    void Run();
    // Answers the client `status` as its creation status and closes, without
    // creating anything; for a connection that gets no thread.
    void Refuse(HRESULT status);
    void Shutdown() { m_writer->Shutdown(); }
    bool Finished() const { return m_finished.load(); }
    bool Serves(IUnknown* identity);

    std::thread thread;

private:
    struct AdvisedPoint {
        IConnectionPoint* point;
        DWORD serverCookie;
    };

    void Serve();
    // One frame, as the reader shows it in its buffer.
    bool Handle(const BYTE* frame, std::size_t size);
    void SendReply(DWORD callId, HRESULT status, const VARIANT* value);
    HRESULT RunCall(REFIID iid, DWORD slot, const VARIANT* in, VARIANT* out);
    HRESULT FindPoint(REFIID iid, IConnectionPoint** point);
    HRESULT AdviseSink(DWORD cookie, REFIID iid);
    HRESULT UnadviseSink(DWORD cookie);

    std::shared_ptr<ConnectionWriter> m_writer;
    // Replies are built here, one at a time, by the connection's thread.
    FrameBuilder m_reply{FrameKind::Reply};
    IClassFactory* m_factory;
    std::mutex m_identityMutex;
    IUnknown* m_object = nullptr;
    std::map<DWORD, AdvisedPoint> m_advised;
    std::atomic<bool> m_finished{false};
};

}  // namespace qv::transport
