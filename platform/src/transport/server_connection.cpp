#include "transport/server_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "com/marshaller_registry.h"
#include "com/unknown_object.h"
#include "transport/frame.h"
#include "transport/socket_io.h"
#include "win/com_remote.h"

namespace qv::transport {

namespace {

// The sink a served object's connection point holds for a client's sink:
// each Invoke becomes an Event frame on the connection. Events are one-way:
// the status says whether the frame was written, not what the client did.
class SinkProxy final : public qv::com::detail::UnknownObject<IDispatch> {
public:
    SinkProxy(std::shared_ptr<ConnectionWriter> writer, DWORD cookie, REFIID iid)
        : m_writer(std::move(writer)), m_cookie(cookie), m_iid(iid) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        return Offer(riid == IID_IUnknown || riid == IID_IDispatch || riid == m_iid, object);
    }
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        const UINT count = params != nullptr ? params->cArgs : 0;
        if (count > kLargestEventArgumentCount || (count != 0 && params->rgvarg == nullptr)) return E_INVALIDARG;
        // Events fire from the connection's thread and from others (a change
        // told to every subscriber): each thread builds in a buffer of its own.
        thread_local FrameBuilder frame(FrameKind::Event);
        frame.Reset(FrameKind::Event);
        frame.PutDword(m_cookie);
        frame.PutDword(static_cast<DWORD>(member));
        frame.PutDword(count);
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count && SUCCEEDED(hr); ++i) hr = frame.PutVariant(params->rgvarg[i]);
        if (SUCCEEDED(hr)) hr = m_writer->Send(frame.Finish()) ? S_OK : RPC_E_SERVER_UNAVAILABLE;
        frame.DropLargeRoom();
        return hr;
    }

private:
    ~SinkProxy() override = default;

    std::shared_ptr<ConnectionWriter> m_writer;
    DWORD m_cookie;
    IID m_iid;
};

}  // namespace

ConnectionWriter::~ConnectionWriter() { ::close(m_fd); }

bool ConnectionWriter::Send(const std::vector<BYTE>& frame) {
    // Read the clock only when the lock is taken: the connection's own
    // frames, held back, find it free.
    DeadlineLock lock(m_mutex, DeadlineLock::kFromNow,
                      std::chrono::milliseconds(qv::com::GetTransportLimits().frameMs));
    if (!lock.OwnsLock() || !m_alive) return false;
    if (m_holder == std::this_thread::get_id() && m_held.size() + frame.size() <= kLargestHeldBytes) {
        m_held.insert(m_held.end(), frame.begin(), frame.end());
        return true;
    }
    return WriteLocked(frame.data(), frame.size());
}

void ConnectionWriter::Hold() {
    DeadlineLock lock(m_mutex);
    m_holder = std::this_thread::get_id();
}

bool ConnectionWriter::Flush() {
    DeadlineLock lock(m_mutex);
    if (!m_alive) {
        m_held.clear();
        return false;
    }
    return WriteLocked(nullptr, 0);
}

bool ConnectionWriter::Release() {
    const bool written = Flush();
    DeadlineLock lock(m_mutex);
    m_holder = std::thread::id();
    return written;
}

bool ConnectionWriter::WriteLocked(const BYTE* data, std::size_t size) {
    const auto deadline = IoClock::now() + std::chrono::milliseconds(qv::com::GetTransportLimits().frameMs);
    IoStatus sent = IoStatus::Done;
    if (!m_held.empty()) {
        if (size != 0) m_held.insert(m_held.end(), data, data + size);
        sent = WriteAll(m_fd, m_held.data(), m_held.size(), deadline);
        m_held.clear();
        // A large frame's room is not kept for the small ones after it.
        if (m_held.capacity() > 2 * kLargestHeldBytes) std::vector<BYTE>().swap(m_held);
    } else if (size != 0) {
        sent = WriteAll(m_fd, data, size, deadline);
    }
    if (sent != IoStatus::Done) {
        // A client that takes no frame within the bound is dropped: what the
        // service would keep for it has no limit otherwise.
        m_alive = false;
        ::shutdown(m_fd, SHUT_RDWR);
    }
    return m_alive;
}

