# How the tests' own code is compiled.
#
# The test programs, their support libraries and the helper programs they
# start are compiled with -Og where the build type optimises: over half of
# a build with the tests went to compiling them at -O2, and -Og takes about
# 60 % of that time per file. The product's libraries, which the tests link,
# keep the build type's flags: the suite tests the code users run. A target
# that compiles a file from outside tests/ keeps them as well. The fuzzing
# build (QUILLARY_BUILD_FUZZ) is left as it is: there the fuzzed code's speed
# is the point.
#
# The option is a target's own, so the precompiled headers (Precompiled.cmake)
# are made once more with it for the test files.
set(QUILLARY_TEST_OPTIMIZATION -Og)

# Called once every test folder is read.
function(quillary_test_compile_flags)
  if(QUILLARY_BUILD_FUZZ OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    return()
  endif()
  set(tests_dir ${CMAKE_SOURCE_DIR}/tests)
  get_property(folders DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    string(FIND "${folder}/" "${tests_dir}/" at)
    if(NOT at EQUAL 0)
      continue()
    endif()
    quillary_folder_targets(${folder} targets)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        continue()
      endif()
      get_target_property(dir ${target} SOURCE_DIR)
      get_target_property(sources ${target} SOURCES)
      set(own TRUE)
      foreach(source IN LISTS sources)
        if(source MATCHES "\\$<")
          set(own FALSE)
          break()
        endif()
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
        string(FIND "${path}" "${tests_dir}/" in_tests)
        string(FIND "${path}" "${CMAKE_BINARY_DIR}/" in_build)
        if(NOT in_tests EQUAL 0 AND NOT in_build EQUAL 0)
          set(own FALSE)
          break()
        endif()
      endforeach()
      if(own)
        target_compile_options(${target} PRIVATE ${QUILLARY_TEST_OPTIMIZATION})
      endif()
    endforeach()
  endforeach()
endfunction()
