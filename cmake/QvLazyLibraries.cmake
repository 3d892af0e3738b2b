# Links a target against shared libraries that are opened only when the
# target's code first calls into them (see cmake/lazy_stubs.py): the target
# gets the libraries' headers and a generated source of stubs for every
# function they export, in place of the libraries themselves.
#
#   qv_link_lazily(<target> <set name> <imported pkg-config target> <prefix>)
# <prefix> is the one given to pkg_check_modules, whose <prefix>_LINK_LIBRARIES
# name the libraries.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QV_LAZY_STUBS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/lazy_stubs.py)
set(QV_LAZY_RUNTIME_DIR ${PROJECT_SOURCE_DIR}/platform/src/lazyload)

function(qv_link_lazily target name package prefix)
  set(libraries ${${prefix}_LINK_LIBRARIES})
  if(NOT libraries)
    message(FATAL_ERROR "qv_link_lazily: ${prefix}_LINK_LIBRARIES is empty")
  endif()
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    message(FATAL_ERROR "qv_link_lazily: the stubs are written for x86-64")
  endif()
  set(stubs ${CMAKE_CURRENT_BINARY_DIR}/${name}_lazy_stubs.cpp)
  add_custom_command(OUTPUT ${stubs}
    COMMAND Python3::Interpreter ${QV_LAZY_STUBS_SCRIPT} ${name} ${stubs} ${libraries}
    DEPENDS ${QV_LAZY_STUBS_SCRIPT} ${libraries}
    COMMENT "Writing lazy stubs for ${name}"
    VERBATIM)
  # The generated source is built here, where its rule is, and its object
  # joins the target.
  add_library(qv_${name}_stubs OBJECT ${stubs})
  target_include_directories(qv_${name}_stubs PRIVATE ${QV_LAZY_RUNTIME_DIR})
  target_link_libraries(qv_${name}_stubs PRIVATE qv::options)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:qv_${name}_stubs>)
  target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:${package},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:${package},INTERFACE_COMPILE_OPTIONS>)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
endfunction()
