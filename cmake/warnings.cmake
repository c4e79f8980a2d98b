# Warning flags. Every tree warns with -Wall -Wextra. Warnings are errors with the
# compilers scripts/setup installs, which scripts/test builds with; a different
# compiler's new diagnostics (often false positives deep in its own headers) only
# warn, so a packager's or user's build never stops on them.
set(_quillet_tested_compiler OFF)
if((CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
    AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
   OR (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 19
       AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 20))
  set(_quillet_tested_compiler ON)
endif()
option(QUILLET_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" ${_quillet_tested_compiler})

add_compile_options(-Wall -Wextra)
if(QUILLET_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()
# Clang checks the lock annotations (desktop/thread_safety.hpp), and with the beta part
# their order; GCC has no such analysis.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-Wthread-safety -Wthread-safety-beta)
endif()

# GCC before 14, inlining at -O3, reports libstdc++'s own string code: overlapping
# memcpy in char_traits.h for string concatenation, and members of aggregates holding
# strings "maybe used uninitialized" in basic_string.h on their destruction. Neither is
# in our code and neither can be silenced where it is reported, so those two checks stay
# with the lower optimisation levels, where they do not misfire.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 14)
  add_compile_options($<$<CONFIG:Release>:-Wno-restrict> $<$<CONFIG:Release>:-Wno-maybe-uninitialized>)
endif()
