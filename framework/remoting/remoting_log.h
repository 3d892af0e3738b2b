// The one seam between the remoting code and the framework logger: every log
// line and trace scope of this library goes through here.
#pragma once

#include "win/types.h"

namespace qv::remoting::detail {

inline constexpr DWORD kLevelError = 2;
inline constexpr DWORD kLevelDebug = 16;
inline constexpr DWORD kLevelNoise = 128;

// FIXME: hand the record to the framework logger (call-site test, then the
// write) once the logger is on main; until then records are dropped.
template <typename... Args>
inline void Log(DWORD level, DWORD categories, const char* function, const char16_t* format, const Args&... args) {}

// Logs "ENTER" and "EXIT" at the trace level around a scope.
// FIXME: becomes the logger's CQVFunctionTrace once it is on main.
class TraceScope {
public:
    TraceScope(DWORD categories, const char* function) {}
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;
};

}  // namespace qv::remoting::detail
