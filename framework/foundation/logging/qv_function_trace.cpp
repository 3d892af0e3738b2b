/*
 * Logs a scope's entry and exit through QVLOG_LONG, keeping the name pointer from constructor to
 * destructor without copying it.
 */
#include "logging/qv_function_trace.h"

#include "logging/qv_log.h"

CQVFunctionTrace::CQVFunctionTrace(DWORD categories, const char* functionName)
    : categories_(categories), functionName_(functionName) {
    QVLOG_LONG(QV_LOG_TRACE, categories_, functionName_, u"ENTER");
}

CQVFunctionTrace::~CQVFunctionTrace() { QVLOG_LONG(QV_LOG_TRACE, categories_, functionName_, u"EXIT"); }
