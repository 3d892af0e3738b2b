/*
 * Translates registers between the two layouts through one table that pairs each kernel register
 * index with a CONTEXT member, so both directions cover the same registers. The flags are handled
 * beside the table, while segment selectors and floating point state travel only from the machine
 * to the CONTEXT.
 */
#include "machine_context.h"

#include <cstring>

namespace qv::dbghelp {
namespace {

struct RegisterPair {
    int machine;
    DWORD64 CONTEXT::*context;
};

constexpr RegisterPair kGeneralRegisters[] = {
    {REG_RAX, &CONTEXT::Rax}, {REG_RCX, &CONTEXT::Rcx}, {REG_RDX, &CONTEXT::Rdx}, {REG_RBX, &CONTEXT::Rbx},
    {REG_RSP, &CONTEXT::Rsp}, {REG_RBP, &CONTEXT::Rbp}, {REG_RSI, &CONTEXT::Rsi}, {REG_RDI, &CONTEXT::Rdi},
    {REG_R8, &CONTEXT::R8},   {REG_R9, &CONTEXT::R9},   {REG_R10, &CONTEXT::R10}, {REG_R11, &CONTEXT::R11},
    {REG_R12, &CONTEXT::R12}, {REG_R13, &CONTEXT::R13}, {REG_R14, &CONTEXT::R14}, {REG_R15, &CONTEXT::R15},
    {REG_RIP, &CONTEXT::Rip},
};

}  // namespace

void ContextFromMachine(const ucontext_t& machine, CONTEXT& context) {
    // Groups that are not filled below stay zero, and ContextFlags names those that are.
    std::memset(&context, 0, sizeof(context));
    const greg_t* gregs = machine.uc_mcontext.gregs;
    for (const auto& pair : kGeneralRegisters) context.*pair.context = static_cast<DWORD64>(gregs[pair.machine]);
    context.EFlags = static_cast<DWORD>(gregs[REG_EFL]);
    // REG_CSGSFS packs cs, gs, fs and ss (16 bits each, in that order).
    const auto selectors = static_cast<std::uint64_t>(gregs[REG_CSGSFS]);
    // A packed value of 0x002B000000000033 gives cs 0x33, gs and fs 0, and ss 0x2B.
    context.SegCs = static_cast<WORD>(selectors & 0xFFFF);
    context.SegGs = static_cast<WORD>((selectors >> 16) & 0xFFFF);
    context.SegFs = static_cast<WORD>((selectors >> 32) & 0xFFFF);
    context.SegSs = static_cast<WORD>((selectors >> 48) & 0xFFFF);
    context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS;
    // The pointer may be null, in which case the floating point flag stays off.
    if (machine.uc_mcontext.fpregs) {
        static_assert(sizeof(*machine.uc_mcontext.fpregs) <= sizeof(context.FltSave), "FXSAVE image fits");
        std::memcpy(&context.FltSave, machine.uc_mcontext.fpregs, sizeof(*machine.uc_mcontext.fpregs));
        context.MxCsr = context.FltSave.MxCsr;
        context.ContextFlags |= CONTEXT_FLOATING_POINT;
    }
}

// Leaves selectors and floating point state in the frame as they were, so a filter's changes to
// FltSave have no effect on the resumed thread.
void MachineFromContext(const CONTEXT& context, ucontext_t& machine) {
    greg_t* gregs = machine.uc_mcontext.gregs;
    for (const auto& pair : kGeneralRegisters) gregs[pair.machine] = static_cast<greg_t>(context.*pair.context);
    gregs[REG_EFL] = static_cast<greg_t>(context.EFlags);
}

void MachineForUnwind(const CONTEXT& context, ucontext_t& machine) {
    // Clearing also leaves fpregs null instead of pointing at stale memory.
    std::memset(&machine, 0, sizeof(machine));
    MachineFromContext(context, machine);
}

}  // namespace qv::dbghelp
