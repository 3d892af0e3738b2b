// The minidump writer behind MiniDumpWriteDump, on a file descriptor.
#pragma once

#include "win/dbghelp.h"

namespace qv::dbghelp {

struct DumpRequest {
    int fd = -1;
    MINIDUMP_TYPE type = MiniDumpNormal;
    // The faulting thread and its exception; null record: no exception stream.
    DWORD exceptionThreadId = 0;
    const EXCEPTION_RECORD* exceptionRecord = nullptr;
    const CONTEXT* exceptionContext = nullptr;
    const MINIDUMP_USER_STREAM_INFORMATION* userStreams = nullptr;
    const MINIDUMP_CALLBACK_INFORMATION* callback = nullptr;
};

// Async-signal-safe (see win/dbghelp.h). False with the last error set when
// the dump could not be written whole.
bool WriteMinidump(const DumpRequest& request);

}  // namespace qv::dbghelp
