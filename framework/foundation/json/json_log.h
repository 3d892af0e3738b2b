// The log calls of records and lists, kept in one place.
// FIXME: the logger's core is not built into the library yet (it waits for the
// platform's kernel objects): then Log becomes QVLOG / QVLOG_TEXT and
// FunctionTrace becomes CQVFunctionTrace. Until then nothing is logged.
#pragma once

#include "logging/qv_log.h"
#include "win/types.h"

namespace qv::json {

// One record under the logger's call-site test.
template <typename... Args>
inline void Log(DWORD level, DWORD categories, const char* function, const char16_t* format, const Args&... args) {
    (void)level, (void)categories, (void)function, (void)format, ((void)args, ...);
}

// "ENTER" and "EXIT" of a scope at the trace level.
class FunctionTrace {
public:
    FunctionTrace(DWORD categories, const char* function) { (void)categories, (void)function; }
    FunctionTrace(const FunctionTrace&) = delete;
    FunctionTrace& operator=(const FunctionTrace&) = delete;
};

}  // namespace qv::json
