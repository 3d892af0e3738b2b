/*
 * Walks a stack one frame per StackWalk64 call, using StepContext to move the caller's context
 * outward. The walk's state lives in the caller's STACKFRAME64: Reserved[0] marks a started walk
 * and Reserved[1] says whether Rip is an exact instruction or a return address. Start with those
 * fields zeroed, then pass the same frame and context to each later call.
 */
#include "unwinder.h"
#include "win/dbghelp.h"

namespace {

constexpr DWORD64 kWalkStarted = 1;

void FillFrame(const CONTEXT& context, STACKFRAME64& frame) {
    frame.AddrPC.Offset = context.Rip;
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrFrame.Offset = context.Rbp;
    frame.AddrFrame.Mode = AddrModeFlat;
    frame.AddrStack.Offset = context.Rsp;
    frame.AddrStack.Mode = AddrModeFlat;
    // Where this frame returns to: one step ahead on a copy.
    CONTEXT caller = context;
    // A local copy, so looking ahead does not change the flag that the next real step reads.
    bool exact = frame.Reserved[1] != 0;
    frame.AddrReturn.Offset = qv::dbghelp::StepContext(caller, exact) == qv::dbghelp::StepResult::Moved ? caller.Rip : 0;
    frame.AddrReturn.Mode = AddrModeFlat;
}

}  // namespace

BOOL StackWalk64(DWORD machineType, HANDLE process, HANDLE thread, LPSTACKFRAME64 stackFrame, PVOID contextRecord,
                 PREAD_PROCESS_MEMORY_ROUTINE64 readMemoryRoutine,
                 PFUNCTION_TABLE_ACCESS_ROUTINE64 functionTableAccessRoutine,
                 PGET_MODULE_BASE_ROUTINE64 getModuleBaseRoutine, PTRANSLATE_ADDRESS_ROUTINE64 translateAddress) {
    if (machineType != IMAGE_FILE_MACHINE_AMD64) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!stackFrame || !contextRecord) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Checked up front so that a missing unwind library is not mistaken for the end of the stack.
    if (!qv::dbghelp::LoadUnwinder()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    CONTEXT& context = *static_cast<CONTEXT*>(contextRecord);
    STACKFRAME64& frame = *stackFrame;
    if (frame.Reserved[0] != kWalkStarted) {
        // The context's own frame: its instruction is exact.
        frame.Reserved[0] = kWalkStarted;
        frame.Reserved[1] = 1;
    } else {
        bool exact = frame.Reserved[1] != 0;
        // Both the end of the stack and a failed step end the walk with ERROR_NO_MORE_ITEMS.
        if (qv::dbghelp::StepContext(context, exact) != qv::dbghelp::StepResult::Moved) {
            SetLastError(ERROR_NO_MORE_ITEMS);
            return FALSE;
        }
        frame.Reserved[1] = exact ? 1 : 0;
    }
    if (context.Rip == 0) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    FillFrame(context, frame);
    return TRUE;
}
