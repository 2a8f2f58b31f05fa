# Layering check over #include lines and QML type uses, run by ctest:
#   cmake -DSOURCE_ROOT=<src> -P check_layering.cmake
# Dependencies point down: app -> features -> shared -> core. Plain value
# types in shared/models sit beside core (core may use them; they use only
# core). The modules (modules/, shared libraries
# loaded on first use) sit on top: they implement interfaces declared below,
# and nothing includes them. An include is read in both forms:
# "x" is looked up beside the including file first (so "../a.h" counts), then
# from SOURCE_ROOT; <x> from SOURCE_ROOT. Includes that resolve to nothing
# under a layer folder (Qt, the standard library, generated files outside the
# layers) are not checked.
#
# Between features, dependencies point one way too. Each feature declares the
# features it may use (include, or name in its QML) in features/<f>/feature.cmake:
#   corvanell_feature(<f> DEPENDS <feature>... PUBLIC <header>...)
# PUBLIC names the feature's headers (relative to its folder) that the app
# and other features may include; the rest are the feature's own, and an
# include of one from outside is refused, as is a public header nothing
# outside includes.
# The check refuses an include of a feature its includer does not declare, a
# declared feature it never uses (so the declarations stay the graph as it
# is), a feature without a declaration, and any cycle in the declarations.
#
# QML counts the same way. A QML file uses types by name: the base names of
# the QML files under app/, shared/ and features/, and the C++ classes
# registered with QML_ELEMENT (the class name) or QML_NAMED_ELEMENT(<name>),
# each belonging where its file sits. A use of another feature's type in a
# feature's QML (or .js) needs that feature declared, and counts as a use of
# it; a use of an app type from a feature or from shared QML points up and is
# refused like an include. A string naming a .qml or .js file (a Loader's
# source, Qt.resolvedUrl, an import) counts as a use of where that file sits.
# Names are matched as words where a type stands: `Name {`, `Name.`,
# `: Name`, `as Name`, `property Name`, `<Name`, `instanceof Name`; strings
# and comments are left out first. Exits non-zero on any finding.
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

# The features and what each declares (variables declared_<f>).
file(GLOB feature_dirs LIST_DIRECTORIES true RELATIVE "${root}/features" "${root}/features/*")
set(features)
foreach(dir IN LISTS feature_dirs)
  if(IS_DIRECTORY "${root}/features/${dir}")
    list(APPEND features "${dir}")
  endif()
endforeach()
list(SORT features)
set(findings)
macro(corvanell_feature name)
  cmake_parse_arguments(decl "" "" "DEPENDS;PUBLIC" ${ARGN})
  set(declared_name "${name}")
  set(declared_deps ${decl_DEPENDS})
  set(declared_public ${decl_PUBLIC})
endmacro()
foreach(feature IN LISTS features)
  set(declaration "features/${feature}/feature.cmake")
  set(declared_${feature})
  if(NOT EXISTS "${root}/${declaration}")
    list(APPEND findings "${declaration}: missing (every feature declares the features it uses)")
    continue()
  endif()
  set(declared_name)
  set(declared_deps)
  set(declared_public)
  include("${root}/${declaration}")
  set(public_${feature} ${declared_public})
  foreach(header IN LISTS declared_public)
    if(NOT EXISTS "${root}/features/${feature}/${header}")
      list(APPEND findings "${declaration}: its public header ${header} does not exist")
    endif()
  endforeach()
  if(NOT declared_name STREQUAL feature)
    list(APPEND findings "${declaration}: declares \"${declared_name}\", not \"${feature}\"")
  endif()
  foreach(dep IN LISTS declared_deps)
    if(dep STREQUAL feature OR NOT dep IN_LIST features)
      list(APPEND findings "${declaration}: \"${dep}\" is not another feature")
    else()
      list(APPEND declared_${feature} "${dep}")
    endif()
  endforeach()
