// A connection point an object embeds for one event interface, as the
// server side of win/ocidl.h: it keeps the advised sinks and fires events.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "win/ocidl.h"

namespace qv::com {

// Thread-safe. Its IUnknown is its container's (the owning object), so it
// lives exactly as long as the object that embeds it.
class ConnectionPoint final : public IConnectionPoint {
public:
    ConnectionPoint(IConnectionPointContainer* container, REFIID iid) : m_container(container), m_iid(iid) {}
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return m_container->AddRef(); }
    ULONG Release() override { return m_container->Release(); }

    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(IEnumConnections** connections) override;

    REFIID Iid() const { return m_iid; }
    bool HasSinks();
    // The advised sinks, each with a reference the caller releases.
    std::vector<IDispatch*> Sinks();
    // Calls `dispid` with one argument on every sink, in the order they were
    // advised; the first failure, or S_OK (also without sinks). The sinks
    // share `argument` and only read it, as an in-parameter.
    HRESULT Fire(DISPID dispid, const VARIANT& argument);

private:
    IConnectionPointContainer* m_container;
    IID m_iid;
    std::mutex m_mutex;
    DWORD m_nextCookie = 1;
    std::map<DWORD, IDispatch*> m_sinks;
};

}  // namespace qv::com
