# Layering check over #include lines, run by ctest:
#   cmake -DSOURCE_ROOT=<src> -P check_layering.cmake
# Dependencies point down: app -> features -> shared -> core. Plain value
# types in shared/models sit beside core (core may use them; they use only
# core). Features may use each other. The modules (modules/, shared libraries
# loaded on first use) sit on top: they implement interfaces declared below,
# and nothing includes them. An include is read in both forms:
# "x" is looked up beside the including file first (so "../a.h" counts), then
# from SOURCE_ROOT; <x> from SOURCE_ROOT. Includes that resolve to nothing
# under a layer folder (Qt, the standard library, generated files outside the
# layers) are not checked. Exits non-zero on any back-reference.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_ROOT)
  message(FATAL_ERROR "check_layering: SOURCE_ROOT is not set")
endif()
get_filename_component(root "${SOURCE_ROOT}" ABSOLUTE)

# Known back-references being removed; "file|include" relative to the root.
set(known_exceptions)
if(NO_KNOWN_EXCEPTIONS)
  set(known_exceptions)
endif()

# Layer rank of a path relative to the root; empty when it is in no layer.
function(layer_of path out_rank out_name)
  if(path MATCHES "^core/")
    set(${out_rank} 0 PARENT_SCOPE)
    set(${out_name} "core" PARENT_SCOPE)
  elseif(path MATCHES "^shared/models/")
    set(${out_rank} 0 PARENT_SCOPE)
    set(${out_name} "shared/models" PARENT_SCOPE)
  elseif(path MATCHES "^shared/")
    set(${out_rank} 1 PARENT_SCOPE)
    set(${out_name} "shared" PARENT_SCOPE)
  elseif(path MATCHES "^features/")
    set(${out_rank} 2 PARENT_SCOPE)
    set(${out_name} "features" PARENT_SCOPE)
  elseif(path MATCHES "^app/")
    set(${out_rank} 3 PARENT_SCOPE)
    set(${out_name} "app" PARENT_SCOPE)
  elseif(path MATCHES "^modules/")
    set(${out_rank} 4 PARENT_SCOPE)
    set(${out_name} "modules" PARENT_SCOPE)
  else()
    set(${out_rank} "" PARENT_SCOPE)
    set(${out_name} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${root}"
  "${root}/*.h" "${root}/*.hpp" "${root}/*.cpp" "${root}/*.cc" "${root}/*.in")
list(SORT sources)

set(include_regex "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
set(violations 0)
set(used_exceptions)
foreach(source IN LISTS sources)
  layer_of("${source}" from_rank from_name)
  if(from_rank STREQUAL "")
    continue()
  endif()
  get_filename_component(source_dir "${root}/${source}" DIRECTORY)
  file(STRINGS "${root}/${source}" include_lines REGEX "${include_regex}")
  foreach(line IN LISTS include_lines)
    if(NOT line MATCHES "${include_regex}")
      continue()
    endif()
    set(form "${CMAKE_MATCH_1}")
    set(included "${CMAKE_MATCH_2}")
    set(target "")
    if(form STREQUAL "\"")
      get_filename_component(beside "${included}" ABSOLUTE BASE_DIR "${source_dir}")
      if(EXISTS "${beside}")
        cmake_path(IS_PREFIX root "${beside}" NORMALIZE under_root)
        if(NOT under_root)
          continue()
        endif()
        file(RELATIVE_PATH target "${root}" "${beside}")
      endif()
    endif()
    if(target STREQUAL "")
      cmake_path(SET target NORMALIZE "${included}")
    endif()
    layer_of("${target}" to_rank to_name)
    if(to_rank STREQUAL "" OR to_rank LESS_EQUAL from_rank)
      continue()
    endif()
    if("${source}|${target}" IN_LIST known_exceptions)
      list(APPEND used_exceptions "${source}|${target}")
      continue()
    endif()
    message("${source}: includes \"${target}\": ${from_name} must not depend on ${to_name}")
    math(EXPR violations "${violations} + 1")
  endforeach()
endforeach()

foreach(exception IN LISTS known_exceptions)
  if(NOT exception IN_LIST used_exceptions)
    message("note: known exception no longer needed: ${exception}")
  endif()
endforeach()

if(violations GREATER 0)
  message("layering: ${violations} back-reference(s), dependencies point modules -> app -> features -> shared -> core")
  message(FATAL_ERROR "layering check failed")
endif()
message("layering: no back-references")
