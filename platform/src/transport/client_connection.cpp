#include "transport/client_connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "transport/frame.h"
#include "transport/socket_io.h"
#include "win/com.h"
#include "win/com_remote.h"
#include "win/ocidl.h"

namespace qv::transport {

namespace {

// How long the connection's thread leaves the socket to the calls after one
// took it over (see Work): events the far side sends on its own meanwhile
// wait that long at most, while they come with no call waiting.
constexpr auto kWatchLinger = std::chrono::milliseconds(1);
// Queued events a caller delivers after its own (see DeliverOnCaller).
constexpr std::size_t kCallerDeliversQueued = 16;

}  // namespace

std::shared_ptr<ClientConnection> ClientConnection::Start(int fd) {
    const int kick = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (kick < 0) {
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<ClientConnection> connection(new ClientConnection(fd, kick));
    try {
        connection->m_thread = std::thread([self = connection] { self->Work(); });
    } catch (const std::system_error&) {
        return nullptr;  // no thread to be had; the connection closes `fd` as it goes
    }
    return connection;
}

ClientConnection::ClientConnection(int fd, int kick) : m_fd(fd), m_kick(kick), m_frames(fd, true) {}

ClientConnection::~ClientConnection() {
    ::close(m_fd);
    ::close(m_kick);
}

void ClientConnection::Queue(const std::vector<BYTE>& frame, DWORD callId, IoClock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_writeMutex);
    // The thread writing takes this frame along with its own.
    if (m_writing) {
        m_outgoing.insert(m_outgoing.end(), frame.begin(), frame.end());
        m_outgoingCalls.push_back(callId);
        return;
    }
    m_writing = true;
    // Nothing is queued while nobody writes: this frame goes first, as it is.
    const BYTE* data = frame.data();
    std::size_t size = frame.size();
    std::vector<BYTE> batch;
    std::vector<DWORD> calls{callId};
    for (;;) {
        lock.unlock();
        const IoStatus sent = WriteAll(m_fd, data, size, deadline);
        lock.lock();
        if (sent != IoStatus::Done) {
            {
                std::lock_guard<std::mutex> state(m_mutex);
                for (DWORD call : calls) MarkUnsent(call, sent);
                for (DWORD call : m_outgoingCalls) MarkUnsent(call, IoStatus::Failed);
                // Part of a frame may be out: the stream cannot carry another. (Once
                // the calls are marked: the reader that sees the end takes them out.)
                if (sent == IoStatus::TimedOut) ::shutdown(m_fd, SHUT_RDWR);
                BreakLocked();
            }
            m_outgoing.clear();
            m_outgoingCalls.clear();
            break;
        }
        if (m_outgoing.empty()) break;
        batch.clear();
        calls.clear();
        batch.swap(m_outgoing);
        calls.swap(m_outgoingCalls);
        data = batch.data();
        size = batch.size();
    }
    m_writing = false;
}

void ClientConnection::MarkUnsent(DWORD callId, IoStatus sent) {
    const auto it = m_waiting.find(callId);
    if (it != m_waiting.end()) it->second->sent = sent;
}

void ClientConnection::Post(FrameBuilder& frame) {
    const auto deadline = IoClock::now() + std::chrono::milliseconds(qv::com::GetTransportLimits().replyMs);
    const std::vector<BYTE>& bytes = frame.Finish();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_broken) return;
    }
    Queue(bytes, 0, deadline);
}

