# mvlog download and status against simulated loggers, run in-process.
add_executable(mvlog_logger_tests mvlog_logger_test.cpp mvlog_run.cpp sim_folder.cpp test_support.cpp)
target_link_libraries(mvlog_logger_tests PRIVATE mvlog_commands logger_sim molvane_test_main)
gtest_discover_tests(mvlog_logger_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" LABELS threaded
  DISCOVERY_TIMEOUT 60)

# mvlog start, stop and clock: their command line, and rounds against simulated loggers. A
# program of its own: its simulator folder is named before the chip layers are first used.
add_executable(mvlog_config_tests mvlog_config_test.cpp mvlog_run.cpp sim_folder.cpp test_support.cpp)
target_link_libraries(mvlog_config_tests PRIVATE mvlog_commands logger_sim molvane_test_main)
gtest_discover_tests(mvlog_config_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" LABELS threaded
  DISCOVERY_TIMEOUT 60)

# mvlog watch: loggers arriving and leaving while it runs. A program of its own, for the same
# reason.
add_executable(mvlog_watch_tests mvlog_watch_test.cpp mvlog_run.cpp sim_folder.cpp test_support.cpp)
target_link_libraries(mvlog_watch_tests PRIVATE mvlog_commands logger_sim molvane_test_main)
gtest_discover_tests(mvlog_watch_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" LABELS threaded
  DISCOVERY_TIMEOUT 60)
