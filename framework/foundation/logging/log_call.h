// A function form of the call-site test and write, for code that keeps its
// log calls behind a seam of its own.
#pragma once

#include "logging/qv_log.h"

namespace qv::log {

// Formats and writes only when the record passes the call-site test. The
// arguments travel through a C variadic call: pointers and numbers only.
template <typename... Args>
inline void Log(DWORD level, DWORD categories, const char* function, const WCHAR* format, Args... args) {
    if (CQVLog::IsEnabledFor(level, categories)) CQVLog::Write(level, categories, function, format, args...);
}

}  // namespace qv::log
