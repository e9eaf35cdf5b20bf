# The fuzz targets of tests/*/fuzz. Every build with the tests builds them
# (never runs them), so none can stop compiling or linking unnoticed; what
# they are built as depends on the build:
#
# - The ordinary build (QUILLARY_BUILD_FUZZ off, any compiler; CI's
#   tools/test): each target is linked with tests/support/fuzz_driver.cpp, a
#   main that feeds every file named on its command line to the target once
#   (a crash corpus can be replayed that way), with the platform libraries
#   as the program links them. No fuzzer, no sanitizers, nothing extra to
#   install.
# - The fuzzing build, with clang and its fuzzer runtime
#   (tools/install-deps fuzz):
#     cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang \
#       -DCMAKE_CXX_COMPILER=clang++ -DQUILLARY_BUILD_FUZZ=ON
#     cmake --build build-fuzz --target <target>
#     build-fuzz/tests/<target> -max_total_time=600
#   libFuzzer targets under ASan and UBSan, every source compiled into the
#   target with the sanitizers.
#
# A new target: a folder tests/<folder>/fuzz whose CMakeLists.txt includes
# this file, calls quillary_fuzz_directory(<first target>) and then
# quillary_fuzz_target() for each target; tests/<folder>/CMakeLists.txt adds
# the folder with add_subdirectory(fuzz) (in every build with the tests).
# The target defines LLVMFuzzerTestOneInput only. A target with a corpus
# (CORPUS below) replays it as a test of its own in both builds:
#   ctest -R <target>_corpus
# and the fuzzer starts from it:
#   build-fuzz/tests/<target> -max_total_time=600 <new folder> <corpus folder>
include_guard(GLOBAL)

# Compile options for what a directory builds beside its targets (a module a
# target opens): the sanitizers in the fuzzing build, nothing otherwise.
if(QUILLARY_BUILD_FUZZ)
  set(QUILLARY_FUZZ_COMPILE_OPTIONS -fsanitize=fuzzer-no-link,address,undefined)
else()
  set(QUILLARY_FUZZ_COMPILE_OPTIONS "")
endif()

# Readies the calling fuzz directory. In the fuzzing build without clang it
# says so and returns from the calling file, so nothing of it is built.
# clang knows no CP932 execution character set, so in the fuzzing build that
# option is dropped; the fuzzed code never depends on a non-ASCII literal.
macro(quillary_fuzz_directory first_target)
  if(QUILLARY_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      message(STATUS "${first_target} needs clang; not built")
      return()
    endif()
    get_property(_quillary_fuzz_options DIRECTORY PROPERTY COMPILE_OPTIONS)
    list(FILTER _quillary_fuzz_options EXCLUDE REGEX "^-fexec-charset")
    set_property(DIRECTORY PROPERTY COMPILE_OPTIONS ${_quillary_fuzz_options})
  endif()
endmacro()

# A library of the program's own that a target links as a library (its
# headers clash with the target's sources, so its sources cannot join
# them): the library itself in the ordinary build; in the fuzzing build its
# sources compiled once more in the calling fuzz directory, as the targets'
# are (the sanitizers, no CP932 option), with the library's include folders,
# definitions and options (those its libraries' headers ask for). Its name
# in <var>, for LIBS.
#   quillary_fuzz_library(<var> <library>)
function(quillary_fuzz_library var library)
  if(NOT QUILLARY_BUILD_FUZZ)
    set(${var} ${library} PARENT_SCOPE)
    return()
  endif()
  set(copy ${library}_fuzz)
  if(NOT TARGET ${copy})
    get_target_property(dir ${library} SOURCE_DIR)
    get_target_property(sources ${library} SOURCES)
    list(TRANSFORM sources PREPEND ${dir}/ REGEX "^[^/]")
    add_library(${copy} STATIC ${sources})
    foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_LIBRARIES)
      get_target_property(values ${library} ${property})
      if(values)
        list(FILTER values EXCLUDE REGEX "^-fexec-charset")
        set_property(TARGET ${copy} PROPERTY ${property} ${values})
      endif()
    endforeach()
    target_compile_options(${copy} PRIVATE ${QUILLARY_FUZZ_COMPILE_OPTIONS})
  endif()
  set(${var} ${copy} PARENT_SCOPE)