void ConnectionWriter::Shutdown() {
    // Without the lock: a send blocked on a full socket ends with the shutdown.
    ::shutdown(m_fd, SHUT_RDWR);
    DeadlineLock lock(m_mutex);
    m_alive = false;
}

ServerConnection::ServerConnection(int fd, IClassFactory* factory)
    : m_writer(std::make_shared<ConnectionWriter>(fd)), m_factory(factory) {}

ServerConnection::~ServerConnection() {
    if (thread.joinable()) thread.join();
}

bool ServerConnection::Serves(IUnknown* identity) {
    std::lock_guard<std::mutex> lock(m_identityMutex);
    return m_object != nullptr && m_object == identity;
}

void ServerConnection::Run() {
    Serve();
    m_writer->Shutdown();
    m_finished = true;
}

void ServerConnection::Refuse(HRESULT status) {
    FrameBuilder answer(FrameKind::Created);
    answer.PutDword(static_cast<DWORD>(status));
    m_writer->Send(answer.Finish());
    m_writer->Shutdown();
    m_finished = true;
}

void ServerConnection::Serve() {
    IUnknown* object = nullptr;
    const HRESULT created = m_factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object));
    FrameBuilder answer(FrameKind::Created);
    answer.PutDword(static_cast<DWORD>(SUCCEEDED(created) && object == nullptr ? E_UNEXPECTED : created));
    if (FAILED(created) || object == nullptr) {
        m_writer->Send(answer.Finish());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_identityMutex);
        m_object = object;
    }
    if (m_writer->Send(answer.Finish())) {
        const BYTE* frame = nullptr;
        std::size_t size = 0;
        FrameReader reader(m_writer->Descriptor(), true);
        // What a call sends goes out in one write with its reply, and the
        // answers to calls that arrived together in one write for them all;
        // nothing stays held while the thread waits for the client.
        m_writer->Hold();
        while (reader.Next(frame, size) && Handle(frame, size)) {
            if (!reader.HasWholeFrame()) m_writer->Flush();
        }
        m_writer->Release();
    }
    for (auto& [cookie, advised] : m_advised) {
        advised.point->Unadvise(advised.serverCookie);
        advised.point->Release();
    }
    m_advised.clear();
    {
        std::lock_guard<std::mutex> lock(m_identityMutex);
        m_object = nullptr;
    }
    object->Release();
}

void ServerConnection::SendReply(DWORD callId, HRESULT status, const VARIANT* value) {
    const auto begin = [&](HRESULT answer, bool hasValue) {
        m_reply.Reset(FrameKind::Reply);
        m_reply.PutDword(callId);
        m_reply.PutDword(static_cast<DWORD>(answer));
        m_reply.PutByte(hasValue ? 1 : 0);
    };
    if (value != nullptr && value->vt != VT_EMPTY) {
        begin(status, true);
        const HRESULT encoded = m_reply.PutVariant(*value);
        if (SUCCEEDED(encoded)) {
            m_writer->Send(m_reply.Finish());
            m_reply.DropLargeRoom();
            return;
        }
        // A value that cannot cross fails the call rather than vanish.
        status = encoded;
    }
    begin(status, false);
    m_writer->Send(m_reply.Finish());
}

HRESULT ServerConnection::RunCall(REFIID iid, DWORD slot, const VARIANT* in, VARIANT* out) {
    qv::com::InterfaceMarshaller marshaller;
    if (!qv::com::detail::FindInterfaceMarshaller(iid, marshaller)) return E_NOINTERFACE;
    void* face = nullptr;
    HRESULT hr = m_object->QueryInterface(iid, &face);
    if (FAILED(hr)) return hr;
    hr = marshaller.invokeStub(face, slot, in, out);
    static_cast<IUnknown*>(face)->Release();
    return hr;
}

