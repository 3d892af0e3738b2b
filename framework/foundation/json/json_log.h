// The log calls of records and lists, kept in one place.
#pragma once

#include "logging/log_call.h"
#include "logging/qv_function_trace.h"

namespace qv::json {

using qv::log::Log;
// "ENTER" and "EXIT" of a scope at the trace level.
using FunctionTrace = CQVFunctionTrace;

}  // namespace qv::json
