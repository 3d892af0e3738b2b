// Syslog lines over UDP: one datagram per record, "<135> " (facility local0,
// severity debug) followed by the date, time, host name, identifiers, tags,
// function name and message, as 8-bit text. IPv4 only.
#pragma once

#include "win/types.h"

namespace qv::log {

inline constexpr WORD kSyslogPort = 514;

// Resolves `host` (null or empty: this computer's own addresses) and sends the
// line to the first IPv4 address found. S_OK, or QV_E_LOG_SYSLOG_SEND_FAILED
// when the host cannot be resolved or the line not sent whole. Nothing is
// retried and nothing is logged (it runs on the writer thread).
HRESULT SendSyslog(const SYSTEMTIME& time, DWORD level, DWORD categories, DWORD threadId, const WCHAR* tags,
                   const char* functionName, const WCHAR* message, const WCHAR* host);

// Test only: sends to `port` instead of 514 (0 restores 514). Thread-safe.
void SetSyslogPortForTesting(WORD port);

}  // namespace qv::log
