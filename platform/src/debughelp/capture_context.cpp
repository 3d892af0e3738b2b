// RtlCaptureContext in assembly: a compiled function would report its own
// frame, not its caller's.
#include <cstddef>

#include "win/errhandlingapi.h"


// The assembly writes to fixed offsets, so a changed CONTEXT layout must stop the build here.
static_assert(offsetof(CONTEXT, Rax) == 0x78 && offsetof(CONTEXT, R15) == 0xF0 && offsetof(CONTEXT, EFlags) == 0x44 &&
                  offsetof(CONTEXT, SegCs) == 0x38 && offsetof(CONTEXT, SegSs) == 0x42 &&
                  offsetof(CONTEXT, ContextFlags) == 0x30 && offsetof(CONTEXT, MxCsr) == 0x34,
              "the offsets below");

// The context pointer arrives in rdi, so that is also the value saved for Rdi. Rax is stored first
// because it then serves as scratch, and is reloaded before the return. The saved stack pointer is
// rsp plus 8, its value after the return, and the return address is saved as the instruction
// pointer. Only moves and lea come before pushfq, as they leave the flags alone. fxsave needs a
// 16-byte aligned CONTEXT.
asm(R"(
    .text
    .globl RtlCaptureContext
    .type RtlCaptureContext, @function
    .p2align 4
RtlCaptureContext:
    .cfi_startproc
    movq %rax, 0x78(%rdi)
    movq %rcx, 0x80(%rdi)
    movq %rdx, 0x88(%rdi)
    movq %rbx, 0x90(%rdi)
    leaq 8(%rsp), %rax
    movq %rax, 0x98(%rdi)
    movq %rbp, 0xA0(%rdi)
    movq %rsi, 0xA8(%rdi)
    movq %rdi, 0xB0(%rdi)
    movq %r8, 0xB8(%rdi)
    movq %r9, 0xC0(%rdi)
    movq %r10, 0xC8(%rdi)
    movq %r11, 0xD0(%rdi)
    movq %r12, 0xD8(%rdi)
    movq %r13, 0xE0(%rdi)
    movq %r14, 0xE8(%rdi)
    movq %r15, 0xF0(%rdi)
    movq (%rsp), %rax
    movq %rax, 0xF8(%rdi)
    pushfq
    .cfi_adjust_cfa_offset 8
    popq %rax
    .cfi_adjust_cfa_offset -8
    movl %eax, 0x44(%rdi)
    movw %cs, %ax
    movw %ax, 0x38(%rdi)
    movw %ds, %ax
    movw %ax, 0x3A(%rdi)
    movw %es, %ax
    movw %ax, 0x3C(%rdi)
    movw %fs, %ax
    movw %ax, 0x3E(%rdi)
    movw %gs, %ax
    movw %ax, 0x40(%rdi)
    movw %ss, %ax
    movw %ax, 0x42(%rdi)
    fxsave 0x100(%rdi)
    stmxcsr 0x34(%rdi)
    movl $0x10000F, 0x30(%rdi)
    movq 0x78(%rdi), %rax
    ret
    .cfi_endproc
    .size RtlCaptureContext, .-RtlCaptureContext
)");
