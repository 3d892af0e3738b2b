#include "transport/client_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "transport/frame.h"
#include "transport/socket_io.h"
#include "win/com.h"
#include "win/com_remote.h"
#include "win/ocidl.h"

namespace qv::transport {

std::shared_ptr<ClientConnection> ClientConnection::Start(int fd) {
    std::shared_ptr<ClientConnection> connection(new ClientConnection(fd));
    for (std::thread& worker : connection->m_workers) worker = std::thread([self = connection] { self->Work(); });
    return connection;
}

ClientConnection::ClientConnection(int fd) : m_fd(fd), m_frames(fd, true) {}

ClientConnection::~ClientConnection() { ::close(m_fd); }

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
    bool wakeReader = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_broken) return RPC_E_SERVER_UNAVAILABLE;
        m_waiting[callId] = &reply;
        // A thread that delivers an event does not read: the idle one reads
        // for this call (the delivery may be a sink's, making this call).
        wakeReader = !m_reading && m_delivering != 0;
    }
    // Written outside the state's lock, so a reader handing out replies
    // never waits for a write; the idle thread is woken once the frame is
    // out, so the wake does not delay it.
    Queue(bytes, callId, deadline);
    if (wakeReader) m_workChanged.notify_one();
    if (!reply.answered.WaitUntil(deadline)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_waiting.erase(callId) != 0) {
            return reply.sent == IoStatus::Failed ? RPC_E_SERVER_UNAVAILABLE : RPC_E_TIMEOUT;
        } else {
            // Taken out just now by a reader or a break: its flag is on the way.
            lock.unlock();
            reply.answered.Wait();
        }
    }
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
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed) return;
        m_closed = true;
        sinks.swap(m_sinks);
        BreakLocked();
    }
    ::shutdown(m_fd, SHUT_RDWR);
    for (std::thread& worker : m_workers) {
        if (worker.get_id() == std::this_thread::get_id()) {
            // The delivery in progress is this call's caller; the thread ends after it.
            worker.detach();
        } else if (worker.joinable()) {
            worker.join();
        }
    }
    for (auto& [cookie, sink] : sinks) sink->Release();
}

void ClientConnection::ClearEvent(Event& event) {
    for (VARIANT& argument : event.arguments) VariantClear(&argument);
    event.arguments.clear();
}

bool ClientConnection::ReadingWantedLocked() const {
    return !m_reading && !m_broken && (m_delivering == 0 || !m_waiting.empty());
}

void ClientConnection::Work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_workChanged.wait(lock, [&] {
            return m_closed || (!m_events.empty() && m_delivering == 0) || ReadingWantedLocked();
        });
        if (m_closed) break;
        if (!m_events.empty() && m_delivering == 0) {
            DeliverNext(lock);
            continue;
        }
        m_reading = true;
        lock.unlock();
        const bool going = ReadFrames();
        // A malformed frame ends the connection as a broken socket does.
        if (!going) ::shutdown(m_fd, SHUT_RDWR);
        lock.lock();
        m_reading = false;
        if (!going) BreakLocked();
        // This thread delivers what it read; the other reads on for the calls.
        if (!m_events.empty() && !m_waiting.empty()) m_workChanged.notify_one();
    }
    for (Event& event : m_events) ClearEvent(event);
    m_events.clear();
}

namespace {

struct ReadReply {
    DWORD callId = 0;
    HRESULT status = S_OK;
    bool hasValue = false;
    VARIANT value;
};

bool ParseReply(FrameParser& parser, ReadReply& reply) {
    DWORD status = 0;
    BYTE hasValue = 0;
    VariantInit(&reply.value);
    if (!parser.GetDword(reply.callId) || !parser.GetDword(status) || !parser.GetByte(hasValue) ||
        (hasValue != 0 && !parser.GetVariant(reply.value))) {
        return false;
    }
    reply.status = static_cast<HRESULT>(status);
    reply.hasValue = hasValue != 0;
    return true;
}

}  // namespace

bool ClientConnection::ReadFrames() {
    // Frames that came together are parsed outside the lock and handed out
    // under it at once: a reply wakes its caller before the events read with
    // it are delivered.
    std::vector<ReadReply> replies;
    std::vector<Event> events;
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
            going = ParseReply(parser, reply);
            if (going) replies.push_back(reply);
        } else if (kind == static_cast<BYTE>(FrameKind::Event)) {
            Event event;
            going = ParseEvent(parser, event);
            if (going) events.push_back(std::move(event));
        } else {
            going = false;
        }
    } while (going && m_frames.HasWholeFrame());

    std::vector<Reply*> answered;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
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
        for (Event& event : events) {
            if (m_closed) {
                ClearEvent(event);
            } else {
                m_events.push_back(std::move(event));
            }
        }
    }
    // Out of the lock: a wake may be a system call, which other callers
    // would wait out.
    for (Reply* reply : answered) reply->answered.Set();
    return going;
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
    // A reply may be gone once its flag is set: nothing of it is read after.
    for (auto& [callId, reply] : m_waiting) reply->answered.Set();
    m_waiting.clear();
    m_workChanged.notify_all();
    m_deliveryChanged.notify_all();
}

void ClientConnection::DeliverNext(std::unique_lock<std::mutex>& lock) {
    Event event = std::move(m_events.front());
    m_events.pop_front();
    const auto it = m_sinks.find(event.cookie);
    if (it == m_sinks.end()) {
        ClearEvent(event);
        return;
    }
    IDispatch* sink = it->second;
    sink->AddRef();
    m_delivering = event.cookie;
    m_delivererId = std::this_thread::get_id();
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
    m_delivererId = std::thread::id();
    // This thread goes on with the next event or the reading; an Unadvise may
    // wait for this delivery.
    m_deliveryChanged.notify_all();
}

}  // namespace qv::transport
