// The address of one remote object: the name it is registered under and its
// location ("local", "Server" or "*").
#pragma once

#include "remoting/interop/iqv_interop.h"
#include "remoting/objects/auto_base.h"
#include "win/cstring.h"

class CQVIDLObjectProperties;

class CQVRemoteObject : public CQVAutoBase {
public:
    // A service-side or other named target, e.g. ("DataRepository", "Server").
    // Null texts count as empty. No interop: nothing reads it for such an address.
    CQVRemoteObject(LPCWSTR objectName, LPCWSTR location);
    // A hosted object naming itself: its name, location "local", and the hub
    // interface of its identity (not counted here).
    explicit CQVRemoteObject(const CQVIDLObjectProperties& identity);
    ~CQVRemoteObject() override;

    CStringW m_objectName;
    CStringW m_location;
    // Not owned, no reference taken.
    IQVInterop* m_interop = nullptr;
};
