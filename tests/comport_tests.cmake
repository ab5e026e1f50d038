# The serial port classes against real pseudo-terminals.
add_executable(comport_tests comport_test.cpp)
target_link_libraries(comport_tests PRIVATE molvane_comport molvane_test_main)
gtest_discover_tests(comport_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" LABELS threaded
  DISCOVERY_TIMEOUT 60)
