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

DWORD ClientConnection::NextCallId() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nextCallId++;
}

void ClientConnection::Queue(std::unique_lock<std::mutex>& lock, const std::vector<BYTE>& frame, DWORD callId,
                             IoClock::time_point deadline) {
    m_outgoing.insert(m_outgoing.end(), frame.begin(), frame.end());
    m_outgoingCalls.push_back(callId);
    // The thread writing takes this frame along with its own.
    if (m_writing) return;
    m_writing = true;
    std::vector<BYTE> batch;
    std::vector<DWORD> calls;
    while (!m_outgoing.empty()) {
        batch.swap(m_outgoing);
        calls.swap(m_outgoingCalls);
        lock.unlock();
        const IoStatus sent = WriteAll(m_fd, batch.data(), batch.size(), deadline);
        // Part of a frame may be out: the stream cannot carry another.
        if (sent == IoStatus::TimedOut) ::shutdown(m_fd, SHUT_RDWR);
        lock.lock();
        if (sent != IoStatus::Done) {
            for (DWORD call : calls) MarkUnsent(call, sent);
            for (DWORD call : m_outgoingCalls) MarkUnsent(call, IoStatus::Failed);
            m_outgoing.clear();
            m_outgoingCalls.clear();
            m_broken = true;
            WakeEveryoneLocked();
        }
        batch.clear();
        calls.clear();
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
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_broken) Queue(lock, bytes, 0, deadline);
}

HRESULT ClientConnection::Exchange(FrameBuilder& frame, DWORD callId, VARIANT* out) {
    const auto deadline = IoClock::now() + std::chrono::milliseconds(qv::com::GetTransportLimits().replyMs);
    const std::vector<BYTE>& bytes = frame.Finish();
    Reply reply;
    VariantInit(&reply.value);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_broken) return RPC_E_SERVER_UNAVAILABLE;
    m_waiting[callId] = &reply;
    Queue(lock, bytes, callId, deadline);
    reply.answered.wait_until(lock, deadline, [&] { return reply.done || m_broken; });
    m_waiting.erase(callId);
    if (!reply.done) {
        // A write that ran out of time broke the stream itself: the time-out is the cause.
        if (reply.sent == IoStatus::TimedOut) return RPC_E_TIMEOUT;
        return reply.sent == IoStatus::Failed || m_broken ? RPC_E_SERVER_UNAVAILABLE : RPC_E_TIMEOUT;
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
        m_broken = true;
        sinks.swap(m_sinks);
        WakeEveryoneLocked();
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

void ClientConnection::Work() {
    std::vector<BYTE> frame;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_workChanged.wait(lock, [&] {
            return m_closed || (!m_events.empty() && m_delivering == 0) || (!m_reading && !m_broken);
        });
        if (m_closed) break;
        if (!m_events.empty() && m_delivering == 0) {
            DeliverNext(lock);
            continue;
        }
        m_reading = true;
        lock.unlock();
        const bool going = ReadFrames(frame);
        // A malformed frame ends the connection as a broken socket does.
        if (!going) ::shutdown(m_fd, SHUT_RDWR);
        lock.lock();
        m_reading = false;
        if (!going) m_broken = true;
        // The other thread reads on while this one delivers what it read.
        WakeEveryoneLocked();
    }
    for (Event& event : m_events) ClearEvent(event);
    m_events.clear();
}

bool ClientConnection::ReadFrames(std::vector<BYTE>& frame) {
    // Frames that came together are handled together: a reply wakes its
    // caller before the events read with it are delivered.
    do {
        if (!m_frames.Next(frame)) return false;
        FrameParser parser(frame.data(), frame.size());
        BYTE kind = 0;
        if (!parser.GetByte(kind)) return false;
        if (kind == static_cast<BYTE>(FrameKind::Reply)) {
            if (!HandleReply(parser)) return false;
        } else if (kind == static_cast<BYTE>(FrameKind::Event)) {
            if (!HandleEvent(parser)) return false;
        } else {
            return false;
        }
    } while (m_frames.HasWholeFrame());
    return true;
}

bool ClientConnection::HandleReply(FrameParser& parser) {
    DWORD callId = 0;
    DWORD status = 0;
    BYTE hasValue = 0;
    VARIANT value;
    VariantInit(&value);
    if (!parser.GetDword(callId) || !parser.GetDword(status) || !parser.GetByte(hasValue) ||
        (hasValue != 0 && !parser.GetVariant(value))) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_waiting.find(callId);
    if (it == m_waiting.end()) {
        VariantClear(&value);
        return true;
    }
    it->second->done = true;
    it->second->status = static_cast<HRESULT>(status);
    it->second->hasValue = hasValue != 0;
    it->second->value = value;
    it->second->answered.notify_one();
    return true;
}

bool ClientConnection::HandleEvent(FrameParser& parser) {
    Event event;
    DWORD dispid = 0;
    DWORD count = 0;
    if (!parser.GetDword(event.cookie) || !parser.GetDword(dispid) || !parser.GetDword(count) ||
        count > kLargestEventArgumentCount) {
        return false;
    }
    event.dispid = static_cast<DISPID>(dispid);
    for (DWORD i = 0; i < count; ++i) {
        VARIANT value;
        if (!parser.GetVariant(value)) {
            ClearEvent(event);
            return false;
        }
        event.arguments.push_back(value);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) {
        ClearEvent(event);
        return true;
    }
    m_events.push_back(std::move(event));
    return true;
}

void ClientConnection::WakeEveryoneLocked() {
    for (auto& [callId, reply] : m_waiting) reply->answered.notify_all();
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
    // The next event may be the other thread's to deliver.
    m_workChanged.notify_all();
    m_deliveryChanged.notify_all();
}

}  // namespace qv::transport
