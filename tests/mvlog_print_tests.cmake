# mvlog print, run in-process: the command creates its own graphical application object.
add_executable(mvlog_print_tests mvlog_print_test.cpp mvlog_report_test.cpp mvlog_signing_test.cpp
  mvlog_outputs_test.cpp
  mvlog_run.cpp
  test_support.cpp)
target_link_libraries(mvlog_print_tests PRIVATE mvlog_commands molvane_test_main)
gtest_discover_tests(mvlog_print_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}"
  DISCOVERY_TIMEOUT 60)
