// The one seam between the remoting code and the framework logger: every log
// line and trace scope of this library goes through here.
#pragma once

#include "logging/log_call.h"
#include "logging/qv_function_trace.h"

namespace qv::remoting::detail {

using qv::log::Log;
// Logs "ENTER" and "EXIT" at the trace level around a scope.
using TraceScope = CQVFunctionTrace;

}  // namespace qv::remoting::detail