endforeach()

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
    # Another feature's header, from a feature or the app: one the feature
    # declares public. The rest of a feature's headers are its own.
    if(target MATCHES "^features/([^/]+)/(.+)$" AND (source MATCHES "^(features/[^/]+|app)/"))
      set(to_feature "${CMAKE_MATCH_1}")
      set(header "${CMAKE_MATCH_2}")
      if(NOT source MATCHES "^features/${to_feature}/" AND to_feature IN_LIST features)
        list(APPEND public_used_${to_feature} "${header}")
        if(NOT header IN_LIST public_${to_feature})
          list(APPEND findings "${source}: includes \"${target}\", which ${to_feature} keeps to itself (not PUBLIC in features/${to_feature}/feature.cmake)")
        endif()
      endif()
    endif()
    if(source MATCHES "^features/([^/]+)/" AND target MATCHES "^features/([^/]+)/")
      string(REGEX REPLACE "^features/([^/]+)/.*" "\\1" from_feature "${source}")
      string(REGEX REPLACE "^features/([^/]+)/.*" "\\1" to_feature "${target}")
      if(NOT from_feature STREQUAL to_feature AND to_feature IN_LIST features)
        list(APPEND used_${from_feature} "${to_feature}")
        if(NOT to_feature IN_LIST declared_${from_feature})
          list(APPEND findings "${source}: includes \"${target}\": ${from_feature} does not declare ${to_feature}")
        endif()
      endif()
    endif()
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

