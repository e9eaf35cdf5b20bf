# Precompiled headers, for the build of the programs for use (Release, made
# by tools/run). Nearly every file includes a large part of the standard
# library, and the window code the toolkit's headers as well: parsing them
# again for each of several hundred files was half of the compiler's time.
# They are compiled once for each set of compile flags and read first by the
# C++ files compiled with those flags: the standard headers by every file,
# the toolkit's headers too by the files that include the toolkit already.
# The standard headers leave a file's object code byte for byte as it was;
# the toolkit's may change which small functions the compiler inlines, and
# add to a file what their headers define in every file that reads them.
#
# GCC takes a precompiled header only where the flags that shape it (macros,
# execution character set, debug level, position-independent code) are the
# file's own; otherwise it warns (-Winvalid-pch) and reads the headers as
# text, so a mismatch costs time, never correctness. Files given options of
# their own (the UTF-8 files around the HTTP library) are left out.
#
# Also for the build folder tools/test makes (a fresh clone's whole build
# and suite, as CI runs it). Not for the other build types, those of
# development: a precompiled header is not the same file in two build
# folders, so ccache could not share what one folder compiled with another;
# a header missing from a file's own includes would go unnoticed; and GCC 12
# loses the standard library's own warning suppressions in a precompiled
# header (its false -Warray-bounds and -Wstringop-* findings in std::string),
# which are turned off where the headers are precompiled.
set(QUILLARY_PRECOMPILED_HEADERS AUTO CACHE STRING
  "Precompile the standard and toolkit headers: AUTO (for Release builds), ON or OFF")
set_property(CACHE QUILLARY_PRECOMPILED_HEADERS PROPERTY STRINGS AUTO ON OFF)
if(QUILLARY_PRECOMPILED_HEADERS STREQUAL "AUTO")
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    set(QUILLARY_PCH ON)
  else()
    set(QUILLARY_PCH OFF)
  endif()
else()
  set(QUILLARY_PCH ${QUILLARY_PRECOMPILED_HEADERS})
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(QUILLARY_PCH OFF)
endif()

# The standard headers most files include (never <chrono>, which does not
# compile with CP932 literals, nor <iostream>, which would add a static
# object to every file).
set(QUILLARY_PCH_STANDARD
  <algorithm> <array> <atomic> <cerrno> <cmath> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <functional> <map> <memory> <mutex> <optional> <set>
  <string> <string_view> <unordered_map> <utility> <vector>)
# The toolkit's headers most window code includes.
set(QUILLARY_PCH_TOOLKIT
  <wx/app.h> <wx/bitmap.h> <wx/button.h> <wx/checkbox.h> <wx/choice.h>
  <wx/dc.h> <wx/dcbuffer.h> <wx/dcclient.h> <wx/dcmemory.h> <wx/dialog.h>
  <wx/event.h> <wx/image.h> <wx/imaglist.h> <wx/listctrl.h> <wx/menu.h>
  <wx/panel.h> <wx/radiobut.h> <wx/settings.h> <wx/sizer.h> <wx/statbox.h>
  <wx/stattext.h> <wx/textctrl.h> <wx/timer.h> <wx/toplevel.h> <wx/utils.h>
  <wx/window.h>)
# Fewer files than this sharing one set of flags and headers do not repay
# compiling the headers for them.
set(QUILLARY_PCH_MIN_FILES 8)

