# Sourced by scripts/format and scripts/check: the C++ files git tracks, NUL-separated.
cpp_files() {
  git ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.cc'
}
