# mvlog download and status against simulated loggers, run in-process.
add_executable(mvlog_logger_tests mvlog_logger_test.cpp mvlog_run.cpp test_support.cpp)
target_link_libraries(mvlog_logger_tests PRIVATE mvlog_commands logger_sim molvane_test_main)
gtest_discover_tests(mvlog_logger_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" LABELS threaded
  DISCOVERY_TIMEOUT 60)