# What linking <item> gives to compile with, as far as it can be seen from
# the folder being read: the definitions, options and include folders of
# imported targets (which only their own folder sees) in <prefix>_defs,
# _opts and _incs; the names of the project's targets and of anything not a
# target yet in <prefix>_links, looked at once every folder is read; and
# <prefix>_known false when part of it cannot be seen at all.
function(_quillary_pch_local_usage item prefix)
  set(defs "")
  set(opts "")
  set(incs "")
  set(links "")
  set(known TRUE)
  if(item MATCHES "^\\$<LINK_ONLY:" OR item MATCHES "^::@")
    # Private dependencies of a static library give nothing to compile
    # with; "::@" marks the folder a link was stated in.
  elseif(NOT TARGET "${item}")
    if(item MATCHES "::" OR item MATCHES "\\$<")
      set(known FALSE)
    elseif(NOT item MATCHES "^-" AND NOT IS_ABSOLUTE "${item}")
      # A target of a folder read later, or a library named to the linker.
      set(links "${item}")
    endif()
  else()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(NOT imported)
      set(links ${item})
    else()
      foreach(kind_prop IN ITEMS defs:INTERFACE_COMPILE_DEFINITIONS opts:INTERFACE_COMPILE_OPTIONS
                                 incs:INTERFACE_INCLUDE_DIRECTORIES
                                 incs:INTERFACE_SYSTEM_INCLUDE_DIRECTORIES)
        string(REPLACE ":" ";" kind_prop ${kind_prop})
        list(GET kind_prop 0 kind)
        list(GET kind_prop 1 prop)
        get_target_property(value ${item} ${prop})
        if(value)
          list(APPEND ${kind} ${value})
        endif()
      endforeach()
      get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
      if(next)
        foreach(n IN LISTS next)
          _quillary_pch_local_usage("${n}" sub)
          foreach(kind IN ITEMS defs opts incs links)
            list(APPEND ${kind} ${sub_${kind}})
          endforeach()
          if(NOT sub_known)
            set(known FALSE)
          endif()
        endforeach()
      endif()
    endif()
  endif()
  foreach(kind IN ITEMS defs opts incs links)
    set(${prefix}_${kind} "${${kind}}" PARENT_SCOPE)
  endforeach()
  set(${prefix}_known ${known} PARENT_SCOPE)
endfunction()

# Notes on each target of the folder being read what it compiles with
# (QUILLARY_PCH_defs, _opts, _incs, _links, _known) and what it passes on to
# the targets that link it (the same with QUILLARY_PCH_INTERFACE_), as far as
# this folder sees it.
function(_quillary_pch_note_folder)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    foreach(side IN ITEMS "" INTERFACE_)
      set(defs "")
      set(opts "")
      set(incs "")
      set(links "")
      set(known TRUE)
      # What the target states for its users holds for its own files too
      # (its private definitions are left out: see _quillary_precompile_all).
      foreach(kind_prop IN ITEMS defs:INTERFACE_COMPILE_DEFINITIONS
                                 opts:INTERFACE_COMPILE_OPTIONS
                                 incs:INTERFACE_INCLUDE_DIRECTORIES)
        string(REPLACE ":" ";" kind_prop ${kind_prop})
        list(GET kind_prop 0 kind)
        list(GET kind_prop 1 prop)
        get_target_property(value ${target} ${prop})
        if(value)
          list(APPEND ${kind} ${value})
        endif()
      endforeach()
      get_target_property(items ${target} ${side}LINK_LIBRARIES)
      if(items)
        foreach(item IN LISTS items)
          _quillary_pch_local_usage("${item}" use)
          foreach(kind IN ITEMS defs opts incs links)
            list(APPEND ${kind} ${use_${kind}})
          endforeach()
          if(NOT use_known)
            set(known FALSE)
          endif()
        endforeach()
      endif()
      foreach(kind IN ITEMS defs opts incs links)
        list(REMOVE_DUPLICATES ${kind})
        set_property(TARGET ${target} PROPERTY QUILLARY_PCH_${side}${kind} "${${kind}}")
      endforeach()
      set_property(TARGET ${target} PROPERTY QUILLARY_PCH_${side}known ${known})
    endforeach()
    set_property(TARGET ${target} PROPERTY QUILLARY_PCH_NOTED TRUE)
  endforeach()
endfunction()

