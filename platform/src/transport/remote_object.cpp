/*
 * Gives a client a local COM object that stands for one created in a server process over a Unix
 * socket. CreateRemoteObject connects, waits for the server's creation status, hands the
 * descriptor to a ClientConnection and queries the new RemoteObject for the wanted interface.
 * RemoteObject answers identity and connection points itself and makes other interfaces as proxies
 * on demand, whose calls come back through its Call and go out on the connection. Proxies and
 * connection points depend on the RemoteObject's reference count, and its destruction closes the
 * connection.
 */
#include "transport/remote_object.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "com/marshaller_registry.h"
#include "com/unknown_object.h"
#include "transport/client_connection.h"
#include "transport/frame.h"
#include "transport/socket_io.h"
#include "win/com.h"
#include "win/com_remote.h"
#include "win/ocidl.h"

namespace qv::transport {

namespace {

// Orders interface ids by their raw bytes, which is all a map key needs; the order itself carries
// no meaning.
struct IidLess {
    bool operator()(const IID& a, const IID& b) const { return std::memcmp(&a, &b, sizeof(IID)) < 0; }
};

// The remote object's identity: IUnknown and the connection-point container
// are its own, every other interface is a registered proxy over the connection.
class RemoteObject final : public qv::com::detail::UnknownObject<IConnectionPointContainer>,
                           private qv::com::IRemoteCall {
public:
    explicit RemoteObject(std::shared_ptr<ClientConnection> connection) : m_connection(std::move(connection)) {}

    IUnknown* Identity() { return static_cast<IConnectionPointContainer*>(this); }
    ClientConnection& Connection() { return *m_connection; }

    HRESULT QueryInterface(REFIID riid, void** object) override;

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
        if (points != nullptr) *points = nullptr;
        return E_NOTIMPL;
    }
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

private:
    // Runs once the last interface or connection point is released, since each of them holds a
    // reference on this object.
    ~RemoteObject() override { m_connection->Close(); }
    HRESULT Call(REFIID iid, DWORD slot, const VARIANT* in, VARIANT* out) override {
        return m_connection->Call(iid, slot, in, out);
    }

    std::shared_ptr<ClientConnection> m_connection;
    // Guards m_proxies only; it is not held while a query waits for the server.
    std::mutex m_mutex;
    // A proxy stays here until the object dies, so an interface pointer handed out remains valid
    // as long as its holder keeps a reference.
    std::map<IID, std::unique_ptr<qv::com::InterfaceProxy>, IidLess> m_proxies;
};

class RemoteConnectionPoint final : public qv::com::detail::UnknownObject<IConnectionPoint> {
public:
    // The point uses the owner's connection, so it keeps the owner alive until its own destructor.
    RemoteConnectionPoint(RemoteObject* owner, REFIID iid) : m_owner(owner), m_iid(iid) { m_owner->AddRef(); }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        return Offer(riid == IID_IUnknown || riid == IID_IConnectionPoint, object);
    }

    HRESULT GetConnectionInterface(IID* iid) override {
        if (iid == nullptr) return E_POINTER;
        *iid = m_iid;
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override {
        if (container == nullptr) return E_POINTER;
        m_owner->AddRef();
        *container = m_owner;
        return S_OK;
    }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
        if (sink == nullptr || cookie == nullptr) return E_POINTER;
        *cookie = 0;
        void* dispatch = nullptr;
        // The sink may know the event interface by its own id or only as IDispatch. Either pointer
        // is then used as an IDispatch, so m_iid must name a dispatch interface.
        if (FAILED(sink->QueryInterface(m_iid, &dispatch)) &&
            FAILED(sink->QueryInterface(IID_IDispatch, &dispatch))) {
            return CONNECT_E_CANNOTCONNECT;
        }
        auto* events = static_cast<IDispatch*>(dispatch);
        const HRESULT hr = m_owner->Connection().Advise(m_iid, events, cookie);
        // Gives back the reference from the sink's QueryInterface, whether or not the advise
        // succeeded.
        events->Release();
        return hr;
    }
    HRESULT Unadvise(DWORD cookie) override { return m_owner->Connection().Unadvise(cookie); }
    HRESULT EnumConnections(IEnumConnections** connections) override {
        if (connections != nullptr) *connections = nullptr;
        return E_NOTIMPL;
    }

private:
    ~RemoteConnectionPoint() override { m_owner->Release(); }