HRESULT ClientConnection::Exchange(FrameBuilder& frame, DWORD callId, VARIANT* out) {
    const auto deadline = IoClock::now() + std::chrono::milliseconds(qv::com::GetTransportLimits().replyMs);
    const std::vector<BYTE>& bytes = frame.Finish();
    Reply reply;
    VariantInit(&reply.value);
    reply.caller = std::this_thread::get_id();
    bool kick = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_broken) return RPC_E_SERVER_UNAVAILABLE;
        m_waiting[callId] = &reply;
        // Nobody reads, or only the thread watches: this call reads for
        // itself, so its reply wakes nobody else.
        if (m_reader == Reader::None || m_reader == Reader::Watching) {
            kick = m_reader == Reader::Watching;
            m_reader = Reader::Caller;
            m_leader = &reply;
        }
    }
    // Written outside the state's lock, so a reader handing out replies
    // never waits for a write; the watching thread is told after the frame
    // is out, so standing it aside overlaps the far side's work.
    Queue(bytes, callId, deadline);
    if (kick) Kick();
    std::vector<Event> deliver;
    const bool inTime = Await(reply, callId, deadline, deliver);
    if (!deliver.empty()) {
        // A sink may release the connection's last owner meanwhile.
        const std::shared_ptr<ClientConnection> self = shared_from_this();
        DeliverOnCaller(deliver);
    }
    if (!inTime) return reply.sent == IoStatus::Failed ? RPC_E_SERVER_UNAVAILABLE : RPC_E_TIMEOUT;
    if (!reply.done) {
        // A write that ran out of time broke the stream itself: the time-out is the cause.
        return reply.sent == IoStatus::TimedOut ? RPC_E_TIMEOUT : RPC_E_SERVER_UNAVAILABLE;
    }
    if (out != nullptr && reply.hasValue) {
        *out = reply.value;
    } else {
        VariantClear(&reply.value);
    }
    return reply.status;
}

bool ClientConnection::Await(Reply& reply, DWORD callId, IoClock::time_point deadline,
                             std::vector<Event>& deliver) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_leader != &reply) {
            if (m_waiting.count(callId) == 0) {
                // Taken out by a reader, which may still be setting the flag
                // (and handed it the events read with it, if any).
                lock.unlock();
                reply.answered.Wait();
                deliver.swap(reply.events);
                return true;
            }
            if (IoClock::now() >= deadline) {
                m_waiting.erase(callId);
                return false;
            }
            lock.unlock();
            reply.answered.WaitUntil(deadline);
            lock.lock();
            // Handed the reading: the flag was set for that under the lock.
            if (m_leader == &reply) reply.answered.Clear();
            continue;
        }
        // This call reads. Its reply comes only through its own reading or a break.
        if (reply.done || m_broken || IoClock::now() >= deadline) {
            const bool inTime = reply.done || m_broken;
            if (!inTime) m_waiting.erase(callId);
            PassReadingLocked();
            return inTime;
        }
        // A frame begun in what was read ahead is read on at once, so its
        // rest is bounded by frameMs from here.
        const bool begun = m_frames.HasBegunFrame();
        lock.unlock();
        const IoStatus readable = begun ? IoStatus::Done : WaitFor(m_fd, POLLIN, deadline);
        lock.lock();
        if (readable != IoStatus::Done) {
            // A socket that cannot be waited for is as good as broken.
            if (readable == IoStatus::Failed) BreakLocked();
            continue;
        }
        const std::vector<Reply*> answered = ReadAndHandOutLocked(lock, &reply, deliver);
        WakeAnswered(lock, answered, &reply);
    }
}

HRESULT ClientConnection::Call(REFIID iid, DWORD slot, const VARIANT* in, VARIANT* out) {
    const DWORD callId = NextCallId();
    FrameBuilder frame(FrameKind::Call);
    frame.PutDword(callId);
    frame.PutGuid(iid);
    frame.PutDword(slot);
    frame.PutByte(in != nullptr ? 1 : 0);
    if (in != nullptr) {
        const HRESULT hr = frame.PutVariant(*in);
        if (FAILED(hr)) return hr;
    }
    return Exchange(frame, callId, out);
}

HRESULT ClientConnection::QueryRemoteInterface(REFIID iid) {
    const DWORD callId = NextCallId();
    FrameBuilder frame(FrameKind::QueryInterface);
    frame.PutDword(callId);
    frame.PutGuid(iid);
    return Exchange(frame, callId, nullptr);
}

HRESULT ClientConnection::FindRemotePoint(REFIID iid) {
    const DWORD callId = NextCallId();
    FrameBuilder frame(FrameKind::FindPoint);
    frame.PutDword(callId);
    frame.PutGuid(iid);
    return Exchange(frame, callId, nullptr);
}

