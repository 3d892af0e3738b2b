// A local server that is a service: started through the service manager when
// a creation finds it not running.
#pragma once

#include "win/com.h"

namespace qv::com::detail {

// HKCR\CLSID\{clsid} "AppID" -> HKCR\AppID\{appid} "LocalService": starts that
// service when it is stopped and waits (bounded, 30 s of real time) until
// the class can be reached. The result of the last creation attempt, or
// `failed` when no service serves the class or it cannot start.
HRESULT CreateThroughService(REFCLSID clsid, REFIID riid, void** object, HRESULT failed);

}  // namespace qv::com::detail
