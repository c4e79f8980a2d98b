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

# Each target's sources are compiled together, a few to a unit, so the standard library's,
# nlohmann/json's, GoogleTest's and the tree's headers are parsed once per batch rather
# than once per file: on two cores that is a good part of CI's time, in every tree and in
# clang-tidy, which reads the same units. Helpers in one source's anonymous namespace
# therefore need names the other sources of its target do not use; what several need is
# shared from a header of the target's own.
option(QUILLET_UNITY "Compile each target's sources in batches" ON)
set(QUILLET_UNITY_BATCH 8 CACHE STRING "Sources of a target compiled together in one unit")
if(QUILLET_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${QUILLET_UNITY_BATCH})
endif()

# A unit includes its sources by path, which clang-tidy would otherwise report.
function(quillet_mark_unity_includes dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
      set_property(TARGET ${target} PROPERTY UNITY_BUILD_CODE_BEFORE_INCLUDE
        "// NOLINTNEXTLINE(bugprone-suspicious-include)")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    quillet_mark_unity_includes("${subdir}")
  endforeach()
endfunction()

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
  target_link_libraries(${name} PRIVATE ${T_LIBS} quillet_test_main GTest::gtest GTest::gmock)
  add_test(NAME ${QUILLET_TEST_PREFIX}${name} COMMAND ${name})
  set_tests_properties(${QUILLET_TEST_PREFIX}${name} PROPERTIES
    SKIP_RETURN_CODE ${QUILLET_SKIPPED_EXIT_CODE}
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/support/thread_sanitizer.supp")
endfunction()
