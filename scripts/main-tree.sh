# Sourced by scripts/run, scripts/test and scripts/package: the one configuration of
# build/main, the Release build packagers make, with warnings as errors and the check
# that the window is only touched on its own thread. Sharing it means going from one
# script to another rebuilds nothing.
main_tree_options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLET_WARNINGS_AS_ERRORS=ON -DQUILLET_CHECK_THREADS=ON)
