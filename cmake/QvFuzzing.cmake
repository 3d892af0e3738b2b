# qv_add_fuzz_target(<name> SOURCES ... LIBS ... CORPUS <dir> [DICT <file>] [INCLUDES ...])
# A libFuzzer target plus a short regression run over its committed seeds
# (label "fuzz"). New inputs go to the build tree, never into the seeds.
set(QV_FUZZ_RUNS 2000 CACHE STRING "Inputs each fuzz target tries in its ctest run")

# Every fuzz target and nothing else: the fuzz preset builds this, since its
# tests run only the fuzz targets (the programs are built by the other presets).
add_custom_target(fuzz_targets)

function(qv_add_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS;DICT" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${F_INCLUDES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} qv::options)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_targets ${name})
  set(found ${CMAKE_CURRENT_BINARY_DIR}/found/${name})
  file(MAKE_DIRECTORY ${found})
  set(dict_arg "")
  if(F_DICT)
    set(dict_arg -dict=${F_DICT})
  endif()
  add_test(NAME ${name}_regression
           COMMAND ${name} -seed=1 -runs=${QV_FUZZ_RUNS} -max_len=4096 ${dict_arg}
                   -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ ${found} ${F_CORPUS})
  set_tests_properties(${name}_regression PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
