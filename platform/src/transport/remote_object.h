// The client side of an object that lives in another process.
#pragma once

#include "win/types.h"

namespace qv::transport {

// Connects to the local server of `clsid` and has it create one object;
// *object receives its `riid` interface. CO_E_SERVER_EXEC_FAILURE when no
// server answers, the server's creation status when it refused, or
// E_NOINTERFACE.
HRESULT CreateRemoteObject(REFCLSID clsid, REFIID riid, void** object);

}  // namespace qv::transport
