# lld links the test programs, each carrying the libraries and GoogleTest, in a fraction
# of GNU ld's time, and the links that end a build run one after another. Where the
# compiler cannot use it the system's linker serves; QUILLET_LLD=OFF asks for that.
option(QUILLET_LLD "Link with lld when it is installed" ON)
if(QUILLET_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld QUILLET_HAVE_LLD)
  if(QUILLET_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
