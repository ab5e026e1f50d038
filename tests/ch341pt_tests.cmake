# The serial-bridge layer: the simulator backend on a temporary folder, the sysfs backend on a
# fake sysfs tree.
add_executable(ch341pt_tests ch341pt_test.cpp)
target_link_libraries(ch341pt_tests PRIVATE molvane_ch341pt molvane_test_main)
gtest_discover_tests(ch341pt_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" LABELS threaded
  DISCOVERY_TIMEOUT 60)
