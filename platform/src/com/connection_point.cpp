/*
 * Keeps the event sinks of a COM object and calls them when an event fires. Advise stores a sink
 * under a new cookie, Unadvise takes it out by that cookie, and Fire calls Invoke on a snapshot
 * from Sinks. One mutex guards the sink map and the cookie counter; it is not held while Fire
 * calls a sink.
 */
#include "win/connection_point.h"

namespace qv::com {

// Drops the references of sinks that were not unadvised.
ConnectionPoint::~ConnectionPoint() {
    for (auto& [cookie, sink] : m_sinks) sink->Release();
}

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IConnectionPoint) {
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    return m_container->QueryInterface(riid, object);
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
    if (iid == nullptr) return E_POINTER;
    *iid = m_iid;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (container == nullptr) return E_POINTER;
    m_container->AddRef();
    *container = m_container;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (sink == nullptr || cookie == nullptr) return E_POINTER;
    *cookie = 0;
    void* dispatch = nullptr;
    // IDispatch is asked for only when the sink refuses m_iid. Either answer is stored as an
    // IDispatch pointer, so m_iid must name an interface derived from IDispatch. The reference
    // from the query stays with the map entry.
    if (FAILED(sink->QueryInterface(m_iid, &dispatch)) && FAILED(sink->QueryInterface(IID_IDispatch, &dispatch))) {
        return CONNECT_E_CANNOTCONNECT;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    *cookie = m_nextCookie++;
    m_sinks[*cookie] = static_cast<IDispatch*>(dispatch);
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    IDispatch* sink = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_sinks.find(cookie);
        if (it == m_sinks.end()) return CONNECT_E_NOCONNECTION;
        sink = it->second;
        m_sinks.erase(it);
    }
    // Outside the lock, since a last Release may run the sink's destructor, and the mutex cannot
    // be locked twice by one thread.
    sink->Release();
    return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
    if (connections != nullptr) *connections = nullptr;
    return E_NOTIMPL;
}

bool ConnectionPoint::HasSinks() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_sinks.empty();
}

// Each pointer carries its own reference, which the caller must release; that keeps a sink alive
// if it is unadvised meanwhile.
std::vector<IDispatch*> ConnectionPoint::Sinks() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<IDispatch*> sinks;
    for (auto& [cookie, sink] : m_sinks) {
        sink->AddRef();
        sinks.push_back(sink);
    }
    return sinks;
}

// A failing sink does not stop the rest: the first failure is remembered and returned at the end.
// A sink unadvised after the snapshot may still get this event.
HRESULT ConnectionPoint::Fire(DISPID dispid, const VARIANT& argument) {
    HRESULT first = S_OK;
    for (IDispatch* sink : Sinks()) {
        // An argument is the caller's, read and never changed or freed by the
        // sink, so every sink is handed the same value: a deep copy for each
        // was an allocation and a copy of the whole image per event.
        VARIANT shared = argument;
        DISPPARAMS params;
        params.rgvarg = &shared;
        params.cArgs = 1;
        const HRESULT hr =
            sink->Invoke(dispid, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        sink->Release();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

}  // namespace qv::com
