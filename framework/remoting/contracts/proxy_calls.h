// The two things every generated proxy does: aim itself at a destination and
// send one call. The generated code lists the method name and parameters.
#pragma once

#include "remoting/contracts/call_parameters.h"
#include "remoting/interop/iqv_interop.h"
#include "remoting/objects/proxy_base.h"
#include "remoting/objects/remote_object.h"
#include "remoting/request/json_request.h"
#include "win/types.h"

namespace qv::contracts {

// A service contract: at the target's location and name.
HRESULT AimAtTarget(CQVProxyBase& proxy, IQVInterop* interop, LPCSTR contract, const CQVRemoteObject& target);
// An in-process contract: at an object name on "local".
HRESULT AimAtLocal(CQVProxyBase& proxy, IQVInterop* interop, LPCSTR contract, LPCWSTR object);
// An in-process contract at a location given apart from the name.
HRESULT AimAtLocated(CQVProxyBase& proxy, IQVInterop* interop, LPCSTR contract, LPCWSTR location, LPCWSTR object);

// Builds the request from the parameters in order and sends it as `method`
// through the proxy's interop (SendRequestEx when `extra` is not 0). The
// first failing step is the result, else the send's status; the request is
// freed whatever happened.
template <typename... Params>
HRESULT SendCall(const CQVProxyBase& proxy, LPCWSTR method, DWORD extra, const Params&... params) {
    CQVJSONParser* request = nullptr;
    HRESULT hr = newJsonRequest(&request);
    if (SUCCEEDED(hr)) hr = AddParameters(request, params...);
    if (SUCCEEDED(hr)) {
        hr = sendAsynchronousRequest(request, proxy.GetInterop(), method, proxy.GetLocation(), proxy.GetContract(),
                                     proxy.GetObjectName(), proxy.GetLocationCopy(), proxy.GetContractCopy(),
                                     proxy.GetObjectCopy(), proxy.GetFlag() ? 1 : 0, extra);
    }
    freeJsonRequest(request);
    return hr;
}

}  // namespace qv::contracts
