// MiniDumpWriteDump on a file handle of the layer or on a bare descriptor.
#include <unistd.h>

#include "../file/file_object.h"
#include "minidump_writer.h"

namespace {

// Expects an exceptionParam that ValidExceptionParam has accepted, since ExceptionPointers is
// followed here without a check. Without one, the request's exception fields keep their defaults.
// The record and context are passed on as pointers, not copied, so they must stay alive until
// WriteMinidump returns.
BOOL WriteToDescriptor(int fd, MINIDUMP_TYPE dumpType, PMINIDUMP_EXCEPTION_INFORMATION exceptionParam,
                       PMINIDUMP_USER_STREAM_INFORMATION userStreamParam,
                       PMINIDUMP_CALLBACK_INFORMATION callbackParam) {
    qv::dbghelp::DumpRequest request;
    request.fd = fd;
    request.type = dumpType;
    request.userStreams = userStreamParam;
    request.callback = callbackParam;
    if (exceptionParam) {
        request.exceptionThreadId = exceptionParam->ThreadId;
        request.exceptionRecord = exceptionParam->ExceptionPointers->ExceptionRecord;
        request.exceptionContext = exceptionParam->ExceptionPointers->ContextRecord;
    }
    return qv::dbghelp::WriteMinidump(request) ? TRUE : FALSE;
}

// A null parameter is valid and means a dump without an exception. ClientPointers says the
// addresses belong to another process's memory, which cannot be followed here, so it is refused
// like missing pointers.
bool ValidExceptionParam(PMINIDUMP_EXCEPTION_INFORMATION exceptionParam) {
    if (exceptionParam && (exceptionParam->ClientPointers || !exceptionParam->ExceptionPointers)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

}  // namespace

BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE dumpType,
                       PMINIDUMP_EXCEPTION_INFORMATION exceptionParam,
                       PMINIDUMP_USER_STREAM_INFORMATION userStreamParam,
                       PMINIDUMP_CALLBACK_INFORMATION callbackParam) {
    // Only the calling process can be dumped: the memory is copied from this address space. The
    // test comes first, so a foreign id gives ERROR_NOT_SUPPORTED even when the other arguments
    // are wrong as well.
    if (processId != static_cast<DWORD>(::getpid())) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!ValidExceptionParam(exceptionParam)) return FALSE;
    // Held for the whole write, so the descriptor cannot close under it.
    const auto object = qv::files::FileFromHandle(file);
    // Tells a bad or read-only handle apart before any byte is written.
    if (!object || !object->CanWrite()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return WriteToDescriptor(object->fd(), dumpType, exceptionParam, userStreamParam, callbackParam);
}

// Takes the descriptor directly, without a handle lookup. The caller keeps ownership and must keep
// it open during the call; nothing here closes it.
BOOL qv::dbghelp::MiniDumpWriteDumpToDescriptor(int fd, MINIDUMP_TYPE dumpType,
                                                PMINIDUMP_EXCEPTION_INFORMATION exceptionParam,
                                                PMINIDUMP_USER_STREAM_INFORMATION userStreamParam,
                                                PMINIDUMP_CALLBACK_INFORMATION callbackParam) {
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!ValidExceptionParam(exceptionParam)) return FALSE;
    return WriteToDescriptor(fd, dumpType, exceptionParam, userStreamParam, callbackParam);
}
