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
    connection->m_reader = std::thread([self = connection] { self->ReadLoop(); });
    connection->m_deliverer = std::thread([self = connection] { self->DeliverLoop(); });
    return connection;
}

ClientConnection::ClientConnection(int fd) : m_fd(fd) {}

ClientConnection::~ClientConnection() { ::close(m_fd); }

DWORD ClientConnection::NextCallId() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nextCallId++;
}

IoStatus ClientConnection::Write(FrameBuilder& frame, IoClock::time_point deadline) {
    DeadlineLock writing(m_writeMutex, deadline);
    if (!writing.OwnsLock()) return IoStatus::TimedOut;
    const std::vector<BYTE>& bytes = frame.Finish();
    const IoStatus sent = WriteAll(m_fd, bytes.data(), bytes.size(), deadline);
    // Part of a frame may be out: the stream cannot carry another.
    if (sent == IoStatus::TimedOut) ::shutdown(m_fd, SHUT_RDWR);
    return sent;
}

void ClientConnection::Post(FrameBuilder& frame) {
    Write(frame, IoClock::now() + std::chrono::milliseconds(qv::com::GetTransportLimits().replyMs));
}

HRESULT ClientConnection::Exchange(FrameBuilder& frame, DWORD callId, VARIANT* out) {
    const auto deadline = IoClock::now() + std::chrono::milliseconds(qv::com::GetTransportLimits().replyMs);
    Reply reply;
    VariantInit(&reply.value);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_broken) return RPC_E_SERVER_UNAVAILABLE;
        m_waiting[callId] = &reply;
    }
    const IoStatus sent = Write(frame, deadline);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (sent == IoStatus::Done) reply.answered.wait_until(lock, deadline, [&] { return reply.done || m_broken; });
    m_waiting.erase(callId);
    if (!reply.done) {
        // A write that ran out of time broke the stream itself: the time-out is the cause.
        if (sent == IoStatus::TimedOut) return RPC_E_TIMEOUT;
        return sent == IoStatus::Failed || m_broken ? RPC_E_SERVER_UNAVAILABLE : RPC_E_TIMEOUT;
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
    bool onDeliverer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed) return;
        m_closed = true;
        m_broken = true;
        sinks.swap(m_sinks);
        onDeliverer = std::this_thread::get_id() == m_delivererId;
        WakeEveryoneLocked();
    }
    ::shutdown(m_fd, SHUT_RDWR);
    if (m_reader.joinable()) m_reader.join();
    if (onDeliverer) {
        // The delivery in progress is this call's caller; the thread ends after it.
        m_deliverer.detach();
    } else if (m_deliverer.joinable()) {
        m_deliverer.join();
    }
    for (auto& [cookie, sink] : sinks) sink->Release();
}

void ClientConnection::ClearEvent(Event& event) {
    for (VARIANT& argument : event.arguments) VariantClear(&argument);
    event.arguments.clear();
}

void ClientConnection::ReadLoop() {
    std::vector<BYTE> frame;
    FrameReader reader(m_fd, true);
    while (reader.Next(frame)) {
        FrameParser parser(frame.data(), frame.size());
        BYTE kind = 0;
        if (!parser.GetByte(kind)) break;
        if (kind == static_cast<BYTE>(FrameKind::Reply)) {
            DWORD callId = 0;
            DWORD status = 0;
            BYTE hasValue = 0;
            VARIANT value;
            VariantInit(&value);
            if (!parser.GetDword(callId) || !parser.GetDword(status) || !parser.GetByte(hasValue) ||
                (hasValue != 0 && !parser.GetVariant(value))) {
                break;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_waiting.find(callId);
            if (it == m_waiting.end()) {
                VariantClear(&value);
                continue;
            }
            it->second->done = true;
            it->second->status = static_cast<HRESULT>(status);
            it->second->hasValue = hasValue != 0;
            it->second->value = value;
            it->second->answered.notify_one();
        } else if (kind == static_cast<BYTE>(FrameKind::Event)) {
            Event event;
            DWORD dispid = 0;
            DWORD count = 0;
            if (!parser.GetDword(event.cookie) || !parser.GetDword(dispid) || !parser.GetDword(count) ||
                count > kLargestEventArgumentCount) {
                break;
            }
            event.dispid = static_cast<DISPID>(dispid);
            bool wellFormed = true;
            for (DWORD i = 0; i < count && wellFormed; ++i) {
                VARIANT value;
                wellFormed = parser.GetVariant(value);
                if (wellFormed) event.arguments.push_back(value);
            }
            if (!wellFormed) {
                ClearEvent(event);
                break;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_closed) {
                ClearEvent(event);
                continue;
            }
            m_events.push_back(std::move(event));
            m_eventsChanged.notify_one();
        } else {
            break;
        }
    }
    // A malformed frame ends the connection as a broken socket does.
    ::shutdown(m_fd, SHUT_RDWR);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_broken = true;
    WakeEveryoneLocked();
}

void ClientConnection::WakeEveryoneLocked() {
    for (auto& [callId, reply] : m_waiting) reply->answered.notify_all();
    m_eventsChanged.notify_all();
    m_deliveryChanged.notify_all();
}

void ClientConnection::DeliverLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_delivererId = std::this_thread::get_id();
    for (;;) {
        m_eventsChanged.wait(lock, [&] { return m_closed || !m_events.empty(); });
        if (m_closed) break;
        Event event = std::move(m_events.front());
        m_events.pop_front();
        const auto it = m_sinks.find(event.cookie);
        if (it == m_sinks.end()) {
            ClearEvent(event);
            continue;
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
        m_deliveryChanged.notify_all();
    }
    for (Event& event : m_events) ClearEvent(event);
    m_events.clear();
}

}  // namespace qv::transport
