// The client end of one object connection. A call waiting for its reply
// reads the socket itself while no other thread does (leader and
// followers): it hands the replies it reads to their callers and, once its
// own is in, passes the reading to the oldest waiting call or back to the
// connection's thread. So a reply wakes only its caller, as on a plain
// socket. The connection's thread watches the socket while no call waits,
// for the events the far side sends on its own; a call that finds it
// watching takes the reading over and tells it to stand aside.
//
// Events are delivered one at a time and in order, by whoever holds the
// delivery: a call whose reply came with events delivers them itself, inside
// Call, when no delivery is in progress and none is queued (so an event that
// answers a call reaches its sink without a thread hop); otherwise they are
// queued for the connection's thread. A sink may make calls on the same
// connection. A call therefore waits as long as the sinks take with the
// events that came with its reply, and a sink may run on any thread that
// calls; sinks queue and return.
//
// A call waits on a flag of its own: the reader takes a reply out of the
// waiting calls under the connection's lock and sets the flag after leaving
// it, so a reply wakes its caller once and nobody else.
//
// Shared by the remote object, its thread and a caller delivering events, so
// either may outlive the object's last Release (when a sink releases it).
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
    // Takes `fd`, a socket already past the Created frame; null (and `fd`
    // closed) when the connection's wake-up or thread cannot be made.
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
    // (unless called on the thread delivering it); then tells the far side
    // without waiting for its answer.
    HRESULT Unadvise(DWORD cookie);

    // Ends the connection: no event is delivered after Close returns (except
    // the one in progress when Close runs on the thread delivering it),
    // advised sinks are released, waiting calls fail. Idempotent.
    void Close();

