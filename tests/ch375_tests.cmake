# The USB bulk-chip layer: the simulator backend against an in-test device, the libusb backend
# on a machine without the chip.
add_executable(ch375_tests ch375_test.cpp)
target_link_libraries(ch375_tests PRIVATE molvane_ch375 molvane_test_main)
gtest_discover_tests(ch375_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" LABELS threaded
  DISCOVERY_TIMEOUT 60)