HRESULT ClientConnection::Advise(REFIID iid, IDispatch* sink, DWORD* cookie) {
    if (sink == nullptr || cookie == nullptr) return E_POINTER;
    DWORD assigned;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_broken) return RPC_E_SERVER_UNAVAILABLE;
        assigned = m_nextCookie++;
        sink->AddRef();
        m_sinks[assigned] = sink;
    }
    const DWORD callId = NextCallId();
    FrameBuilder frame(FrameKind::Advise);
    frame.PutDword(callId);
    frame.PutDword(assigned);
    frame.PutGuid(iid);
    const HRESULT hr = Exchange(frame, callId, nullptr);
    if (FAILED(hr)) {
        // No event is delivered to a sink the far side refused.
        bool held = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            held = m_sinks.erase(assigned) != 0;
        }
        if (held) sink->Release();
        return hr;
    }
    *cookie = assigned;
    return S_OK;
}

HRESULT ClientConnection::Unadvise(DWORD cookie) {
    IDispatch* sink = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto it = m_sinks.find(cookie);
        if (it == m_sinks.end()) return CONNECT_E_NOCONNECTION;
        sink = it->second;
        m_sinks.erase(it);
        if (std::this_thread::get_id() != m_delivererId) {
            m_deliveryChanged.wait(lock, [&] { return m_delivering != cookie; });
        }
    }
    sink->Release();
    FrameBuilder frame(FrameKind::Unadvise);
    frame.PutDword(NextCallId());
    frame.PutDword(cookie);
    // The sink is gone here whatever the far side answers, so its answer is
    // not awaited: a teardown never waits on the other process's calls.
    // (The reply, to a call nobody waits for, is dropped.)
    Post(frame);
    return S_OK;
}

void ClientConnection::Close() {
    std::map<DWORD, IDispatch*> sinks;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_closed) return;
        m_closed = true;
        sinks.swap(m_sinks);
        BreakLocked();
        // Whoever delivers finishes the event in progress (and delivers no more).
        if (m_delivererId != std::this_thread::get_id()) {
            m_deliveryChanged.wait(lock, [&] { return !m_deliveryTaken; });
        }
    }
    if (m_thread.get_id() == std::this_thread::get_id()) {
        // The delivery in progress is this call's caller; the thread ends after it.
        m_thread.detach();
    } else if (m_thread.joinable()) {
        m_thread.join();
    }
    for (auto& [cookie, sink] : sinks) sink->Release();
}

void ClientConnection::ClearEvent(Event& event) {
    for (VARIANT& argument : event.arguments) VariantClear(&argument);
    event.arguments.clear();
}

void ClientConnection::Kick() {
    const std::uint64_t one = 1;
    // A full counter (never here) would already wake the thread.
    [[maybe_unused]] const ssize_t written = ::write(m_kick, &one, sizeof one);
}

bool ClientConnection::Watch() {
    pollfd entries[2] = {{m_fd, POLLIN, 0}, {m_kick, POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) return false;
    if (entries[1].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(m_kick, &count, sizeof count);
    }
    return entries[0].revents != 0;
}

void ClientConnection::Work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        const auto ready = [&] { return m_closed || DeliveryDueLocked() || (m_reader == Reader::None && !m_broken); };
        // The reading a call hands back is taken up after a linger, not at
        // once: waking the thread at the end of every call would cost each
        // call a wake-up, and calls that follow one another find the socket
        // free instead of having to tell a watching thread to stand aside.
        // Past the linger, the call that hands the reading back wakes it,
        // and it lingers again if another call took the reading meanwhile.
        while (!ready()) {
            if (m_reader == Reader::Caller && !m_threadWaitsForReading) {
                if (m_workChanged.wait_for(lock, kWatchLinger) == std::cv_status::timeout) {
                    m_threadWaitsForReading = true;
                }
            } else {
                m_workChanged.wait(lock);
                m_threadWaitsForReading = false;
            }
        }
        m_threadWaitsForReading = false;
        if (m_closed) break;
        if (DeliveryDueLocked()) {
            Event event = std::move(m_events.front());
            m_events.pop_front();
            m_deliveryTaken = true;
            m_delivererId = std::this_thread::get_id();
            DeliverOne(lock, event);
            EndDeliveryLocked();
            continue;
        }
        // No call waits: watch for what the far side sends on its own.
        m_reader = Reader::Watching;
        // A begun frame is read on at once, as in Await.
        const bool begun = m_frames.HasBegunFrame();
        lock.unlock();
        const bool readable = begun || Watch();
        lock.lock();
        if (m_reader != Reader::Watching) continue;  // a call took the reading over
        if (!readable || m_closed || DeliveryDueLocked()) {
            m_reader = Reader::None;
            continue;
        }
        m_reader = Reader::Thread;
        std::vector<Event> none;  // the thread is given nothing to deliver as a reader
        const std::vector<Reply*> answered = ReadAndHandOutLocked(lock, nullptr, none);
        PassReadingLocked();
        WakeAnswered(lock, answered, nullptr);
    }
    for (Event& event : m_events) ClearEvent(event);
    m_events.clear();
}

