# lumanor_add_test(NAME name SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable per library or feature; every test case is registered with ctest.
# Executables labelled `unit` are also collected under the `unit_tests` target, so a build that
# runs only the unit tests (a quick sanitizer pass) builds only them.
add_custom_target(unit_tests)

# How a sanitizer's report of a fault begins: texts separated by `|`, read as a regular
# expression by ctest and as a list by the child-process helpers of tests/support. A test whose
# output holds one fails, even when the report came from a child whose exit the test does not
# check (a child that shares the test's standard error); the helpers look for them in the
# standard error they capture.
set(LUMANOR_SANITIZER_REPORT "ERROR: AddressSanitizer|ERROR: LeakSanitizer|: runtime error: ")

function(lumanor_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if("unit" IN_LIST T_LABELS)
    add_dependencies(unit_tests ${T_NAME})
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" FAIL_REGULAR_EXPRESSION "${LUMANOR_SANITIZER_REPORT}")
endfunction()
