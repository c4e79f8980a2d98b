# Writes the build's facts for the About page into OUT, touching it only when they
# changed, so an unchanged tree recompiles nothing. Run at every build with
# -DSOURCE_DIR, -DOUT, -DTARGET and -DPROFILE.
find_package(Git QUIET)
set(commit "")
set(commit_date "")
set(build "")
set(modified "false")
if(GIT_FOUND)
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=10 HEAD
    WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE commit ERROR_VARIABLE git_error
    RESULT_VARIABLE git_failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
else()
  set(git_failed 1)
  set(git_error "git is not installed")
endif()
if(git_failed)
  string(REGEX REPLACE "[\r\n\"\\\\]+" " " git_error "${git_error}")
  set(commit "")
  set(git_state "git failed: ${git_error}")
else()
  execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%cI
    WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE commit_date OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-list --count HEAD
    WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE build OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND "${GIT_EXECUTABLE}" status --porcelain --untracked-files=no
    WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(changes STREQUAL "")
    set(git_state "clean, from git")
  else()
    set(modified "true")
    set(git_state "modified, from git")
  endif()
endif()

set(text "// Made at build time by cmake/build_facts.cmake.
#pragma once
#include <string_view>
namespace quillet::build_facts {
inline constexpr std::string_view kBuild = \"${build}\";
inline constexpr std::string_view kCommit = \"${commit}\";
inline constexpr std::string_view kCommitDate = \"${commit_date}\";
inline constexpr bool kModified = ${modified};
inline constexpr std::string_view kGitState = \"${git_state}\";
inline constexpr std::string_view kTarget = \"${TARGET}\";
inline constexpr std::string_view kProfile = \"${PROFILE}\";
}  // namespace quillet::build_facts
")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