# QML types by name: qml_type_<name> is the file that defines it, relative to
# the root. A QML file's type is its base name; in a header, QML_ELEMENT names
# the class it sits in (the last class opened above it), QML_NAMED_ELEMENT
# names itself.
file(GLOB_RECURSE qml_files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*.qml" "${root}/*.js")
list(SORT qml_files)
foreach(file IN LISTS qml_files)
  if(file MATCHES "^(app|shared|features)/" AND file MATCHES "\\.qml$")
    get_filename_component(name "${file}" NAME_WE)
    if(NOT DEFINED qml_type_${name})
      set(qml_type_${name} "${file}")
    endif()
  endif()
endforeach()
foreach(source IN LISTS sources)
  if(NOT source MATCHES "^(app|shared|features)/.*\\.h$")
    continue()
  endif()
  # A class opened on a line (a declaration ending in ";" is left out by the
  # filter, which sees the whole line), or a registration.
  file(STRINGS "${root}/${source}" qml_lines
    REGEX "^[ \t]*(class|struct)[ \t]+[A-Za-z_][A-Za-z0-9_]*[^;]*$|QML_(NAMED_)?ELEMENT")
  set(open_class "")
  foreach(line IN LISTS qml_lines)
    if(line MATCHES "QML_NAMED_ELEMENT\\([ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\)")
      set(name "${CMAKE_MATCH_1}")
    elseif(line MATCHES "QML_ELEMENT" AND NOT open_class STREQUAL "")
      set(name "${open_class}")
    elseif(line MATCHES "^[ \t]*(class|struct)[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
      set(open_class "${CMAKE_MATCH_2}")
      continue()
    else()
      continue()
    endif()
    if(NOT DEFINED qml_type_${name})
      set(qml_type_${name} "${source}")
    endif()
  endforeach()
endforeach()

# Where a file's QML types or QML file belong: `out_rank`/`out_name` as
# layer_of gives them; `out_feature` the feature, if any.
function(qml_owner_of path out_rank out_name out_feature)
  layer_of("${path}" rank name)
  set(feature "")
  if(path MATCHES "^features/([^/]+)/")
    set(feature "${CMAKE_MATCH_1}")
  endif()
  set(${out_rank} "${rank}" PARENT_SCOPE)
  set(${out_name} "${name}" PARENT_SCOPE)
  set(${out_feature} "${feature}" PARENT_SCOPE)
endfunction()

# A use from `source` of what `target` defines (`what` says how, for the
# report): between features it must be declared and counts as a use; upward
# it is a back-reference. Sets `violations` in the caller.
macro(check_qml_use source target what)
  qml_owner_of("${source}" from_rank from_name from_feature)
  qml_owner_of("${target}" to_rank to_name to_feature)
  if(NOT from_feature STREQUAL "" AND NOT to_feature STREQUAL ""
     AND NOT from_feature STREQUAL to_feature AND to_feature IN_LIST features)
    list(APPEND used_${from_feature} "${to_feature}")
    if(NOT to_feature IN_LIST declared_${from_feature})
      list(APPEND findings "${source}: ${what}: ${from_feature} does not declare ${to_feature}")
    endif()
  elseif(NOT to_rank STREQUAL "" AND to_rank GREATER from_rank)
    message("${source}: ${what}: ${from_name} must not depend on ${to_name}")
    math(EXPR violations "${violations} + 1")
  endif()
endmacro()

# The QML of shared/ and the features (the app's may use anything below it).
set(string_regex "\"([^\"\\\n]|\\\\.)*\"|'([^'\\\n]|\\\\.)*'")
set(type_regexes
  "[ \t\n]([A-Z][A-Za-z0-9_]*)[ \t\n]*[{]"
  "[ \t\n]([A-Z][A-Za-z0-9_]*)[.]"
  "(:|<|[ \t\n]as|[ \t\n]property|[ \t\n]instanceof)[ \t\n]+([A-Z][A-Za-z0-9_]*)")
foreach(file IN LISTS qml_files)
  if(NOT file MATCHES "^(shared|features)/")
    continue()
  endif()
  get_filename_component(file_dir "${root}/${file}" DIRECTORY)
  file(READ "${root}/${file}" text)
  # Semicolons and brackets would split or join CMake's lists; neither marks a type.
  string(REPLACE ";" " " text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")

  # Files named in strings, outside comments: relative to the file, or a
  # resource path of the module.
  string(REGEX REPLACE "//[^\n]*" "" code "${text}")
  string(REGEX MATCHALL "${string_regex}" strings "${code}")
  set(loaded)
  foreach(literal IN LISTS strings)
    string(REGEX REPLACE "^.(.*).$" "\\1" named "${literal}")
    if(NOT named MATCHES "\\.(qml|js)$")
      continue()
    endif()
    if(named MATCHES "^qrc:/qt/qml/Corvanell/(.*)$")
      set(target "${CMAKE_MATCH_1}")
    elseif(named MATCHES "^[a-z]+:")
      continue()
    else()
      get_filename_component(resolved "${named}" ABSOLUTE BASE_DIR "${file_dir}")
      cmake_path(IS_PREFIX root "${resolved}" NORMALIZE under_root)
      if(NOT under_root)
        continue()
      endif()
      file(RELATIVE_PATH target "${root}" "${resolved}")
    endif()
    if(EXISTS "${root}/${target}" AND NOT target IN_LIST loaded)
      list(APPEND loaded "${target}")
      check_qml_use("${file}" "${target}" "loads \"${target}\"")
    endif()
  endforeach()

  # Types named where a type stands, strings and comments left out.
  string(REGEX REPLACE "${string_regex}" "\"\"" code "\n${text}")
  set(rest "")
  while(TRUE)
    string(FIND "${code}" "/*" start)
    if(start EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${code}" 0 ${start} head)
    string(APPEND rest "${head} ")
    math(EXPR start "${start} + 2")
    string(SUBSTRING "${code}" ${start} -1 code)
    string(FIND "${code}" "*/" end)
    if(end EQUAL -1)
      set(code "")
      break()
    endif()
    math(EXPR end "${end} + 2")
    string(SUBSTRING "${code}" ${end} -1 code)
  endwhile()
  string(APPEND rest "${code}")
  string(REGEX REPLACE "//[^\n]*" "" code "${rest}")
  # Every punctuation mark stands apart, so each name has a blank before it.
  string(REGEX REPLACE "([-{}(),:<>?!=+*/%&|^~])" " \\1 " code "${code}")
  set(names)
  foreach(type_regex IN LISTS type_regexes)
    string(REGEX MATCHALL "${type_regex}" uses "${code}")
    foreach(use IN LISTS uses)
      string(REGEX MATCH "[A-Z][A-Za-z0-9_]*$" name "${use}")
      if(name STREQUAL "")
        string(REGEX REPLACE "^[^A-Z]*([A-Z][A-Za-z0-9_]*).*$" "\\1" name "${use}")
      endif()
      list(APPEND names "${name}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  foreach(name IN LISTS names)
    if(DEFINED qml_type_${name} AND NOT qml_type_${name} STREQUAL file)
      check_qml_use("${file}" "${qml_type_${name}}" "uses ${name} (${qml_type_${name}})")
    endif()
  endforeach()
endforeach()

# A public header no other feature and not the app includes is the
# feature's own again: the declaration says more than the code does.
foreach(feature IN LISTS features)
  foreach(header IN LISTS public_${feature})
    if(NOT header IN_LIST public_used_${feature})
      list(APPEND findings "features/${feature}/feature.cmake: declares ${header} public but nothing outside includes it")
    endif()
  endforeach()
endforeach()

# Declared and never used: the declaration says more than the code does.
foreach(feature IN LISTS features)
  foreach(dep IN LISTS declared_${feature})
    if(NOT dep IN_LIST used_${feature})
      list(APPEND findings "features/${feature}/feature.cmake: declares ${dep} but uses nothing of it")
    endif()
  endforeach()
endforeach()

# Cycles in the declarations: peel off features that depend on no remaining
# feature; whatever stays lies on or leads into a cycle; walk from it until a
# feature repeats and name that cycle.
set(remaining ${features})
foreach(feature IN LISTS features)
  set(edges_${feature} ${declared_${feature}})
endforeach()
# Drops from `remaining` every feature whose declared uses (edges_<feature>)
# lead to no feature still in it, until none is left to drop: what stays
# lies on a cycle or leads into one.
macro(peel_features_off_cycles)
  set(peeled TRUE)
  while(peeled)
    set(peeled FALSE)
    foreach(feature IN LISTS remaining)
      set(open FALSE)
      foreach(dep IN LISTS edges_${feature})
        if(dep IN_LIST remaining)
          set(open TRUE)
          break()
        endif()
      endforeach()
      if(NOT open)
        list(REMOVE_ITEM remaining "${feature}")
        set(peeled TRUE)
      endif()
    endforeach()
  endwhile()
endmacro()
peel_features_off_cycles()
while(remaining)
  list(GET remaining 0 node)
  set(path)
  while(NOT node IN_LIST path)
    list(APPEND path "${node}")
    foreach(dep IN LISTS edges_${node})
      if(dep IN_LIST remaining)
        set(node "${dep}")
        break()
      endif()
    endforeach()
  endwhile()
  list(FIND path "${node}" start)
  list(SUBLIST path ${start} -1 cycle)
  list(APPEND cycle "${node}")
  list(JOIN cycle " -> " cycle_text)
  list(APPEND findings "features/*/feature.cmake: declared cycle ${cycle_text}")
  # Report each cycle once: drop its features and whatever is left without a cycle.
  list(REMOVE_ITEM remaining ${cycle})
  peel_features_off_cycles()
endwhile()

foreach(finding IN LISTS findings)
  message("${finding}")
endforeach()
list(LENGTH findings feature_findings)

if(violations GREATER 0)
  message("layering: ${violations} back-reference(s), dependencies point modules -> app -> features -> shared -> core")
endif()
if(feature_findings GREATER 0)
  message("layering: ${feature_findings} finding(s) between features, each feature declares what it uses, in one direction")
endif()
if(violations GREATER 0 OR feature_findings GREATER 0)
  message(FATAL_ERROR "layering check failed")
endif()
message("layering: no back-references, features as declared, no cycle")
