// Stands in for the interop hub, which this library does not run: proxies
// send through it to the library's one endpoint, and that endpoint's
// incoming messages end here and are dropped.
//
// A static object of the library: reference counting answers E_FAIL and
// counts nothing. Thread-safe as far as the endpoint is (events arrive on
// COM threads and touch no state).
#pragma once

#include "remoting/endpoint/iqv_endpoint.h"
#include "remoting/interop/send_only_interop.h"

class CInteropSubstitute final : public CQVSendOnlyInterop, public IQVEndpointEvents {
public:
    // `endpoint` carries every request sent through this object and outlives it.
    explicit CInteropSubstitute(IQVEndpoint& endpoint) : CQVSendOnlyInterop(S_OK), m_endpoint(endpoint) {}
    CInteropSubstitute(const CInteropSubstitute&) = delete;
    CInteropSubstitute& operator=(const CInteropSubstitute&) = delete;

    // --- IUnknown ---
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return static_cast<ULONG>(E_FAIL); }
    ULONG Release() override { return static_cast<ULONG>(E_FAIL); }

    // --- IQVInterop: the two sends reach the endpoint; the rest does nothing and succeeds ---
    HRESULT SendRequest(IQVInteropMessage* message) override { return m_endpoint.Send(message); }
    HRESULT SendRequestEx(IQVInteropMessage* message, DWORD) override { return m_endpoint.Send(message); }
    HRESULT GetDiagnostics(LPWSTR, DWORD*) override { return E_NOTIMPL; }

    // --- IQVEndpointEvents: the service's messages to this library are not awaited ---
    HRESULT OnMessage(IQVInteropMessage*) override { return S_OK; }
    HRESULT OnConduitEstablished(LPCWSTR, IQVEndpoint*) override { return S_OK; }
    HRESULT OnConduitDestroyed(LPCWSTR, IQVEndpoint*) override { return S_OK; }

private:
    IQVEndpoint& m_endpoint;
};
