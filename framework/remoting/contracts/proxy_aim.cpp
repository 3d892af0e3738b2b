/*
 * Points a proxy at its destination through Init, in three variants that differ in where the
 * location and object name come from; SendCall reads these values back from the proxy, so aiming
 * comes first.
 */
#include "remoting/contracts/proxy_calls.h"

namespace qv::contracts {

namespace {

// The copies of a proxy aimed by its caller are never sent; these fill them.
constexpr const char16_t* kLocal = u"local";
constexpr const char* kUnknownContract = "unknown";
constexpr const char16_t* kUnknownObject = u"unknown";

}  // namespace

// The target's location serves as both the destination and its copy.
HRESULT AimAtTarget(CQVProxyBase& proxy, IQVInterop* interop, LPCSTR contract, const CQVRemoteObject& target) {
    return proxy.Init(interop, target.m_location, contract, target.m_objectName, target.m_location, kUnknownContract,
                      kUnknownObject);
}

HRESULT AimAtLocal(CQVProxyBase& proxy, IQVInterop* interop, LPCSTR contract, LPCWSTR object) {
    return proxy.Init(interop, kLocal, contract, object, kLocal, kUnknownContract, kUnknownObject);
}

// Only the destination takes the given location; the copy stays "local".
HRESULT AimAtLocated(CQVProxyBase& proxy, IQVInterop* interop, LPCSTR contract, LPCWSTR location, LPCWSTR object) {
    return proxy.Init(interop, location, contract, object, kLocal, kUnknownContract, kUnknownObject);
}

}  // namespace qv::contracts
