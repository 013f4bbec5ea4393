# Read by ctest before it runs: one test per Google Test suite of TEST_EXECUTABLE. Each test process pays the
# sanitizers' start-up and leak check (most of a short test's time), so a suite shares one process while ctest
# still spreads the suites over the cores and names the suite that failed.
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${status}):\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite line has no indentation and ends with "." (typed suites add "  # TypeParam = ...").
  if(line MATCHES "^([^ #]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
    add_test("${suite}" "${TEST_EXECUTABLE}" "--gtest_filter=${suite}.*")
    set_tests_properties("${suite}" PROPERTIES WORKING_DIRECTORY "${TEST_WORKING_DIRECTORY}")
  endif()
endforeach()
