/*
 * Raises a structured exception as a C++ throw. RaiseException builds the record and context,
 * offers them to the translator set through _set_se_translator, and throws StructuredException if
 * that translator returns or none is set. A translator that throws its own type therefore replaces
 * the default exception.
 */
#include "fault_stack.h"
#include "win/errhandlingapi.h"

void RaiseException(DWORD exceptionCode, DWORD exceptionFlags, DWORD numberOfArguments, const ULONG_PTR* arguments) {
    CONTEXT context;
    RtlCaptureContext(&context);
    EXCEPTION_RECORD record;
    record.ExceptionCode = exceptionCode;
    // Other flag bits from the caller are dropped.
    record.ExceptionFlags = exceptionFlags & EXCEPTION_NONCONTINUABLE;
    record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
    if (arguments) {
        // Clamped so the copy below stays inside ExceptionInformation.
        record.NumberParameters =
            numberOfArguments < EXCEPTION_MAXIMUM_PARAMETERS ? numberOfArguments : EXCEPTION_MAXIMUM_PARAMETERS;
        for (DWORD i = 0; i < record.NumberParameters; ++i) record.ExceptionInformation[i] = arguments[i];
    }
    if (const _se_translator_function translator = qv::dbghelp::CurrentTranslator()) {
        EXCEPTION_POINTERS pointers{&record, &context};
        translator(exceptionCode, &pointers);
    }
    throw qv::debug::StructuredException(record, context);
}

_se_translator_function _set_se_translator(_se_translator_function translator) {
    qv::debug::PrepareThreadForFaults();
    // Read before it is replaced, so the caller can restore it later.
    const _se_translator_function previous = qv::dbghelp::CurrentTranslator();
    qv::dbghelp::SetCurrentTranslator(translator);
    return previous;
}
