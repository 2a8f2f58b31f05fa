# Runs the layering check over the fixture tree, which holds deliberate
# back-references in every include form, and compares its findings with
# expected.txt. Passes only when the check fails and names exactly those.
cmake_minimum_required(VERSION 3.25)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${CMAKE_CURRENT_LIST_DIR}/fixture -DNO_KNOWN_EXCEPTIONS=ON
          -P ${CHECK_SCRIPT}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "the layering check accepted the fixture's back-references:\n${err}")
endif()
# Keep the findings only (not CMake's own error trailer).
string(REGEX MATCHALL "[^\n]*(must not depend on|back-reference)[^\n]*\n" found "${err}")
string(JOIN "" found ${found})
file(READ ${CMAKE_CURRENT_LIST_DIR}/expected.txt expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "the layering check found:\n${found}\nexpected:\n${expected}")
endif()
message("the layering check refuses every back-reference of the fixture")