private:
    struct Event {
        DWORD cookie = 0;
        DISPID dispid = 0;
        std::vector<VARIANT> arguments;  // in DISPPARAMS order
    };
    struct Reply {
        bool done = false;
        HRESULT status = S_OK;
        bool hasValue = false;
        IoStatus sent = IoStatus::Done;  // how the write of its frame failed, if it did
        VARIANT value;
        // Set by whoever took the call out of m_waiting (its reply, or the
        // end), and under m_mutex by a reader handing it the reading.
        WakeFlag answered;
        std::thread::id caller;
        // Events a reader handed this caller to deliver (the delivery taken
        // for it), set with the reply: the caller is woken for it anyway.
        std::vector<Event> events;
    };
    struct ReadReply {
        DWORD callId = 0;
        HRESULT status = S_OK;
        bool hasValue = false;
        VARIANT value;
    };
    // Who reads the socket.
    enum class Reader {
        None,
        Watching,  // the connection's thread waits for the socket; a call may take over
        Thread,    // the connection's thread reads frames
        Caller,    // m_leader's caller reads (or is being handed the reading)
    };

    ClientConnection(int fd, int kick);
    HRESULT Exchange(class FrameBuilder& frame, DWORD callId, VARIANT* out);
    // Waits for `reply`, reading while it leads; the events to deliver on
    // this thread (the delivery taken) come back in `deliver`. False when
    // the deadline passed first (the call is no longer waiting then).
    bool Await(Reply& reply, DWORD callId, IoClock::time_point deadline, std::vector<Event>& deliver);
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
    // The connection's thread: watches and reads while no call does,
    // delivers queued events while nobody else delivers, until Close.
    void Work();
    // Waits for the socket or a kick; whether the socket is ready to read.
    bool Watch();
    // Tells the watching thread to stand aside (or to deliver).
    void Kick();
    // Reads one frame and every whole frame read ahead with it; false when
    // the stream ended, failed or brought a malformed frame (the socket is
    // shut down then). The reader's role is held.
    bool ReadFrames(std::vector<ReadReply>& replies, std::vector<Event>& events);
    // Reads with m_mutex released (the reading held) and hands out what came:
    // the replies to their calls, the events read with them to `reader`
    // (into `deliver`) or another caller the read wakes (HandOutEventsLocked),
    // else to the queue; a stream that ended or failed breaks the connection.
    // Gives the answered calls, whose flags are set after m_mutex (WakeAnswered).
    std::vector<Reply*> ReadAndHandOutLocked(std::unique_lock<std::mutex>& lock, Reply* reader,
                                             std::vector<Event>& deliver);
    // Sets the flags of `answered` but `self`'s, m_mutex released meanwhile.
    void WakeAnswered(std::unique_lock<std::mutex>& lock, const std::vector<Reply*>& answered, const Reply* self);
    // Takes the replies out of the waiting calls; their flags are to be set
    // in `answered`, after m_mutex. m_mutex held.
    void AnswerLocked(std::vector<ReadReply>& replies, std::vector<Reply*>& answered);
    // Queues `events` for the thread (m_mutex held).
    void QueueEventsLocked(std::vector<Event>& events);
    // The reader leaves: the oldest waiting call reads next, or the thread.
    void PassReadingLocked();
    bool DeliveryDueLocked() const { return !m_events.empty() && !m_deliveryTaken; }
    // Wakes the connection's thread for queued events (m_mutex held).
    void WakeDelivererLocked();
    // Delivers `event` to its sink, m_mutex held by `lock` (released
    // meanwhile); the delivery is this thread's.
    void DeliverOne(std::unique_lock<std::mutex>& lock, Event& event);
    // Gives up the delivery (m_mutex held).
    void EndDeliveryLocked();
    // Takes the delivery of `events` for a caller the read wakes anyway:
    // `reader` (null for the thread) once its reply is in, into `deliver`,
    // or the first other caller in `answered`; when that keeps their order.
    // What is left in `events` goes to the queue. m_mutex held.
    void HandOutEventsLocked(std::vector<Event>& events, Reply* reader, const std::vector<Reply*>& answered,
                             std::vector<Event>& deliver);
    // Delivers the events read with a call's reply on the caller's thread,
    // and some of those queued meanwhile.
    void DeliverOnCaller(std::vector<Event>& events);
    // Marks the connection broken, shuts the socket down and answers every
    // waiting call with the break (a caller woken so takes m_mutex no more);
    // wakes the thread and whoever waits for a delivery.
    void BreakLocked();
    static bool ParseEvent(class FrameParser& parser, Event& event);
    static void ClearEvent(Event& event);

    const int m_fd;
    const int m_kick;  // an eventfd: the watching thread's wake-up
    // Used by whoever holds the reading (m_reader), one at a time.
    FrameReader m_frames;

    std::mutex m_mutex;
    std::condition_variable m_workChanged;      // an event queued, the reading free, or the end
    std::condition_variable m_deliveryChanged;  // a delivery over, or the end
    bool m_broken = false;
    bool m_closed = false;
    std::map<DWORD, Reply*> m_waiting;
    Reader m_reader = Reader::None;
    Reply* m_leader = nullptr;
    bool m_threadWaitsForReading = false;  // the thread's linger is over: wake it when the reading is free

    // The writing side has a lock of its own (taken before m_mutex, never
    // inside it): callers queueing frames do not hold up the reader.
    std::mutex m_writeMutex;
    std::vector<BYTE> m_outgoing;       // frames queued and not yet taken by the writing thread
    std::vector<DWORD> m_outgoingCalls;  // their calls
    bool m_writing = false;

    DWORD m_nextCookie = 1;
    std::map<DWORD, IDispatch*> m_sinks;
    std::deque<Event> m_events;
    bool m_deliveryTaken = false;   // a thread delivers events (one at a time, in order)
    DWORD m_delivering = 0;         // cookie whose event is being delivered, 0 for none
    std::thread::id m_delivererId;  // the thread holding the delivery, if any

    std::atomic<DWORD> m_nextCallId{1};
    std::thread m_thread;
};

}  // namespace qv::transport
