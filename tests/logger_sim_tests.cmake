# The simulated logger, spoken to with raw bytes as the program would.
add_executable(logger_sim_tests logger_sim_test.cpp)
target_link_libraries(logger_sim_tests PRIVATE logger_sim molvane_test_main)
gtest_discover_tests(logger_sim_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" LABELS threaded
  DISCOVERY_TIMEOUT 60)
