// Stopping, waiting for and starting a service through the service control
// manager, for the post-upgrade maintenance. Each logs its steps and failures.
#pragma once

#include <string>

#include "win/types.h"

namespace qv::svcassist {

// Sends a stop control. Always S_OK: a service that cannot be stopped is
// logged, and the wait that follows tells what became of it.
HRESULT StopService(const std::u16string& name);

// Interrogates the service every 250 ms until it reads stopped, at most
// `seconds` × 4 times. S_OK once stopped, QV_E_SERVICE_NOT_INSTALLED when
// it is not registered, QV_E_SERVICE_STOP_TIMED_OUT otherwise.
HRESULT WaitForServiceStop(const std::u16string& name, DWORD seconds);

// Starts the service without arguments. Always S_OK; failures are logged.
HRESULT StartNamedService(const std::u16string& name);

}  // namespace qv::svcassist
