/*
 * Stores the routing strings and the interop pointer that a proxy's calls use. Init takes no
 * reference, and calling it again overwrites each field without releasing the earlier pointer.
 */
#include "remoting/objects/proxy_base.h"

CQVProxyBase::CQVProxyBase() = default;

CQVProxyBase::~CQVProxyBase() = default;

HRESULT CQVProxyBase::Init(IQVInterop* interop, LPCWSTR location, LPCSTR contract, LPCWSTR object,
                           LPCWSTR locationCopy, LPCSTR contractCopy, LPCWSTR objectCopy) {
    m_flag = false;
    m_location = location;
    m_contract = contract;
    m_object = object;
    m_locationCopy = locationCopy;
    m_contractCopy = contractCopy;
    m_objectCopy = objectCopy;
    m_interop = interop;
    return S_OK;
}
