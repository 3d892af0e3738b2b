// A scope object that logs "ENTER" when made and "EXIT" when it goes, at the
// trace level, each under the call-site test taken at that moment.
//
//   void CQVTray::Start() {
//       QVTRACE(QV_LOGCAT_TRAYA, "CQVTray::Start");
//       ...
#pragma once

#include "win/types.h"

class CQVFunctionTrace {
public:
    // `functionName` must outlive the object (a literal in practice).
    CQVFunctionTrace(DWORD categories, const char* functionName);
    ~CQVFunctionTrace();
    CQVFunctionTrace(const CQVFunctionTrace&) = delete;
    CQVFunctionTrace& operator=(const CQVFunctionTrace&) = delete;

private:
    DWORD categories_;
    const char* functionName_;
};

#define QVTRACE_JOIN2_(a, b) a##b
#define QVTRACE_JOIN_(a, b) QVTRACE_JOIN2_(a, b)
#define QVTRACE(categories, functionName) \
    CQVFunctionTrace QVTRACE_JOIN_(qvFunctionTrace_, __LINE__)((categories), (functionName))
