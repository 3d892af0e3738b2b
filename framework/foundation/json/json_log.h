// The log calls of records and lists, kept in one place.
// FIXME: route to the framework logger once it is on main; until then the
// records and lists log nothing.
#pragma once

#include "win/types.h"

namespace qv::json {

constexpr DWORD kLevelDebug = 16;                   // "[DEBUG]"
constexpr DWORD kCategoriesQcf = 0x200000;          // "{ QCF }"
constexpr DWORD kCategoriesSerialize = 0x202000;    // "{SERLZ}" and "{ QCF }"

// Writes one record under the logger's call-site test.
template <typename... Args>
inline void Log(DWORD level, DWORD categories, const char* function, const char16_t* format, const Args&... args) {
    (void)level, (void)categories, (void)function, (void)format, ((void)args, ...);
}

// Logs "ENTER" and "EXIT" of a scope at the trace level.
class FunctionTrace {
public:
    FunctionTrace(DWORD categories, const char* function) { (void)categories, (void)function; }
    FunctionTrace(const FunctionTrace&) = delete;
    FunctionTrace& operator=(const FunctionTrace&) = delete;
};

}  // namespace qv::json