HRESULT ServerConnection::FindPoint(REFIID iid, IConnectionPoint** point) {
    IConnectionPointContainer* container = nullptr;
    HRESULT hr = m_object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    if (FAILED(hr)) return hr;
    hr = container->FindConnectionPoint(iid, point);
    container->Release();
    return hr;
}

HRESULT ServerConnection::AdviseSink(DWORD cookie, REFIID iid) {
    // A client advises a sink or two; a client that goes on costs the served
    // object a sink each time, so it is held to a few.
    if (m_advised.count(cookie) != 0 || m_advised.size() >= kLargestAdviseCount) return CONNECT_E_ADVISELIMIT;
    IConnectionPoint* point = nullptr;
    HRESULT hr = FindPoint(iid, &point);
    if (FAILED(hr)) return hr;
    auto* sink = new SinkProxy(m_writer, cookie, iid);
    DWORD serverCookie = 0;
    hr = point->Advise(sink, &serverCookie);
    sink->Release();
    if (FAILED(hr)) {
        point->Release();
        return hr;
    }
    m_advised[cookie] = AdvisedPoint{point, serverCookie};
    return S_OK;
}

HRESULT ServerConnection::UnadviseSink(DWORD cookie) {
    const auto it = m_advised.find(cookie);
    if (it == m_advised.end()) return CONNECT_E_NOCONNECTION;
    const HRESULT hr = it->second.point->Unadvise(it->second.serverCookie);
    it->second.point->Release();
    m_advised.erase(it);
    return hr;
}

bool ServerConnection::Handle(const BYTE* frame, std::size_t size) {
    FrameParser parser(frame, size);
    BYTE kind = 0;
    DWORD callId = 0;
    if (!parser.GetByte(kind) || !parser.GetDword(callId)) return false;
    switch (static_cast<FrameKind>(kind)) {
        case FrameKind::Call: {
            IID iid;
            DWORD slot = 0;
            BYTE hasIn = 0;
            VARIANT in;
            VariantInit(&in);
            if (!parser.GetGuid(iid) || !parser.GetDword(slot) || !parser.GetByte(hasIn) ||
                (hasIn != 0 && !parser.GetVariant(in))) {
                return false;
            }
            VARIANT out;
            VariantInit(&out);
            const HRESULT hr = RunCall(iid, slot, hasIn != 0 ? &in : nullptr, &out);
            SendReply(callId, hr, &out);
            VariantClear(&in);
            VariantClear(&out);
            return true;
        }
        case FrameKind::QueryInterface: {
            IID iid;
            if (!parser.GetGuid(iid)) return false;
            IUnknown* face = nullptr;
            const HRESULT hr = m_object->QueryInterface(iid, reinterpret_cast<void**>(&face));
            if (SUCCEEDED(hr) && face != nullptr) face->Release();
            SendReply(callId, hr, nullptr);
            return true;
        }
        case FrameKind::FindPoint: {
            IID iid;
            if (!parser.GetGuid(iid)) return false;
            IConnectionPoint* point = nullptr;
            const HRESULT hr = FindPoint(iid, &point);
            if (SUCCEEDED(hr) && point != nullptr) point->Release();
            SendReply(callId, hr, nullptr);
            return true;
        }
        case FrameKind::Advise: {
            DWORD cookie = 0;
            IID iid;
            if (!parser.GetDword(cookie) || !parser.GetGuid(iid)) return false;
            SendReply(callId, AdviseSink(cookie, iid), nullptr);
            return true;
        }
        case FrameKind::Unadvise: {
            DWORD cookie = 0;
            if (!parser.GetDword(cookie)) return false;
            SendReply(callId, UnadviseSink(cookie), nullptr);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace qv::transport
