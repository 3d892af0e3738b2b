#!/usr/bin/env python3
"""Writes a C++ source of lazy stubs for a set of shared libraries.

For every function a library exports, the source defines a hidden function of
the same name that jumps through a slot. The slot starts empty: the first call
goes to a resolver that opens the library (once), looks the function up and
fills the slot; later calls cost one indirect jump. A program linked against
the stubs instead of the libraries therefore maps them only when it first
calls into one of them.

Usage: lazy_stubs.py NAME OUTPUT LIBRARY...
  NAME     the set's name, a C identifier (the runtime entry points are
           qv_NAME_resolve and qv_NAME_loaded)
  OUTPUT   the C++ file to write
  LIBRARY  the libraries' development paths (libfoo.so); the stubs open them
           by their sonames. A function several export goes to the first.

x86-64 System V only: the stubs keep every argument register (and %al for
variadic calls) intact through the resolver, so they suit any signature.
"""
import os
import re
import subprocess
import sys


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def soname(path):
    found = re.search(r"\(SONAME\)\s+Library soname: \[([^\]]+)\]", run("readelf", "-d", "-W", path))
    if not found:
        sys.exit(f"lazy_stubs: {path} has no soname")
    return found.group(1)


def exported_functions(path):
    """The functions a library defines under their default version."""
    names = []
    for line in run("readelf", "--dyn-syms", "-W", path).splitlines():
        fields = line.split()
        if len(fields) < 8 or not fields[0].endswith(":"):
            continue
        kind, bind, visibility, section, name = fields[3], fields[4], fields[5], fields[6], fields[7]
        if kind not in ("FUNC", "IFUNC") or bind not in ("GLOBAL", "WEAK") or section == "UND":
            continue
        if visibility != "DEFAULT":
            continue
        if "@" in name:
            if "@@" not in name:
                continue  # an older version kept for old binaries
            name = name.split("@@")[0]
        if name.startswith("_"):
            continue  # the libraries' and the toolchain's own
        names.append(name)
    return names


def stub(index, name, table):
    return f"""
    .globl {name}
    .hidden {name}
    .type {name}, @function
    .p2align 4
{name}:
    .cfi_startproc
    movq {table}_slots+{8 * index}(%rip), %r11
    testq %r11, %r11
    jz 1f
    jmpq *%r11
1:  pushq ${index}
    .cfi_adjust_cfa_offset 8
    jmp {table}_first_call
    .cfi_endproc
    .size {name}, .-{name}"""


# Saves the argument registers (and %al, the vector count of variadic calls),
# asks the resolver, restores them and goes on to the function. On entry the
# stack holds the index above the caller's return address, so it is 16-byte
# aligned; eight saves and 128 bytes of vectors keep it so for the call.
FIRST_CALL = """
    .p2align 4
    .type {table}_first_call, @function
{table}_first_call:
    .cfi_startproc
    .cfi_adjust_cfa_offset 8
    pushq %rdi
    .cfi_adjust_cfa_offset 8
    pushq %rsi
    .cfi_adjust_cfa_offset 8
    pushq %rdx
    .cfi_adjust_cfa_offset 8
    pushq %rcx
    .cfi_adjust_cfa_offset 8
    pushq %r8
    .cfi_adjust_cfa_offset 8
    pushq %r9
    .cfi_adjust_cfa_offset 8
    pushq %rax
    .cfi_adjust_cfa_offset 8
    pushq %r10
    .cfi_adjust_cfa_offset 8
    subq $128, %rsp
    .cfi_adjust_cfa_offset 128
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movl 192(%rsp), %edi
    call {table}_resolve
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $128, %rsp
    .cfi_adjust_cfa_offset -128
    popq %r10
    .cfi_adjust_cfa_offset -8
    popq %rax
    .cfi_adjust_cfa_offset -8
    popq %r9
    .cfi_adjust_cfa_offset -8
    popq %r8
    .cfi_adjust_cfa_offset -8
    popq %rcx
    .cfi_adjust_cfa_offset -8
    popq %rdx
    .cfi_adjust_cfa_offset -8
    popq %rsi
    .cfi_adjust_cfa_offset -8
    popq %rdi
    .cfi_adjust_cfa_offset -8
    addq $8, %rsp
    .cfi_adjust_cfa_offset -8
    jmpq *%r11
    .cfi_endproc
    .size {table}_first_call, .-{table}_first_call"""


def c_string(parts):
    return "".join(f'\n    "{part}\\0"' for part in parts)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    name, output, libraries = sys.argv[1], sys.argv[2], sys.argv[3:]
    if not re.fullmatch(r"[a-z_][a-z0-9_]*", name):
        sys.exit(f"lazy_stubs: {name} is not a lower-case C identifier")
    table = f"qv_{name}"
    sonames, functions, owner = [], [], {}
    for path in libraries:
        sonames.append(soname(path))
        for function in exported_functions(path):
            if function not in owner:
                owner[function] = len(sonames) - 1
                functions.append(function)
    if len(sonames) > 255:
        sys.exit("lazy_stubs: too many libraries")
    offsets, offset = [], 0
    for function in functions:
        offsets.append(offset)
        offset += len(function) + 1
    library_offsets, offset = [], 0
    for library in sonames:
        library_offsets.append(offset)
        offset += len(library) + 1

    source = f"""// Generated by cmake/lazy_stubs.py from {", ".join(sonames)}; do not edit.
#include <cstdint>

#include "lazy_library.h"

namespace {{

constexpr char kLibraries[] ={c_string(sonames)};
constexpr std::uint32_t kLibraryNameAt[] = {{{", ".join(map(str, library_offsets))}}};
constexpr char kFunctions[] ={c_string(functions)};
constexpr std::uint32_t kFunctionNameAt[] = {{{", ".join(map(str, offsets))}}};
constexpr std::uint8_t kFunctionLibrary[] = {{{", ".join(str(owner[f]) for f in functions)}}};

qv::lazy::LibrarySlot gLibraries[{len(sonames)}];

}}  // namespace

extern "C" {{

// Zero until a function's first call; read by the stubs below.
__attribute__((visibility("hidden"))) void* {table}_slots[{len(functions)}];

__attribute__((visibility("hidden"))) void* {table}_resolve(std::uint32_t index) {{
    static const qv::lazy::LibrarySet set{{kLibraries, kLibraryNameAt, gLibraries, {len(sonames)},
                                         kFunctions, kFunctionNameAt, kFunctionLibrary, {table}_slots}};
    return qv::lazy::Resolve(set, index);
}}

__attribute__((visibility("hidden"))) bool {table}_loaded() {{
    return qv::lazy::AnyLoaded(gLibraries, {len(sonames)});
}}

}}  // extern "C"

asm(R"(
    .text{FIRST_CALL.format(table=table)}{"".join(stub(i, f, table) for i, f in enumerate(functions))}
)");
"""
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    temporary = output + ".tmp"
    with open(temporary, "w") as out:
        out.write(source)
    os.replace(temporary, output)


if __name__ == "__main__":
    main()