# Once every folder is read: what <target> compiles with (<side> empty) or
# passes on (<side> INTERFACE_), its notes joined with those of the
# project's targets it links, in <prefix>_defs, _opts, _incs and _known.
function(_quillary_pch_usage target side prefix)
  set(known TRUE)
  foreach(kind IN ITEMS defs opts incs)
    get_target_property(${kind} ${target} QUILLARY_PCH_${side}${kind})
    if(NOT ${kind})
      set(${kind} "")
    endif()
  endforeach()
  get_target_property(local_known ${target} QUILLARY_PCH_${side}known)
  if(NOT local_known)
    set(known FALSE)
  endif()
  get_target_property(links ${target} QUILLARY_PCH_${side}links)
  if(links)
    get_property(visiting GLOBAL PROPERTY _QUILLARY_PCH_VISITING)
    set_property(GLOBAL APPEND PROPERTY _QUILLARY_PCH_VISITING ${target})
    foreach(item IN LISTS links)
      if(NOT TARGET ${item})
        continue()  # a library named to the linker
      endif()
      get_target_property(aliased ${item} ALIASED_TARGET)
      if(aliased)
        set(item ${aliased})
      endif()
      if(item IN_LIST visiting)
        continue()  # static libraries that link each other
      endif()
      get_target_property(noted ${item} QUILLARY_PCH_NOTED)
      if(NOT noted)
        set(known FALSE)
        continue()
      endif()
      get_property(done GLOBAL PROPERTY _QUILLARY_PCH_DONE_${item})
      if(NOT done)
        _quillary_pch_usage(${item} INTERFACE_ sub)
        foreach(kind IN ITEMS defs opts incs known)
          set_property(GLOBAL PROPERTY _QUILLARY_PCH_${kind}_${item} "${sub_${kind}}")
        endforeach()
        set_property(GLOBAL PROPERTY _QUILLARY_PCH_DONE_${item} TRUE)
      endif()
      foreach(kind IN ITEMS defs opts incs)
        get_property(value GLOBAL PROPERTY _QUILLARY_PCH_${kind}_${item})
        list(APPEND ${kind} ${value})
      endforeach()
      get_property(value GLOBAL PROPERTY _QUILLARY_PCH_known_${item})
      if(NOT value)
        set(known FALSE)
      endif()
    endforeach()
    set_property(GLOBAL PROPERTY _QUILLARY_PCH_VISITING ${visiting})
  endif()
  foreach(kind IN ITEMS defs opts incs)
    list(REMOVE_DUPLICATES ${kind})
    set(${prefix}_${kind} "${${kind}}" PARENT_SCOPE)
  endforeach()
  set(${prefix}_known ${known} PARENT_SCOPE)
endfunction()

# Called by the project's target helpers: the targets of the calling folder
# are noted when the folder ends. Targets of folders that use none of the
# helpers get no precompiled headers.
function(quillary_pch_watch_folder)
  get_property(watched DIRECTORY PROPERTY QUILLARY_PCH_WATCHED)
  if(QUILLARY_PCH AND NOT watched)
    set_property(DIRECTORY PROPERTY QUILLARY_PCH_WATCHED TRUE)
    cmake_language(DEFER CALL _quillary_pch_note_folder)
  endif()
endfunction()

