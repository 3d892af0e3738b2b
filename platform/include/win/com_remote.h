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
    // Returns the method's status, or RPC_E_SERVER_UNAVAILABLE when the
    // connection is broken (never waits on a broken connection).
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

// The socket of the local server of `clsid`: <run folder>/com/{CLSID}.sock.
std::string ClassSocketPath(REFCLSID clsid);

}  // namespace qv::com
