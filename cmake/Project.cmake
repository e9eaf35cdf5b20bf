# Project-wide settings: language level, code page, warnings, output folders.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

option(QUILLARY_BUILD_TESTS "Build the tests" ON)
option(QUILLARY_BUILD_BENCH "Build the benchmarks" OFF)
option(QUILLARY_BUILD_FUZZ "Build the fuzz targets (needs clang)" OFF)

# Every target made in <dir> and the folders below it, in <out>.
function(quillary_folder_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    quillary_folder_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/Precompiled.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/TestBuild.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Sanitize.cmake)

# ccache, where it is installed. A file read after a precompiled header is
# cached only where ccache is told that the header's macros and time macros
# may be trusted (sloppiness pch_defines,time_macros), added to the user's own.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(launcher ${CCACHE_PROGRAM})
  if(QUILLARY_PCH)
    execute_process(COMMAND ${CCACHE_PROGRAM} --get-config sloppiness
      OUTPUT_VARIABLE sloppiness OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "," ";" sloppiness "${sloppiness}")
    list(APPEND sloppiness pch_defines time_macros)
    list(REMOVE_DUPLICATES sloppiness)
    list(REMOVE_ITEM sloppiness "")
    string(REPLACE ";" "," sloppiness "${sloppiness}")
    find_program(ENV_PROGRAM env REQUIRED)
    set(launcher ${ENV_PROGRAM} CCACHE_SLOPPINESS=${sloppiness} ${CCACHE_PROGRAM})
  endif()
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# lld, where the compiler can use it (installed with the build tools): it
# links the test programs, each with most of the product's libraries, in
# about a third of GNU ld's time.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QUILLARY_LINKER_LLD)
if(QUILLARY_LINKER_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Narrow literals are Shift-JIS (CP932) at run time; sources stay UTF-8.
add_compile_options(
  -finput-charset=UTF-8
  -fexec-charset=CP932
  -Wall -Wextra
)

# The program folder holds every binary; its "db" sub-folder the templates.
set(QUILLARY_PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${QUILLARY_PROGRAM_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${QUILLARY_PROGRAM_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

find_package(PkgConfig REQUIRED)

# quillary_lazy_libraries(<target> [LAZY_PKG ...] [LAZY_LIB ...])
# Libraries the code of <target> opens when it first needs them
# (platform/sys/lazy_library.h): LAZY_PKG by pkg-config name, LAZY_LIB by
# library name. Only their headers are used, and each library's run-time
# name is QUILLARY_SONAME_<NAME> ("libxml2" gives QUILLARY_SONAME_XML2).
function(quillary_lazy_libraries name)
  cmake_parse_arguments(Q "" "" "LAZY_PKG;LAZY_LIB" ${ARGN})
  set(lazy_paths "")
  foreach(pkg IN LISTS Q_LAZY_PKG)
    string(MAKE_C_IDENTIFIER ${pkg} id)
    pkg_check_modules(LAZY_${id} REQUIRED ${pkg})
    target_include_directories(${name} PRIVATE ${LAZY_${id}_INCLUDE_DIRS})
    target_compile_options(${name} PRIVATE ${LAZY_${id}_CFLAGS_OTHER})
    list(APPEND lazy_paths ${LAZY_${id}_LINK_LIBRARIES})
  endforeach()
  foreach(lib IN LISTS Q_LAZY_LIB)
    find_library(LAZY_LIB_${lib} ${lib} REQUIRED)
    list(APPEND lazy_paths ${LAZY_LIB_${lib}})
  endforeach()
  foreach(path IN LISTS lazy_paths)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C readelf -d ${path}
                    OUTPUT_VARIABLE dynamic)
    string(REGEX MATCH "Library soname: \\[([A-Za-z0-9._+-]+)\\]" found "${dynamic}")
    set(soname "${CMAKE_MATCH_1}")
    if(NOT soname)
      message(FATAL_ERROR "no run-time name in ${path}")
    endif()
    get_filename_component(base ${path} NAME_WE)
    string(REGEX REPLACE "^lib" "" base ${base})
    string(MAKE_C_IDENTIFIER ${base} base)
    string(TOUPPER ${base} base)
    target_compile_definitions(${name} PRIVATE QUILLARY_SONAME_${base}="${soname}")
  endforeach()
endfunction()

# quillary_library(<name> SOURCES ... [DEPS ...] [PKG ...] [LAZY_PKG ...] [LAZY_LIB ...])
# One static library per folder. Include paths are rooted at the source tree,
# so code includes "platform/text/cp932.h". LAZY_PKG and LAZY_LIB: libraries
# the code opens when it first needs them (quillary_lazy_libraries).
function(quillary_library name)
  cmake_parse_arguments(Q "" "" "SOURCES;DEPS;PKG;LAZY_PKG;LAZY_LIB" ${ARGN})
  add_library(${name} STATIC ${Q_SOURCES})
  set_property(GLOBAL APPEND PROPERTY QUILLARY_LIBRARIES ${name})
  quillary_pch_watch_folder()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(Q_DEPS)
    target_link_libraries(${name} PUBLIC ${Q_DEPS})
  endif()
  foreach(pkg IN LISTS Q_PKG)
    string(MAKE_C_IDENTIFIER ${pkg} id)
    pkg_check_modules(PKG_${id} REQUIRED IMPORTED_TARGET ${pkg})
    target_link_libraries(${name} PUBLIC PkgConfig::PKG_${id})
  endforeach()
  quillary_lazy_libraries(${name} LAZY_PKG ${Q_LAZY_PKG} LAZY_LIB ${Q_LAZY_LIB})
endfunction()

# The environment of every test. Each test program moves itself into a
# private folder of its own before anything else runs (tests/support's
# quillary_test_environment, which both test helpers link); until then, and
# for the wrappers ctest starts it through, home and XDG folders point into
# the build folder, never at the user's own.
set(QUILLARY_TEST_GUARD_HOME ${CMAKE_BINARY_DIR}/tests/guard-home)
set(QUILLARY_TEST_ENVIRONMENT
    "QUILLARY_PROGRAM_DIR=${QUILLARY_PROGRAM_DIR}"
    "HOME=${QUILLARY_TEST_GUARD_HOME}"
    "XDG_CONFIG_HOME=${QUILLARY_TEST_GUARD_HOME}/.config"
    "XDG_CONFIG_DIRS=${QUILLARY_TEST_GUARD_HOME}/.config-machine"
    "XDG_DATA_HOME=${QUILLARY_TEST_GUARD_HOME}/.local/share"
    "XDG_CACHE_HOME=${QUILLARY_TEST_GUARD_HOME}/.cache"
    "XDG_STATE_HOME=${QUILLARY_TEST_GUARD_HOME}/.local/state")

# quillary_test_environment(<test program>)
# Gives every test of the program the environment above. Set by a file ctest
# reads after the program's tests are listed: gtest_discover_tests cannot
# pass a property made of several values.
function(quillary_test_environment name)
  quillary_pch_watch_folder()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(WRITE ${file}
       "if(${name}_TESTS)\n"
       "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT\n"
       "                      \"${QUILLARY_TEST_ENVIRONMENT}\")\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# quillary_test(<name> SOURCES ... [DEPS ...] [LABELS ...])
# A GoogleTest executable registered with CTest. Tests run with the build's
# program folder as working directory, each in a private folder of its own.
function(quillary_test name)
  cmake_parse_arguments(Q "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${Q_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE quillary_test_environment quillary_test_support ${Q_DEPS})
  set(props "")
  if(Q_LABELS)
    list(APPEND props LABELS "${Q_LABELS}")
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  quillary_test_environment(${name})
endfunction()

# The target "programs": every program and the files beside it, and only what
# they link, never the tests or benchmarks, even in a build folder made with
# them (tools/run builds it).
function(_quillary_programs_target)
  set(programs "")
  foreach(dir IN LISTS QUILLARY_DIRS)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
      continue()
    endif()
    get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR}/${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(aside ${target} EXCLUDE_FROM_ALL)
      if(NOT aside AND type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|UTILITY)$")
        list(APPEND programs ${target})
      endif()
    endforeach()
  endforeach()
  add_custom_target(programs)
  add_dependencies(programs ${programs})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _quillary_programs_target)
