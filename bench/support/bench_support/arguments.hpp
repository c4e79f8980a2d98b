#pragma once

#include <cstdio>

namespace bench_support {

// Whether the program got its `needed` leading arguments; prints the usage line to
// standard error when not.
inline bool enough_arguments(int argc, int needed, const char* usage) {
  if (argc > needed) return true;
  std::fprintf(stderr, "usage: %s\n", usage);
  return false;
}

}  // namespace bench_support
