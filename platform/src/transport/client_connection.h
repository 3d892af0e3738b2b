// The client end of one object connection: calls wait for their replies;
// two threads of the connection take turns at reading the socket and at
// delivering events to the advised sinks, one event at a time and in order.
// The thread that read an event delivers it itself, so an event reaches its
// sink without a thread hop. The other thread reads on meanwhile only when a
// call waits for its reply (a sink may make calls on the same connection);
// events that arrive meanwhile wait in the socket, as they would wait in the
// queue for the delivery in progress.
//
// A call waits on a flag of its own: the reader takes a reply out of the
// waiting calls under the connection's lock and sets the flag after leaving
// it, so a reply wakes its caller once and nobody else.
//
// Shared by the remote object and its threads, so a thread may outlive the
// object's last Release (when that Release runs on the event thread itself).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/frame.h"
#include "transport/socket_io.h"
#include "transport/wake_flag.h"
#include "win/oleauto.h"
#include "win/types.h"

namespace qv::transport {

class ClientConnection : public std::enable_shared_from_this<ClientConnection> {
public:
    // Takes `fd`, a socket already past the Created frame.
    static std::shared_ptr<ClientConnection> Start(int fd);
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    // See qv::com::IRemoteCall::Call. Every call here that waits for the far
    // side waits at most TransportLimits::replyMs (RPC_E_TIMEOUT after it).
    HRESULT Call(REFIID iid, DWORD slot, const VARIANT* in, VARIANT* out);
    // The served object's answer to a QueryInterface for `iid` (no reference
    // is kept on the far side: the connection holds the object).
    HRESULT QueryRemoteInterface(REFIID iid);
    HRESULT FindRemotePoint(REFIID iid);
    // Advises `sink` (holding a reference on it) for the event interface `iid`.
    HRESULT Advise(REFIID iid, IDispatch* sink, DWORD* cookie);
    // Forgets the sink and waits until no event is delivered to it any more
    // (unless called on the event thread); then tells the far side without
    // waiting for its answer.
    HRESULT Unadvise(DWORD cookie);

    // Ends the connection: no event is delivered after Close returns (except
    // the one in progress when Close runs on the event thread), advised sinks
    // are released, waiting calls fail. Idempotent.
    void Close();

private:
    struct Reply {
        bool done = false;
        HRESULT status = S_OK;
        bool hasValue = false;
        IoStatus sent = IoStatus::Done;  // how the write of its frame failed, if it did
        VARIANT value;
        // Set by whoever took the call out of m_waiting: its reply, or the end.
        WakeFlag answered;
    };
    struct Event {
        DWORD cookie = 0;
        DISPID dispid = 0;
        std::vector<VARIANT> arguments;  // in DISPPARAMS order
    };

    explicit ClientConnection(int fd);
    HRESULT Exchange(class FrameBuilder& frame, DWORD callId, VARIANT* out);
    // Writes a frame whose reply nobody waits for.
    void Post(class FrameBuilder& frame);
    // Queues `frame` of call `callId` (0 for none) to be written by
    // `deadline`; takes m_writeMutex, and m_mutex after it. Frames queued
    // together go out in one write: the first caller to find nobody writing
    // writes, the others' frames along with its own. A write that fails or
    // runs out of time breaks the connection and marks the calls whose
    // frames it carried.
    void Queue(const std::vector<BYTE>& frame, DWORD callId, IoClock::time_point deadline);
    // m_mutex held.
    void MarkUnsent(DWORD callId, IoStatus sent);
    DWORD NextCallId() { return m_nextCallId.fetch_add(1, std::memory_order_relaxed); }
    // Each of the connection's two threads: reads while nobody else does,
    // delivers the next event while nobody else does, until Close.
    void Work();
    // Whether a worker should read now (m_mutex held).
    bool ReadingWantedLocked() const;
    // Reads one frame and every whole frame read ahead with it, and hands
    // them out; false when the stream ended, failed or brought a malformed
    // frame.
    bool ReadFrames();
    // Delivers the next event, m_mutex held by `lock` (released meanwhile).
    void DeliverNext(std::unique_lock<std::mutex>& lock);
    // Marks the connection broken and answers every waiting call with the
    // break (a caller woken so takes m_mutex no more); wakes the two threads
    // and whoever waits for a delivery.
    void BreakLocked();
    static bool ParseEvent(class FrameParser& parser, Event& event);
    static void ClearEvent(Event& event);

    const int m_fd;
    // Used by whichever thread reads (m_reading), one at a time.
    FrameReader m_frames;

    std::mutex m_mutex;
    std::condition_variable m_workChanged;      // an event queued, the reading free, or the end
    std::condition_variable m_deliveryChanged;  // a delivery over, or the end
    bool m_broken = false;
    bool m_closed = false;
    std::map<DWORD, Reply*> m_waiting;

    // The writing side has a lock of its own (taken before m_mutex, never
    // inside it): callers queueing frames do not hold up the reader.
    std::mutex m_writeMutex;
    std::vector<BYTE> m_outgoing;       // frames queued and not yet taken by the writing thread
    std::vector<DWORD> m_outgoingCalls;  // their calls
    bool m_writing = false;

    DWORD m_nextCookie = 1;
    std::map<DWORD, IDispatch*> m_sinks;
    std::deque<Event> m_events;
    bool m_reading = false;  // a thread reads the socket
    DWORD m_delivering = 0;  // cookie whose event is being delivered, 0 for none
    std::thread::id m_delivererId;  // the thread delivering, if any

    std::atomic<DWORD> m_nextCallId{1};
    std::thread m_workers[2];
};

}  // namespace qv::transport
