# Read while the compilers are set up (CMAKE_USER_MAKE_RULES_OVERRIDE): the
# flags each build type starts with.
#
# Release is the build for users (tools/run): the code of RelWithDebInfo
# (-O2, NDEBUG), with line tables as its only debug information, enough for a
# backtrace with files and lines. Full debug information took a quarter of the
# compiler's time. A new build folder of tools/test (CI's) is a Release
# build too; RelWithDebInfo, with full debug information, is for development.
set(CMAKE_C_FLAGS_RELEASE_INIT "-O2 -g1 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-O2 -g1 -DNDEBUG")
