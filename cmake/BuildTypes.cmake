# Read while the compilers are set up (CMAKE_USER_MAKE_RULES_OVERRIDE): the
# flags each build type starts with.
#
# Release is the build for users (tools/run): the code of RelWithDebInfo
# (-O2, NDEBUG), with line tables as its only debug information, enough for a
# backtrace with files and lines. Full debug information took a quarter of the
# compiler's time. RelWithDebInfo, with full debug information, stays the
# build of the tests and CI.
set(CMAKE_C_FLAGS_RELEASE_INIT "-O2 -g1 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-O2 -g1 -DNDEBUG")