    RemoteObject* m_owner;
    IID m_iid;
};

HRESULT RemoteObject::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown) {
        *object = Identity();
        AddRef();
        return S_OK;
    }
    if (riid == IID_IConnectionPointContainer) {
        // The container is implemented here, but is offered only if the served object has one too.
        const HRESULT hr = m_connection->QueryRemoteInterface(riid);
        if (FAILED(hr)) return hr;
        *object = static_cast<IConnectionPointContainer*>(this);
        AddRef();
        return S_OK;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_proxies.find(riid);
        if (it != m_proxies.end()) {
            *object = it->second->Interface();
            AddRef();
            return S_OK;
        }
    }
    qv::com::InterfaceMarshaller marshaller;
    // Without a registered marshaller no proxy could be made, so the server is not asked.
    if (!qv::com::detail::FindInterfaceMarshaller(riid, marshaller)) return E_NOINTERFACE;
    const HRESULT hr = m_connection->QueryRemoteInterface(riid);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& proxy = m_proxies[riid];
    // The lock was dropped during the remote query, so another thread may have added this proxy
    // meanwhile; the first one is kept, as its pointer may already be in use.
    if (!proxy) proxy = marshaller.makeProxy(Identity(), this);
    if (!proxy) {
        // An empty entry left behind would be found by the next query and dereferenced.
        m_proxies.erase(riid);
        return E_OUTOFMEMORY;
    }
    *object = proxy->Interface();
    AddRef();
    return S_OK;
}

HRESULT RemoteObject::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
    if (point == nullptr) return E_POINTER;
    *point = nullptr;
    // The server releases the point it finds here; a later Advise names the interface again and
    // the server looks it up anew.
    const HRESULT hr = m_connection->FindRemotePoint(riid);
    if (FAILED(hr)) return hr;
    *point = new RemoteConnectionPoint(this, riid);
    return S_OK;
}

// The server's answer to the connection: its creation status. A live server
// answers at once; one that does not within `limitMs` is taken as failed to start.
HRESULT AwaitCreation(int fd, DWORD limitMs) {
    pollfd readable{fd, POLLIN, 0};
    int ready;
    do {
        // Poll takes a negative time-out as endless: a limit of 0xFFFFFFFF would become -1, so it
        // is capped at INT_MAX.
        ready = ::poll(&readable, 1, static_cast<int>(std::min<DWORD>(limitMs, INT_MAX)));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return CO_E_SERVER_EXEC_FAILURE;
    std::vector<BYTE> frame;
    if (!ReadFrame(fd, frame)) return CO_E_SERVER_EXEC_FAILURE;
    FrameParser parser(frame.data(), frame.size());
    BYTE kind = 0;
    DWORD status = 0;
    // A Created frame is the kind byte followed directly by the status, with no call id between
    // them.
    if (!parser.GetByte(kind) || kind != static_cast<BYTE>(FrameKind::Created) || !parser.GetDword(status)) {
        return CO_E_SERVER_EXEC_FAILURE;
    }
    return static_cast<HRESULT>(status);
}

}  // namespace

HRESULT CreateRemoteObject(REFCLSID clsid, REFIID riid, void** object) {
    *object = nullptr;
    const DWORD limitMs = qv::com::GetTransportLimits().creationMs;
    const int fd = ConnectTo(qv::com::ClassSocketPath(clsid), std::chrono::milliseconds(limitMs));
    if (fd < 0) return CO_E_SERVER_EXEC_FAILURE;
    // The status must be read before ClientConnection takes over the descriptor; until then a
    // failure closes it here.
    const HRESULT created = AwaitCreation(fd, limitMs);
    if (FAILED(created)) {
        ::close(fd);
        return created;
    }
    std::shared_ptr<ClientConnection> connection = ClientConnection::Start(fd);
    if (connection == nullptr) return E_OUTOFMEMORY;
    auto* remote = new RemoteObject(std::move(connection));
    const HRESULT hr = remote->QueryInterface(riid, object);
    // Drops the creation reference: after a successful query the caller's reference remains, after
    // a failed one the object goes and closes the connection.
    remote->Release();
    return hr;
}

}  // namespace qv::transport
