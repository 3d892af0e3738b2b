// The way a control reaches a service's handler: a Unix socket per service
// (see service_store.h); one connection per control carries the control code
// there and the handler's result back.
#pragma once

#include <string>

#include "win/types.h"

namespace qv::service::detail {

// Runs `control` in the service's handler. False when the handler cannot be
// reached or does not answer within `limitMs` (real time); else true with the
// handler's result in `result`.
bool SendControl(const std::u16string& name, DWORD control, DWORD limitMs, DWORD& result);

}  // namespace qv::service::detail
