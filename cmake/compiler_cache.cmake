# A compiler cache, when the machine has one, makes a second build of the same sources
# (another clone, a cleaned tree) cheap. Nothing needs it; QUILLET_CCACHE=OFF or a
# launcher of one's own leaves it out.
option(QUILLET_CCACHE "Compile through ccache when it is installed" ON)
if(QUILLET_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(QUILLET_CCACHE_PROGRAM ccache)
  if(QUILLET_CCACHE_PROGRAM)
    # The unit tests' precompiled header is only cacheable with these allowances and,
    # under GCC, -fpch-preprocess; the sources use neither __DATE__ nor __TIME__.
    set(CMAKE_CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;${QUILLET_CCACHE_PROGRAM}")
    add_compile_options($<$<CXX_COMPILER_ID:GNU>:-fpch-preprocess>)
  endif()
endif()
