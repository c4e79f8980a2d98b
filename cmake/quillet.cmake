# Test names carry the tree's flavour so the combined CTest summary tells the runs apart.
if(QUILLET_SANITIZE)
  set(QUILLET_TEST_PREFIX "asan.")
elseif(QUILLET_FUZZ)
  set(QUILLET_TEST_PREFIX "fuzz.")
elseif(QUILLET_THREAD_SANITIZE)
  set(QUILLET_TEST_PREFIX "tsan.")
else()
  set(QUILLET_TEST_PREFIX "")
endif()

# A unit-test program ends with this code when cases were skipped and none failed.
set(QUILLET_SKIPPED_EXIT_CODE 77)

# A test program's sources are compiled together, a few to a unit, so GoogleTest's and
# the tree's headers are parsed once per batch rather than once per file: on two cores
# that is minutes of CI. Helpers in one test file's anonymous namespace therefore need
# names the other files of its program do not use.
option(QUILLET_UNITY_TESTS "Compile each test program's sources in batches" ON)
set(QUILLET_UNITY_TEST_BATCH 4 CACHE STRING "Test sources compiled together in one unit")

# quillet_unit_test(<name> SOURCES ... LIBS ...): one GoogleTest executable per module.
function(quillet_unit_test name)
  if(QUILLET_FUZZ)
    return()
  endif()
  # A ThreadSanitizer tree runs the command core's tests alone, to keep CI's time.
  if(QUILLET_THREAD_SANITIZE AND NOT name IN_LIST QUILLET_THREAD_SANITIZE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(QUILLET_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${QUILLET_UNITY_TEST_BATCH})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} quillet_test_main GTest::gtest GTest::gmock)
  add_test(NAME ${QUILLET_TEST_PREFIX}${name} COMMAND ${name})
  set_tests_properties(${QUILLET_TEST_PREFIX}${name} PROPERTIES
    SKIP_RETURN_CODE ${QUILLET_SKIPPED_EXIT_CODE}
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/support/thread_sanitizer.supp")
endfunction()
