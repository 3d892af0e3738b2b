// The base of every generated proxy: the routing strings of one remote
// contract and the interop interface its calls are sent through.
#pragma once

#include "remoting/interop/iqv_interop.h"
#include "win/cstring.h"

// Usable after Init. A proxy holds no reference on its interop object, so the
// hub or endpoint it points at must outlive it.
class CQVProxyBase {
public:
    // Empty strings and no interop until Init.
    CQVProxyBase();
    virtual ~CQVProxyBase();

    // Clears the flag and stores the strings; the two contract texts are 8-bit
    // and stored widened. Null texts count as empty. Returns 0, never fails.
    HRESULT Init(IQVInterop* interop, LPCWSTR location, LPCSTR contract, LPCWSTR object, LPCWSTR locationCopy,
                 LPCSTR contractCopy, LPCWSTR objectCopy);

    bool GetFlag() const { return m_flag; }
    const CStringW& GetLocation() const { return m_location; }
    const CStringW& GetContract() const { return m_contract; }
    const CStringW& GetObjectName() const { return m_object; }
    const CStringW& GetLocationCopy() const { return m_locationCopy; }
    const CStringW& GetContractCopy() const { return m_contractCopy; }
    const CStringW& GetObjectCopy() const { return m_objectCopy; }
    IQVInterop* GetInterop() const { return m_interop; }

protected:
    // Handed to the request sender, which ignores it.
    bool m_flag = false;
    // Only these three reach a message header.
    CStringW m_location;
    CStringW m_contract;
    CStringW m_object;
    // Kept with the proxy, never sent.
    CStringW m_locationCopy;
    CStringW m_contractCopy;
    CStringW m_objectCopy;
    // Not owned, no reference taken.
    IQVInterop* m_interop = nullptr;
};
