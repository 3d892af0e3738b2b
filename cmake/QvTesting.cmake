find_package(GTest REQUIRED)
include(GoogleTest)

# qv_add_test(<name> LABEL unit|component|e2e SOURCES ... [LIBS ...] [TIMEOUT s]
#             [PANGO_TESTS <gtest filter>])
# One test executable per component; every case is registered with CTest.
# The cases PANGO_TESTS names render text through Pango: they carry the label
# `pango` in place of their kind (discovery cannot hand a list of labels on),
# and the tsan preset leaves them out (see docs/architecture.md).
function(qv_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT;PANGO_TESTS" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "qv_add_test(${name}) needs a LABEL")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qv::testsupport GTest::gtest GTest::gtest_main qv::options)
  if(T_PANGO_TESTS)
    gtest_discover_tests(${name} TEST_FILTER "${T_PANGO_TESTS}"
      PROPERTIES LABELS pango TIMEOUT ${T_TIMEOUT}
      DISCOVERY_TIMEOUT 60)
    if(T_PANGO_TESTS STREQUAL "*")
      return()
    endif()
    set(T_FILTER TEST_FILTER "-${T_PANGO_TESTS}")
  endif()
  gtest_discover_tests(${name} ${T_FILTER}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()
