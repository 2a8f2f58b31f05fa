# Shared compile options for every target of the project.
function(corvanell_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS_FOR_SIGNALS=0)
endfunction()

# Collects source files under DIR (recursively) matching the given globs.
function(corvanell_glob out)
  cmake_parse_arguments(G "" "" "DIRS;PATTERNS" ${ARGN})
  set(result)
  foreach(dir IN LISTS G_DIRS)
    foreach(pattern IN LISTS G_PATTERNS)
      file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/${pattern}")
      list(APPEND result ${found})
    endforeach()
  endforeach()
  list(SORT result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()
