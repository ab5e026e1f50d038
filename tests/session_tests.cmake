add_executable(session_tests session_file_commands_test.cpp kept_downloads_test.cpp test_support.cpp)
target_link_libraries(session_tests PRIVATE molvane_session molvane_test_main)
if(TARGET molvane_logger_session)
  # The session controller on a manual clock, against simulated loggers.
  target_sources(session_tests PRIVATE session_controller_test.cpp)
  target_link_libraries(session_tests PRIVATE molvane_logger_session molvane_fakes logger_sim)
endif()
gtest_discover_tests(session_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" LABELS threaded
  DISCOVERY_TIMEOUT 60)

# The configuration dialog's behaviour against simulated loggers, through the session's link.
add_executable(config_tests config_logic_test.cpp test_support.cpp)
target_link_libraries(config_tests PRIVATE molvane_config_logic molvane_logger_session molvane_fakes
  logger_sim molvane_test_main)
gtest_discover_tests(config_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" LABELS threaded
  DISCOVERY_TIMEOUT 60)
