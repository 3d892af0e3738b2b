// How an object reaches another process: the layer's own marshalling, in
// place of type libraries and proxy/stub libraries.
//
// An object created in another process (win/com.h) is reached over one
// Unix-domain socket connection per created object. Its interfaces travel
// through marshallers registered by code in both processes: the client side
// makes a proxy whose methods turn into calls of a method slot with at most
// one VARIANT in and one out; the server side runs such a call on the real
// object. IUnknown and the connection points (win/ocidl.h) are the layer's own.
//
// Values that cross: VT_EMPTY, VT_NULL, the fixed-size scalars, VT_BSTR and
// one-dimensional arrays of fixed-size scalars (VT_ARRAY | type). Any other
// value makes the call fail with DISP_E_BADVARTYPE before it is sent.
#pragma once

#include <memory>
#include <string>

#include "win/oleauto.h"
#include "win/types.h"
#include "win/unknwn.h"

namespace qv::com {

// The client end of one remote object, as its interface proxies see it.
// Thread-safe: calls from several threads wait for their own answers.
class IRemoteCall {
public:
    // Runs method `slot` of interface `iid` on the remote object with `in`
    // (may be null) and fills `out` (may be null; the caller clears it).
    // Returns the method's status, RPC_E_SERVER_UNAVAILABLE when the
    // connection is broken (never waits on a broken connection), or
    // RPC_E_TIMEOUT when no reply came within TransportLimits::replyMs (the
    // connection stays; a late reply is dropped).
    virtual HRESULT Call(REFIID iid, DWORD slot, const VARIANT* in, VARIANT* out) = 0;

protected:
    ~IRemoteCall() = default;
};

// A proxy for one interface of one remote object. Its IUnknown methods
// delegate to `outer`, the remote object's identity, which deletes it.
class InterfaceProxy {
public:
    virtual ~InterfaceProxy() = default;
    // The interface pointer QueryInterface hands out (of the marshalled interface).
    virtual void* Interface() = 0;
};

struct InterfaceMarshaller {
    IID iid;
    // Client side: the proxy for `iid` of a remote object; null when memory runs out.
    std::unique_ptr<InterfaceProxy> (*makeProxy)(IUnknown* outer, IRemoteCall* remote);
    // Server side: runs method `slot` on `object`, the served object's `iid`
    // interface as its QueryInterface gave it; fills `out` when not null.
    // DISP_E_MEMBERNOTFOUND for a slot the interface does not have.
    HRESULT (*invokeStub)(void* object, DWORD slot, const VARIANT* in, VARIANT* out);
};

// Registers the marshaller of an interface (a later one for the same IID
// replaces it). Both processes register it before they create or serve
// objects with that interface. Thread-safe.
void RegisterInterfaceMarshaller(const InterfaceMarshaller& marshaller);

// Bounds of the transport, in real time (a scaled or manual clock leaves them
// alone: they guard against the other process, not the program's own logic).
// Process-wide; tests and tools lower them.
struct TransportLimits {
    // From a frame's first byte to its last, read or written, either side: a
    // peer that stalls in the middle of a frame longer is dropped.
    DWORD frameMs = 10'000;
    // A call's wait for its reply, the write of its frame included.
    DWORD replyMs = 30'000;
    // Connections one served class keeps at once; a client past them is
    // answered E_OUTOFMEMORY as its creation status and closed.
    DWORD connectionsPerServer = 64;
    // A creation's wait for room in the server's queue of connections (a
    // server that takes none fills it), and then for the server's answer.
    DWORD creationMs = 10'000;
};
TransportLimits GetTransportLimits();
void SetTransportLimits(const TransportLimits& limits);

// What the servers of this process turned away or failed at, for tests and
// diagnostics. Thread-safe.
struct TransportCounters {
    // accept() failures the servers waited out (EMFILE, ENFILE, ENOMEM ...).
    DWORD acceptFailures = 0;
    // Clients refused because their server had connectionsPerServer already.
    DWORD refusedConnections = 0;
};
TransportCounters GetTransportCounters();

// The socket of the local server of `clsid`: <run folder>/com/{CLSID}.sock.
std::string ClassSocketPath(REFCLSID clsid);

}  // namespace qv::com
