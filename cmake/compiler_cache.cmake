# A compiler cache, when the machine has one, makes a second build of the same sources
# (another clone, a cleaned tree) cheap. Nothing needs it; QUILLET_CCACHE=OFF or a
# launcher of one's own leaves it out.
option(QUILLET_CCACHE "Compile through ccache when it is installed" ON)
if(QUILLET_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(QUILLET_CCACHE_PROGRAM ccache)
  if(QUILLET_CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER "${QUILLET_CCACHE_PROGRAM}")
  endif()
endif()
