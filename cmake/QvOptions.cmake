# Compile options every target of the project gets.
add_library(qv_options INTERFACE)
add_library(qv::options ALIAS qv_options)
target_compile_options(qv_options INTERFACE -Wall -Wextra -Werror -Wno-unused-parameter)
# The window classes' message maps define ProcessWindowMessage through a macro
# that cannot say "override" (a map may also live in a class that overrides
# nothing); clang would ask for it wherever another member says it.
target_compile_options(qv_options INTERFACE $<$<CXX_COMPILER_ID:Clang>:-Wno-inconsistent-missing-override>)
target_compile_definitions(qv_options INTERFACE $<$<CONFIG:Debug>:QV_DEBUG=1>)
# Every function and datum in a section of its own, so that a program's link
# can drop what nothing reaches and place the code its start-up runs together.
target_compile_options(qv_options INTERFACE -ffunction-sections -fdata-sections)

if(QV_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(QV_SANITIZE STREQUAL "fuzzer")
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT QV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QV_SANITIZE must be empty, address, thread or fuzzer")
endif()

# Fewer libraries and shorter hash chains for the loader at every exec: a
# library none of a target's code uses is not recorded as needed.
target_link_options(qv_options INTERFACE -Wl,-O1 -Wl,--as-needed)

# The linker. Every test executable is a static link of the libraries with
# their line tables; lld does such a link in a fraction of ld.bfd's time, which
# adds up over a few hundred executables. Empty keeps the compiler's default.
set(QV_LINKER "lld" CACHE STRING "Linker for -fuse-ld (lld, gold, bfd; empty: the compiler's default)")
if(QV_LINKER)
  add_link_options(-fuse-ld=${QV_LINKER})
endif()
# An lld that can pack relative relocations (15 or later; Debian's default lld
# is older), for the programs that start with every session.
set(QV_RELR_LINKER_DIR "/usr/lib/llvm-15/bin" CACHE PATH "Folder of an ld.lld that supports -z pack-relative-relocs")