endfunction()

# The sources of the platform's file layer (handles, text, files, the
# profile), without the backup archive, a library of its own. A target gets
# them through PLATFORM below; in SOURCES they build in both builds too,
# compiled once more for the target.
#   quillary_fuzz_platform_sources(<var>)
function(quillary_fuzz_platform_sources var)
  set(root ${CMAKE_SOURCE_DIR})
  file(GLOB sources
    ${root}/platform/win/*.cpp ${root}/platform/text/*.cpp ${root}/platform/fs/*.cpp
    ${root}/platform/registry/*.cpp)
  list(REMOVE_ITEM sources ${root}/platform/fs/backup_archive.cpp)
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

# A fuzz target, built into build/tests.
#   quillary_fuzz_target(<name> SOURCES <file>... [PLATFORM] [PKG <module>...]
#                        [LAZY_PKG <module>...] [LIBS <library>...] [WX] [GC]
#                        [CORPUS <folder>])
# PLATFORM: the platform's file layer (handles, text, files, the profile):
# its libraries in the ordinary build, its sources in the fuzzing build.
# PKG: pkg-config modules it links; LAZY_PKG: those its sources open when
# first needed (quillary_lazy_libraries); LIBS: other libraries; WX:
# wxWidgets core and base. GC: for sources that bring more than the target
# calls: every function in a section of its own, and the linker drops the
# unreached ones with their references, so those need not be linked.
# CORPUS: a folder of inputs (relative to the calling folder), each given to
# the target once by the test <name>_corpus.
function(quillary_fuzz_target name)
  cmake_parse_arguments(F "WX;GC;PLATFORM" "CORPUS" "SOURCES;PKG;LAZY_PKG;LIBS" ${ARGN})
  set(sources ${F_SOURCES})
  if(QUILLARY_BUILD_FUZZ AND F_PLATFORM)
    quillary_fuzz_platform_sources(platform_sources)
    list(APPEND sources ${platform_sources})
  elseif(NOT QUILLARY_BUILD_FUZZ)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/tests/support/fuzz_driver.cpp)
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(F_WX)
    find_package(wxWidgets REQUIRED COMPONENTS core base)
    target_include_directories(${name} SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
    target_compile_definitions(${name} PRIVATE ${wxWidgets_DEFINITIONS})
  endif()
  if(F_PKG)
    string(TOUPPER "${name}_LIBS" modules)
    pkg_check_modules(${modules} REQUIRED IMPORTED_TARGET ${F_PKG})
    target_link_libraries(${name} PRIVATE PkgConfig::${modules})
  endif()
  quillary_lazy_libraries(${name} LAZY_PKG ${F_LAZY_PKG})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(F_PLATFORM AND NOT QUILLARY_BUILD_FUZZ)
    target_link_libraries(${name} PRIVATE platform_fs platform_registry)
  endif()
  if(F_WX)
    target_link_libraries(${name} PRIVATE ${wxWidgets_LIBRARIES})
  endif()
  set(compile "")
  set(link "")
  if(QUILLARY_BUILD_FUZZ)
    set(compile -fsanitize=fuzzer,address,undefined)
    set(link -fsanitize=fuzzer,address,undefined)
    if(F_GC)
      list(APPEND link -fuse-ld=lld)
    endif()
  endif()
  if(F_GC)
    list(APPEND compile -ffunction-sections -fdata-sections)
    list(APPEND link -Wl,--gc-sections)
  endif()
  target_compile_options(${name} PRIVATE ${compile})
  target_link_options(${name} PRIVATE ${link})
  if(F_CORPUS)
    file(GLOB inputs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS}/*)
    if(NOT inputs)
      message(FATAL_ERROR "${name}: no inputs in ${F_CORPUS}")
    endif()
    add_test(NAME ${name}_corpus COMMAND ${name} ${inputs}
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set_tests_properties(${name}_corpus PROPERTIES ENVIRONMENT "${QUILLARY_TEST_ENVIRONMENT}")
  endif()
endfunction()
