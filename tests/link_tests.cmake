add_executable(link_tests
  link_usb_test.cpp
  link_serial_test.cpp
  test_support.cpp
)
target_link_libraries(link_tests PRIVATE molvane_link molvane_fakes molvane_test_main)
gtest_discover_tests(link_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" LABELS threaded
  DISCOVERY_TIMEOUT 60)

# The link against simulated loggers of every kind.
add_executable(sim_link_tests sim_link_test.cpp test_support.cpp)
target_link_libraries(sim_link_tests PRIVATE molvane_link molvane_fakes logger_sim molvane_test_main)
gtest_discover_tests(sim_link_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" LABELS threaded
  DISCOVERY_TIMEOUT 60)