# Whether <file> includes a toolkit header, itself or through the project's
# headers it includes (those named "..." and found beside it or from the top
# of the source tree), in <out>. An include inside #if counts as made.
function(_quillary_pch_reaches_toolkit file out)
  string(MD5 id "${file}")
  get_property(known GLOBAL PROPERTY _QUILLARY_PCH_WX_${id} SET)
  if(known)
    get_property(result GLOBAL PROPERTY _QUILLARY_PCH_WX_${id})
    set(${out} ${result} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY _QUILLARY_PCH_WX_${id} FALSE)  # a header met again on the way
  if(NOT EXISTS "${file}")
    # A source the build makes (embedded files): it includes no toolkit header.
    set(${out} FALSE PARENT_SCOPE)
    return()
  endif()
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  get_filename_component(dir "${file}" DIRECTORY)
  set(result FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "<wx/")
      set(result TRUE)
      break()
    endif()
    if(NOT line MATCHES "\"([^\"]+)\"")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    if(EXISTS "${dir}/${name}")
      get_filename_component(path "${dir}/${name}" ABSOLUTE)
    elseif(EXISTS "${CMAKE_SOURCE_DIR}/${name}")
      get_filename_component(path "${CMAKE_SOURCE_DIR}/${name}" ABSOLUTE)
    else()
      continue()  # made by the build, or a system header named with quotes
    endif()
    _quillary_pch_reaches_toolkit("${path}" sub)
    if(sub)
      set(result TRUE)
      break()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY _QUILLARY_PCH_WX_${id} ${result})
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Gives every C++ file of the build the precompiled headers of its flags:
# files that include the toolkit's headers get those and the standard
# headers, all others the standard headers only. Runs once every folder has
# made its targets.
function(_quillary_precompile_all)
  quillary_folder_targets(${CMAKE_SOURCE_DIR} targets)
  set(keys "")
  set(chosen "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(noted ${target} QUILLARY_PCH_NOTED)
    if(NOT noted)
      continue()
    endif()
    _quillary_pch_usage(${target} "" use)
    if(NOT use_known)
      continue()
    endif()

    # The flags that shape a precompiled header. The target's own private
    # definitions name the project's own things (paths of programs and
    # folders), which the standard and toolkit headers never look at.
    set(defs ${use_defs})
    set(opts ${use_opts})
    set(incs ${use_incs})
    get_target_property(own_opts ${target} COMPILE_OPTIONS)
    if(own_opts)
      list(PREPEND opts ${own_opts})
      list(REMOVE_DUPLICATES opts)
    endif()
    # Macros a library defines for its own headers (the HTTP library's,
    # GoogleTest's) are left out as well: a macro defined where a header is
    # used but not where it was compiled does not matter to GCC unless the
    # header looks at it, and the standard and toolkit headers look only at
    # names that begin with "_" or name the toolkit. So the targets of one
    # set of flags share a header whatever libraries they link.
    list(FILTER defs INCLUDE REGEX "^(_|wx|WX)")
    list(FILTER opts EXCLUDE REGEX "^-D[^_wW]|^-Dw[^x]|^-DW[^X]")
    list(SORT defs)
    get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
    if(pic AND type STREQUAL "EXECUTABLE")
      list(APPEND opts -fPIE)
    elseif(pic)
      list(APPEND opts -fPIC)
    endif()
    set(toolkit FALSE)
    if(defs MATCHES "(^|;)__WX[A-Z]+__(;|=|$)")
      set(toolkit TRUE)
    endif()
    # The order of the options does not matter to the header.
    set(sorted_opts ${opts})
    list(SORT sorted_opts)
    string(SHA1 flags "${defs}|${sorted_opts}")
    get_target_property(own_incs ${target} INCLUDE_DIRECTORIES)
    if(own_incs)
      list(APPEND incs ${own_incs})
    endif()

    # The C++ files compiled with the target's flags alone, by the headers
    # they are given.
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
        continue()
      endif()
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
      # A file its folder keeps from the precompiled headers (one that sets
      # the library's feature macros itself) stays without them.
      get_source_file_property(skip ${path} TARGET_DIRECTORY ${target} SKIP_PRECOMPILE_HEADERS)
      if(skip)
        continue()
      endif()
      set(own "")
      foreach(prop IN ITEMS COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS)
        get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${prop})
        if(value)
          list(APPEND own ${value})
        endif()
      endforeach()
      if(own)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target}
          PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        continue()
      endif()
      set(flavour standard)
      if(toolkit)
        _quillary_pch_reaches_toolkit(${path} reaches)
        if(reaches)
          set(flavour toolkit)
        endif()
      endif()
      set(key ${flags}_${flavour})
      if(NOT key IN_LIST keys)
        list(APPEND keys ${key})
        set(key_${key}_defs "${defs}")
        set(key_${key}_opts "${opts}")
        set(key_${key}_incs "")
        set(key_${key}_flavour ${flavour})
        set(key_${key}_files "")
      endif()
      list(APPEND key_${key}_incs ${incs})
      list(APPEND key_${key}_files "${target}|${path}")
    endforeach()
  endforeach()

  # One target for each set of flags and headers compiles the headers.
  set(stub ${CMAKE_BINARY_DIR}/quillary_pch/empty.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "// Holds the precompiled headers of its flags.\n")
  set(n 0)
  set(users "")
  set(places "")
  foreach(key IN LISTS keys)
    list(LENGTH key_${key}_files count)
    set(holder none)
    if(NOT count LESS QUILLARY_PCH_MIN_FILES)
      math(EXPR n "${n} + 1")
      set(holder quillary_pch_${n})
      add_library(${holder} OBJECT ${stub})
      list(REMOVE_DUPLICATES key_${key}_incs)
      set_target_properties(${holder} PROPERTIES
        POSITION_INDEPENDENT_CODE OFF
        COMPILE_DEFINITIONS "${key_${key}_defs}"
        COMPILE_OPTIONS "${key_${key}_opts}"
        INCLUDE_DIRECTORIES "")
      target_include_directories(${holder} SYSTEM PRIVATE ${key_${key}_incs})
      set(headers ${QUILLARY_PCH_STANDARD})
      if(key_${key}_flavour STREQUAL "toolkit")
        list(APPEND headers ${QUILLARY_PCH_TOOLKIT})
      endif()
      set(wrapped "")
      foreach(header IN LISTS headers)
        list(APPEND wrapped "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
      endforeach()
      target_precompile_headers(${holder} PRIVATE ${wrapped})
    endif()
    foreach(entry IN LISTS key_${key}_files)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 target)
      list(GET entry 1 path)
      if(NOT target IN_LIST users)
        list(APPEND users ${target})
        set(user_${target}_holders "")
      endif()
      list(APPEND user_${target}_holders ${holder})
      list(APPEND user_${target}_${holder} ${path})
      # Source files' properties belong to the folder of the target: a file
      # two targets of one folder compile is given one header or none.
      get_target_property(dir ${target} SOURCE_DIR)
      string(MD5 place "${dir}|${path}")
      if(NOT place IN_LIST places)
        list(APPEND places ${place})
        set(place_${place} "${target}|${path}")
        set(place_${place}_holders "")
        set(place_${place}_targets "")
      endif()
      list(APPEND place_${place}_holders ${holder})
      list(APPEND place_${place}_targets ${target})
    endforeach()
  endforeach()

  # A target reads the header most of its files are given.
  foreach(target IN LISTS users)
    set(main none)
    set(most 0)
    set(holders ${user_${target}_holders})
    list(REMOVE_DUPLICATES holders)
    foreach(holder IN LISTS holders)
      list(LENGTH user_${target}_${holder} count)
      if(NOT holder STREQUAL "none" AND count GREATER most)
        set(main ${holder})
        set(most ${count})
      endif()
    endforeach()
    set(main_${target} ${main})
    if(NOT main STREQUAL "none")
      target_precompile_headers(${target} REUSE_FROM ${main})
      target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread>)
    endif()
  endforeach()

  # Its other files read their own header, which their compile waits for
  # (kept where CMake keeps the header it precompiled), or none.
  foreach(place IN LISTS places)
    string(REPLACE "|" ";" entry "${place_${place}}")
    list(GET entry 0 target)
    list(GET entry 1 path)
    set(holders ${place_${place}_holders})
    list(REMOVE_DUPLICATES holders)
    list(LENGTH holders count)
    if(NOT count EQUAL 1 OR holders STREQUAL "none")
      set_source_files_properties(${path} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      continue()
    endif()
    set(holder ${holders})
    set(apart FALSE)
    foreach(user IN LISTS place_${place}_targets)
      if(NOT main_${user} STREQUAL holder)
        set(apart TRUE)
        add_dependencies(${user} ${holder})
      endif()
    endforeach()
    if(apart)
      set(header ${CMAKE_BINARY_DIR}/CMakeFiles/${holder}.dir/cmake_pch.hxx)
      set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES
        SKIP_PRECOMPILE_HEADERS ON
        COMPILE_OPTIONS "-Winvalid-pch;-include;${header}"
        OBJECT_DEPENDS ${header}.gch)
    endif()
  endforeach()
endfunction()

if(QUILLARY_PCH)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _quillary_precompile_all)
endif()
