# SQLite and Crypto++ are linked into our programs from their Debian static
# archives. As shared objects they were the costliest part of a program's
# start: Crypto++ alone carries some 28000 symbol relocations that the loader
# resolves at every exec and whose pages each process then holds privately;
# linked in, only the objects a program uses come along and are bound at link
# time. A machine without the archives links the shared objects instead.
#
# qv::sqlite3, qv::cryptopp: what a target links to use either library.

function(_qv_static_archive target prefix archive)
  find_library(QV_${prefix}_ARCHIVE NAMES ${archive} HINTS ${${prefix}_LIBRARY_DIRS})
  add_library(${target} INTERFACE)
  if(QV_${prefix}_ARCHIVE)
    target_include_directories(${target} SYSTEM INTERFACE ${${prefix}_INCLUDE_DIRS})
    target_link_libraries(${target} INTERFACE ${QV_${prefix}_ARCHIVE} ${ARGN})
  else()
    target_link_libraries(${target} INTERFACE PkgConfig::${prefix})
  endif()
endfunction()

_qv_static_archive(qv_sqlite3 SQLITE3 libsqlite3.a m ${CMAKE_DL_LIBS} Threads::Threads)
_qv_static_archive(qv_cryptopp CRYPTOPP libcrypto++.a)
add_library(qv::sqlite3 ALIAS qv_sqlite3)
add_library(qv::cryptopp ALIAS qv_cryptopp)
