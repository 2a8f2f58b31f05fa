# Runs the layering check over trees with deliberate faults and compares its
# report with what each should find.
#   cmake -DCHECK_SCRIPT=<check_layering.cmake> -DWORK_DIR=<scratch> -P check_fixture.cmake
# First the fixture tree, which holds back-references between layers in every
# include form (its report: expected.txt). Then a table of small trees of
# features, written under WORK_DIR, for the rules between features: what a
# feature may include is what it declares, the declarations have no cycle but
# the allowed ones, and the allowance list cannot outlive its cycles.
cmake_minimum_required(VERSION 3.25)
if(NOT WORK_DIR)
  message(FATAL_ERROR "check_fixture: WORK_DIR is not set")
endif()

# Runs the check over `root`; `out` gets its report (CMake's own error
# trailer left out) and `result` its exit code.
function(run_check root allowed out result)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${root} -DNO_KNOWN_EXCEPTIONS=ON
            "-DALLOWED_FEATURE_CYCLES=${allowed}" -P ${CHECK_SCRIPT}
    RESULT_VARIABLE code
    OUTPUT_VARIABLE stdout
    ERROR_VARIABLE stderr)
  string(REGEX REPLACE "CMake Error at .*" "" report "${stdout}${stderr}")
  set(${out} "${report}" PARENT_SCOPE)
  set(${result} "${code}" PARENT_SCOPE)
endfunction()

set(failures 0)

# The fixture tree: every back-reference between layers, and one include
# between features (in the "../" form) that its includer does not declare.
run_check(${CMAKE_CURRENT_LIST_DIR}/fixture "" report result)
file(READ ${CMAKE_CURRENT_LIST_DIR}/expected.txt expected)
if(result EQUAL 0 OR NOT report STREQUAL expected)
  message("fixture: the check reported (exit ${result}):\n${report}\nexpected a failure with:\n${expected}")
  math(EXPR failures "${failures} + 1")
endif()

# Cases between features. Each case names:
#   <case>_features  "<f>=<dep>,<dep>" per feature (declares those), "<f>!" for
#                    a feature without a declaration
#   <case>_includes  "<f>><g>": features/<f>/<f>.h includes "features/<g>/<g>.h"
#   <case>_allowed   the allowed cycle edges
#   <case>_expect    the findings, in order; none: the check passes
set(cases)

list(APPEND cases undeclared_include_refused)
set(undeclared_include_refused_features "a=" "b=")
set(undeclared_include_refused_includes "a>b")
set(undeclared_include_refused_expect
  "features/a/a.h: includes \"features/b/b.h\": a does not declare b")

list(APPEND cases declared_include_accepted)
set(declared_include_accepted_features "a=b" "b=")
set(declared_include_accepted_includes "a>b")

list(APPEND cases declared_cycle_refused)
set(declared_cycle_refused_features "a=b" "b=c" "c=a" "d=a")
set(declared_cycle_refused_includes "a>b" "b>c" "c>a" "d>a")
set(declared_cycle_refused_expect "features/*/feature.cmake: declared cycle a -> b -> c -> a")

list(APPEND cases allowed_cycle_accepted)
set(allowed_cycle_accepted_features "a=b" "b=c" "c=a")
set(allowed_cycle_accepted_includes "a>b" "b>c" "c>a")
set(allowed_cycle_accepted_allowed "c>a")

list(APPEND cases stale_allowance_refused)
set(stale_allowance_refused_features "a=b" "b=")
set(stale_allowance_refused_includes "a>b")
set(stale_allowance_refused_allowed "a>b")
set(stale_allowance_refused_expect "allowed cycle a>b: no longer closes a cycle, take it off the list")

list(APPEND cases allowance_without_declaration_refused)
set(allowance_without_declaration_refused_features "a=" "b=")
set(allowance_without_declaration_refused_allowed "b>a")
set(allowance_without_declaration_refused_expect "allowed cycle b>a: b no longer declares a, take it off the list")

list(APPEND cases unused_declaration_refused)
set(unused_declaration_refused_features "a=b" "b=")
set(unused_declaration_refused_expect "features/a/feature.cmake: declares b but includes nothing of it")

list(APPEND cases missing_declaration_refused)
set(missing_declaration_refused_features "a!" "b=")
set(missing_declaration_refused_expect
  "features/a/feature.cmake: missing (every feature declares the features it uses)")

list(APPEND cases unknown_feature_refused)
set(unknown_feature_refused_features "a=zz")
set(unknown_feature_refused_expect "features/a/feature.cmake: \"zz\" is not another feature")

foreach(case IN LISTS cases)
  set(root ${WORK_DIR}/${case})
  file(REMOVE_RECURSE ${root})
  foreach(entry IN LISTS ${case}_features)
    string(REGEX MATCH "^[a-z]+" feature "${entry}")
    set(header "#pragma once\n")
    foreach(include IN LISTS ${case}_includes)
      if(include MATCHES "^${feature}>(.+)$")
        string(APPEND header "#include \"features/${CMAKE_MATCH_1}/${CMAKE_MATCH_1}.h\"\n")
      endif()
    endforeach()
    file(WRITE ${root}/features/${feature}/${feature}.h "${header}")
    if(entry MATCHES "=(.*)$")
      string(REPLACE "," " " deps "${CMAKE_MATCH_1}")
      if(deps STREQUAL "")
        file(WRITE ${root}/features/${feature}/feature.cmake "corvanell_feature(${feature})\n")
      else()
        file(WRITE ${root}/features/${feature}/feature.cmake "corvanell_feature(${feature} DEPENDS ${deps})\n")
      endif()
    endif()
  endforeach()
  run_check(${root} "${${case}_allowed}" report result)
  if(${case}_expect)
    set(expected)
    foreach(line IN LISTS ${case}_expect)
      string(APPEND expected "${line}\n")
    endforeach()
    list(LENGTH ${case}_expect count)
    string(APPEND expected
      "layering: ${count} finding(s) between features, each feature declares what it uses, in one direction\n")
    if(result EQUAL 0 OR NOT report STREQUAL expected)
      message("${case}: the check reported (exit ${result}):\n${report}\nexpected a failure with:\n${expected}")
      math(EXPR failures "${failures} + 1")
    endif()
  elseif(NOT result EQUAL 0)
    message("${case}: the check refused a sound tree:\n${report}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "the layering check missed or misreported ${failures} case(s)")
endif()
list(LENGTH cases count)
message("the layering check refuses every fault of the fixture and of ${count} cases between features")
