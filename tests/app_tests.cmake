add_executable(app_tests app_test.cpp battery_strip_test.cpp test_support.cpp)
target_link_libraries(app_tests PRIVATE molvane_app molvane_test_main)
gtest_discover_tests(app_tests PROPERTIES ENVIRONMENT "${MOLVANE_TEST_ENV}" LABELS threaded
  DISCOVERY_TIMEOUT 60)