namespace {

bool ParseReply(FrameParser& parser, DWORD& callId, HRESULT& status, bool& hasValue, VARIANT& value) {
    DWORD code = 0;
    BYTE flag = 0;
    VariantInit(&value);
    if (!parser.GetDword(callId) || !parser.GetDword(code) || !parser.GetByte(flag) ||
        (flag != 0 && !parser.GetVariant(value))) {
        return false;
    }
    status = static_cast<HRESULT>(code);
    hasValue = flag != 0;
    return true;
}

}  // namespace

bool ClientConnection::ReadFrames(std::vector<ReadReply>& replies, std::vector<Event>& events) {
    // Frames that came together are parsed outside the lock and handed out
    // under it at once: a reply wakes its caller before the events read with
    // it are delivered.
    bool going = true;
    do {
        const BYTE* data = nullptr;
        std::size_t size = 0;
        if (!m_frames.Next(data, size)) {
            going = false;
            break;
        }
        FrameParser parser(data, size);
        BYTE kind = 0;
        if (!parser.GetByte(kind)) {
            going = false;
        } else if (kind == static_cast<BYTE>(FrameKind::Reply)) {
            ReadReply reply;
            going = ParseReply(parser, reply.callId, reply.status, reply.hasValue, reply.value);
            if (going) replies.push_back(reply);
        } else if (kind == static_cast<BYTE>(FrameKind::Event)) {
            Event event;
            going = ParseEvent(parser, event);
            if (going) events.push_back(std::move(event));
        } else {
            going = false;
        }
    } while (going && m_frames.HasWholeFrame());
    // A malformed frame ends the connection as a broken socket does.
    if (!going) ::shutdown(m_fd, SHUT_RDWR);
    return going;
}

std::vector<ClientConnection::Reply*> ClientConnection::ReadAndHandOutLocked(
    std::unique_lock<std::mutex>& lock, Reply* reader, std::vector<Event>& deliver) {
    std::vector<ReadReply> replies;
    std::vector<Event> events;
    lock.unlock();
    const bool going = ReadFrames(replies, events);
    lock.lock();
    std::vector<Reply*> answered;
    AnswerLocked(replies, answered);
    if (going) HandOutEventsLocked(events, reader, answered, deliver);
    QueueEventsLocked(events);
    if (!going) BreakLocked();
    return answered;
}

void ClientConnection::WakeAnswered(std::unique_lock<std::mutex>& lock, const std::vector<Reply*>& answered,
                                    const Reply* self) {
    if (answered.empty()) return;
    // Out of the lock: a wake may be a system call, which other callers
    // would wait out.
    lock.unlock();
    for (Reply* reply : answered) {
        if (reply != self) reply->answered.Set();
    }
    lock.lock();
}

void ClientConnection::AnswerLocked(std::vector<ReadReply>& replies, std::vector<Reply*>& answered) {
    for (ReadReply& read : replies) {
        const auto it = m_waiting.find(read.callId);
        if (it == m_waiting.end()) {
            VariantClear(&read.value);
            continue;
        }
        Reply* reply = it->second;
        reply->done = true;
        reply->status = read.status;
        reply->hasValue = read.hasValue;
        reply->value = read.value;
        m_waiting.erase(it);
        answered.push_back(reply);
    }
}

