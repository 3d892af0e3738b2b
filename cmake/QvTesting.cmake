find_package(GTest REQUIRED)
include(GoogleTest)

# qv_add_test(<name> LABEL unit|component|e2e SOURCES ... [LIBS ...] [TIMEOUT s])
# One test executable per component; every case is registered with CTest.
function(qv_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "qv_add_test(${name}) needs a LABEL")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qv::testsupport GTest::gtest GTest::gtest_main qv::options)
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()
