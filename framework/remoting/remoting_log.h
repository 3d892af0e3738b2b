// The one seam between the remoting code and the framework logger: every log
// line and trace scope of this library goes through here.
#pragma once

#include "logging/qv_log.h"
#include "win/types.h"

namespace qv::remoting::detail {

// Writes one record under the logger's call-site test.
// FIXME: the body becomes QVLOG(level, categories, function, format, args...)
// once the logger's writer is built into the foundation library on main.
template <typename... Args>
inline void Log(DWORD level, DWORD categories, const char* function, const char16_t* format, const Args&... args) {}

// Logs "ENTER" and "EXIT" at the trace level around a scope.
// FIXME: becomes `using TraceScope = CQVFunctionTrace;` at the same moment.
class TraceScope {
public:
    TraceScope(DWORD categories, const char* function) {}
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;
};

}  // namespace qv::remoting::detail