void ClientConnection::HandOutEventsLocked(std::vector<Event>& events, Reply* reader,
                                          const std::vector<Reply*>& answered, std::vector<Event>& deliver) {
    if (events.empty() || m_closed || !m_events.empty() || m_deliveryTaken) return;
    // The events go to a caller this read wakes anyway: the reader itself
    // once its reply is in, else a caller it answered. Only the thread's
    // own wake-up would be added otherwise, and the reader, still waiting,
    // may not deliver while it holds the reading (a sink may call).
    Reply* deliverer = reader != nullptr && reader->done ? reader : nullptr;
    for (std::size_t i = 0; deliverer == nullptr && i < answered.size(); ++i) {
        if (answered[i] != reader) deliverer = answered[i];
    }
    if (deliverer == nullptr) return;
    m_deliveryTaken = true;
    m_delivererId = deliverer->caller;
    (deliverer == reader ? deliver : deliverer->events).swap(events);
}

void ClientConnection::QueueEventsLocked(std::vector<Event>& events) {
    for (Event& event : events) {
        if (m_closed) {
            ClearEvent(event);
        } else {
            m_events.push_back(std::move(event));
        }
    }
    if (DeliveryDueLocked()) WakeDelivererLocked();
}

void ClientConnection::WakeDelivererLocked() {
    m_workChanged.notify_one();
    if (m_reader == Reader::Watching) Kick();
}

void ClientConnection::PassReadingLocked() {
    m_leader = nullptr;
    if (!m_broken && !m_waiting.empty()) {
        // The oldest call's reply is likely the next to come. Its flag is set
        // under the lock, so no set of it is on its way once it sees it.
        m_reader = Reader::Caller;
        m_leader = m_waiting.begin()->second;
        m_leader->answered.Set();
        return;
    }
    // The thread takes the watch up after its linger (see Work).
    m_reader = Reader::None;
    if (m_threadWaitsForReading) m_workChanged.notify_one();
}

bool ClientConnection::ParseEvent(FrameParser& parser, Event& event) {
    DWORD dispid = 0;
    DWORD count = 0;
    if (!parser.GetDword(event.cookie) || !parser.GetDword(dispid) || !parser.GetDword(count) ||
        count > kLargestEventArgumentCount) {
        return false;
    }
    event.dispid = static_cast<DISPID>(dispid);
    event.arguments.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        VARIANT value;
        if (!parser.GetVariant(value)) {
            ClearEvent(event);
            return false;
        }
        event.arguments.push_back(value);
    }
    return true;
}

void ClientConnection::BreakLocked() {
    m_broken = true;
    // Ends a caller's wait for the socket too.
    ::shutdown(m_fd, SHUT_RDWR);
    // A reply may be gone once its flag is set: nothing of it is read after.
    for (auto& [callId, reply] : m_waiting) reply->answered.Set();
    m_waiting.clear();
    m_workChanged.notify_all();
    m_deliveryChanged.notify_all();
    if (m_reader == Reader::Watching) Kick();
}

void ClientConnection::DeliverOne(std::unique_lock<std::mutex>& lock, Event& event) {
    const auto it = m_closed ? m_sinks.end() : m_sinks.find(event.cookie);
    if (it == m_sinks.end()) {
        ClearEvent(event);
        return;
    }
    IDispatch* sink = it->second;
    sink->AddRef();
    m_delivering = event.cookie;
    lock.unlock();

    DISPPARAMS params;
    params.rgvarg = event.arguments.data();
    params.cArgs = static_cast<UINT>(event.arguments.size());
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception;
    UINT argumentError = 0;
    sink->Invoke(event.dispid, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, &exception,
                 &argumentError);
    VariantClear(&result);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    ClearEvent(event);
    sink->Release();

    lock.lock();
    m_delivering = 0;
    // An Unadvise may wait for this delivery.
    m_deliveryChanged.notify_all();
}

void ClientConnection::EndDeliveryLocked() {
    m_deliveryTaken = false;
    m_delivererId = std::thread::id();
    m_deliveryChanged.notify_all();
    // Events queued meanwhile go to the thread.
    if (DeliveryDueLocked()) WakeDelivererLocked();
}

void ClientConnection::DeliverOnCaller(std::vector<Event>& events) {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (Event& event : events) DeliverOne(lock, event);
    // Events queued meanwhile follow without the thread's wake-up, a few at
    // most: the call is not held up for long by other calls' events.
    for (std::size_t more = 0; more < kCallerDeliversQueued && !m_events.empty() && !m_closed; ++more) {
        Event event = std::move(m_events.front());
        m_events.pop_front();
        DeliverOne(lock, event);
    }
    EndDeliveryLocked();
}

}  // namespace qv::transport
