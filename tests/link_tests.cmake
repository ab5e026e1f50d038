add_executable(link_tests
  link_usb_test.cpp
  link_serial_test.cpp
  test_support.cpp
)
target_link_libraries(link_tests PRIVATE molvane_link GTest::gtest_main)
gtest_discover_tests(link_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" DISCOVERY_TIMEOUT 60)
