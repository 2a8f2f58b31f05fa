# Run by ctest as it starts (a TEST_INCLUDE_FILES entry of tests/): lists the
# GoogleTest program GTEST_EXE and adds one entry per test suite,
# "${GTEST_PREFIX}<Suite>", running that suite's cases in one process.
# Suites named in GTEST_SLOW_SUITES start first (ctest runs the costliest
# first; a clean build has no timings of earlier runs to go by).
# A program that cannot list its tests becomes one failing entry, so the
# failure shows in the run instead of the tests silently going missing.
if(NOT EXISTS "${GTEST_EXE}")
  return()
endif()
execute_process(COMMAND "${GTEST_EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors RESULT_VARIABLE listed
  TIMEOUT 120)
if(NOT listed EQUAL 0)
  add_test("${GTEST_PREFIX}list" "${GTEST_EXE}" --gtest_list_tests)
  return()
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite's line is its name and a dot, from the first column (cases are
  # indented); typed and parameterised suites add a "# ..." comment.
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
    add_test("${GTEST_PREFIX}${suite}" "${GTEST_EXE}" "--gtest_filter=${suite}.*" --gtest_brief=1)
    set_tests_properties("${GTEST_PREFIX}${suite}" PROPERTIES TIMEOUT ${GTEST_TIMEOUT} LABELS gtest)
    list(FIND GTEST_SLOW_SUITES "${suite}" slow)
    if(slow GREATER -1)
      set_tests_properties("${GTEST_PREFIX}${suite}" PROPERTIES COST 1000)
    endif()
  endif()
endforeach()
