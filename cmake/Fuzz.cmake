# The libFuzzer targets of tests/*/fuzz. Never run by CI. They need clang:
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang \
#     -DCMAKE_CXX_COMPILER=clang++ -DQUILLARY_BUILD_FUZZ=ON
#   cmake --build build-fuzz --target <target>
#   build-fuzz/tests/<target> -max_total_time=600
include_guard(GLOBAL)

# Readies the calling fuzz directory: without clang it says so and returns
# from the calling file, so nothing of it is built. clang knows no CP932
# execution character set, so that option is dropped; the fuzzed code never
# depends on a non-ASCII literal.
macro(quillary_fuzz_directory first_target)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(STATUS "${first_target} needs clang; not built")
    return()
  endif()
  get_property(_quillary_fuzz_options DIRECTORY PROPERTY COMPILE_OPTIONS)
  list(FILTER _quillary_fuzz_options EXCLUDE REGEX "^-fexec-charset")
  set_property(DIRECTORY PROPERTY COMPILE_OPTIONS ${_quillary_fuzz_options})
endmacro()

# The sources of the platform's file layer (handles, text, files, the
# profile), for targets whose readers go through it; without the backup
# archive, which no reader uses.
#   quillary_fuzz_platform_sources(<var>)
function(quillary_fuzz_platform_sources var)
  set(root ${CMAKE_SOURCE_DIR})
  file(GLOB sources
    ${root}/platform/win/*.cpp ${root}/platform/text/*.cpp ${root}/platform/fs/*.cpp
    ${root}/platform/registry/*.cpp)
  list(REMOVE_ITEM sources ${root}/platform/fs/backup_archive.cpp)
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

# A fuzz target, built into build/tests under the fuzzer and the sanitizers.
#   quillary_fuzz_target(<name> SOURCES <file>... [PKG <module>...]
#                        [LAZY_PKG <module>...] [LIBS <library>...] [WX] [GC])
# PKG: pkg-config modules it links; LAZY_PKG: those its sources open when
# first needed (quillary_lazy_libraries); LIBS: other libraries; WX:
# wxWidgets core and base. GC: for sources that bring more than the target calls: every
# function in a section of its own, and lld drops the unreached ones with
# their references, so those need not be linked.
function(quillary_fuzz_target name)
  cmake_parse_arguments(F "WX;GC" "" "SOURCES;PKG;LAZY_PKG;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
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
  if(F_WX)
    target_link_libraries(${name} PRIVATE ${wxWidgets_LIBRARIES})
  endif()
  set(sanitize -fsanitize=fuzzer,address,undefined)
  if(F_GC)
    target_compile_options(${name} PRIVATE ${sanitize} -ffunction-sections -fdata-sections)
    target_link_options(${name} PRIVATE ${sanitize} -fuse-ld=lld -Wl,--gc-sections)
  else()
    target_compile_options(${name} PRIVATE ${sanitize})
    target_link_options(${name} PRIVATE ${sanitize})
  endif()
endfunction()
