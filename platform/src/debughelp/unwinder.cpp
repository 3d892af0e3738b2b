/*
 * Steps a CONTEXT to its caller's frame with libunwind, which is loaded at run time instead of
 * being linked. Load fills a table of function pointers once, and LoadUnwinder reports whether
 * that worked. StepContext converts the context to a machine context, steps a cursor over it, and
 * copies the registers back. Its in-out flag carries from one step to the next whether Rip is an
 * exact instruction.
 */
#include "unwinder.h"

#include <dlfcn.h>

#include <mutex>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include "machine_context.h"

namespace qv::dbghelp {
namespace {

// Set as a whole or not at all: Load publishes it only after every symbol was found.
struct UnwindApi {
    int (*initLocal2)(unw_cursor_t*, unw_context_t*, int) = nullptr;
    int (*step)(unw_cursor_t*) = nullptr;
    int (*getReg)(unw_cursor_t*, unw_regnum_t, unw_word_t*) = nullptr;
    int (*isSignalFrame)(unw_cursor_t*) = nullptr;
    int (*setCachingPolicy)(unw_addr_space_t, unw_caching_policy_t) = nullptr;
    unw_addr_space_t* localAddressSpace = nullptr;
};

UnwindApi gApi;
bool gLoaded = false;
std::once_flag gLoadOnce;

// T comes from the target, so each pointer gets its declared type from dlsym's untyped result.
template <class T>
bool Resolve(void* library, const char* name, T& target) {
    target = reinterpret_cast<T>(::dlsym(library, name));
    return target != nullptr;
}

void Load() {
    // RTLD_NOW binds the library's functions at load time, so a first call from a signal handler
    // triggers no lazy binding. On success the handle stays open, because gApi points into the
    // library.
    void* library = ::dlopen("libunwind.so.8", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    UnwindApi api;
    const bool complete = Resolve(library, "_ULx86_64_init_local2", api.initLocal2) &&
                          Resolve(library, "_ULx86_64_step", api.step) &&
                          Resolve(library, "_ULx86_64_get_reg", api.getReg) &&
                          Resolve(library, "_ULx86_64_is_signal_frame", api.isSignalFrame) &&
                          Resolve(library, "_ULx86_64_set_caching_policy", api.setCachingPolicy) &&
                          Resolve(library, "_ULx86_64_local_addr_space", api.localAddressSpace);
    if (!complete) {
        ::dlclose(library);
        return;
    }
    // A per-thread cache takes no lock, so a walk in a signal handler never
    // waits for the thread it interrupted.
    api.setCachingPolicy(*api.localAddressSpace, UNW_CACHE_PER_THREAD);
    gApi = api;
    gLoaded = true;
}

struct RegisterPair {
    unw_regnum_t number;
    DWORD64 CONTEXT::*field;
};

constexpr RegisterPair kRegisters[] = {
    {UNW_X86_64_RAX, &CONTEXT::Rax}, {UNW_X86_64_RDX, &CONTEXT::Rdx}, {UNW_X86_64_RCX, &CONTEXT::Rcx},
    {UNW_X86_64_RBX, &CONTEXT::Rbx}, {UNW_X86_64_RSI, &CONTEXT::Rsi}, {UNW_X86_64_RDI, &CONTEXT::Rdi},
    {UNW_X86_64_RBP, &CONTEXT::Rbp}, {UNW_X86_64_RSP, &CONTEXT::Rsp}, {UNW_X86_64_R8, &CONTEXT::R8},
    {UNW_X86_64_R9, &CONTEXT::R9},   {UNW_X86_64_R10, &CONTEXT::R10}, {UNW_X86_64_R11, &CONTEXT::R11},
    {UNW_X86_64_R12, &CONTEXT::R12}, {UNW_X86_64_R13, &CONTEXT::R13}, {UNW_X86_64_R14, &CONTEXT::R14},
    {UNW_X86_64_R15, &CONTEXT::R15}, {UNW_X86_64_RIP, &CONTEXT::Rip},
};

}  // namespace

bool LoadUnwinder() {
    // Load runs once; if the library is absent, later calls return false without another try.
    std::call_once(gLoadOnce, Load);
    return gLoaded;
}

StepResult StepContext(CONTEXT& context, bool& exactInstruction) {
    if (!LoadUnwinder()) return StepResult::Failed;
    ucontext_t machine;
    MachineForUnwind(context, machine);
    unw_cursor_t cursor;
    // A return address points past its call, which may already belong to the next function, so
    // libunwind looks up the instruction before it. The flag turns that off when Rip is the
    // instruction itself.
    if (gApi.initLocal2(&cursor, &machine, exactInstruction ? UNW_INIT_SIGNAL_FRAME : 0) < 0) return StepResult::Failed;
    // Past a signal trampoline the interrupted frame's instruction is exact.
    const bool fromSignalFrame = gApi.isSignalFrame(&cursor) > 0;
    // The signal-frame test above has to precede this, since the step moves the cursor to the
    // caller.
    const int stepped = gApi.step(&cursor);
    if (stepped == 0) return StepResult::End;
    if (stepped < 0) return StepResult::Failed;
    // Runs only after a successful step, so the earlier returns leave `context` untouched. A
    // register libunwind cannot supply keeps its old value.
    for (const auto& pair : kRegisters) {
        unw_word_t value = 0;
        if (gApi.getReg(&cursor, pair.number, &value) == 0) context.*pair.field = value;
    }
    exactInstruction = fromSignalFrame;
    // A zero Rip means there is no caller to go to, even though the step itself succeeded.
    return context.Rip == 0 ? StepResult::End : StepResult::Moved;
}

}  // namespace qv::dbghelp
